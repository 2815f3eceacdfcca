// Camera framing for the tools' pictures of pieces and courses.
#pragma once

#include <algorithm>
#include <vector>

#include "host/math.h"
#include "host/object.h"
#include "host/render/components.h"

namespace skyputt::tool {

// Aims `camera` at the drawn bounds of the renderers under `objects`, from `direction` (towards
// the camera), `distance` times the bounds' radius away. The radius is at least `minRadius`;
// with nothing drawn, the bounds are a box of that half-size about the origin.
inline void frameDrawn(host::Transform& camera, const std::vector<host::GameObject*>& objects,
                       host::Vec3 direction, float minRadius, float distance) {
  host::Vec3 mn(1e9f), mx(-1e9f);
  for (host::GameObject* o : objects)
    if (o)
      for (auto* r : o->getComponentsInChildren<host::MeshRenderer>()) {
        host::Vec3 a, b;
        if (r->worldBounds(a, b)) mn = glm::min(mn, a), mx = glm::max(mx, b);
      }
  if (mn.x > mx.x) mn = host::Vec3(-minRadius), mx = host::Vec3(minRadius);
  const host::Vec3 centre = (mn + mx) * 0.5f;
  const float radius = std::max(minRadius, glm::length(mx - mn) * 0.5f);
  camera.setPosition(centre + glm::normalize(direction) * radius * distance);
  camera.lookAt(centre);
}

}  // namespace skyputt::tool
