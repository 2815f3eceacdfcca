/*
 * Fills a new list as long as each active renderer's old one with a single shared material, so
 * submeshes keep their slots, and skips objects whose names are in the keep list.
 */
#include "course/map_type_manager.h"

namespace skyputt {

bool MapTypeManager::keepsOwnMaterial(std::string_view objectName) {
  for (std::string_view n : kKeepOwnMaterial)
    if (n == objectName) return true;
  return false;
}

void MapTypeManager::setMapMaterial(const host::MaterialPtr& mat) {
  if (!mat) return;
  _meshs = gameObject().getComponentsInChildren<host::MeshRenderer>(false);
  for (host::MeshRenderer* r : _meshs) {
    if (keepsOwnMaterial(r->gameObject().name())) continue;
    r->setSharedMaterials(std::vector<host::MaterialPtr>(r->sharedMaterials().size(), mat));
  }
}

}  // namespace skyputt
