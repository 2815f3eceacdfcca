// Editor aids that merge many small scenery meshes into few: BGCombineMeshes on a holder of
// background tiles (tiles and their shadows into holders of at most 9999 vertices, and a box
// collider fitted around them) and WallsCombine (every mesh below into its own).
#pragma once

#include <cstddef>
#include <vector>

#include "host/object.h"
#include "host/render/components.h"

namespace skyputt {

// Marks scenery that never moves (the editor's static flag); read by tools that bake or merge.
class StaticMark : public host::Component {};
void markStatic(host::GameObject& object);
bool isMarkedStatic(const host::GameObject& object);

// Tags used by the merge.
inline constexpr const char* kTagParent = "PARENT";
inline constexpr const char* kTagShadow = "SHADOW";

class BGCombineMeshes : public host::Component {
 public:
  // The merge's vertex budget per holder.
  static constexpr std::size_t kMaxVertices = 9999;
  // Holders made by one combineTile at most.
  static constexpr int kMaxHolders = 100;

  std::vector<host::MaterialPtr> mat;        // merged tiles on non-ice maps
  std::vector<host::MaterialPtr> icemat;     // merged tiles on ice maps
  std::vector<host::MaterialPtr> shadowMat;  // merged shadows
  host::Ref<host::GameObject> shadowObj;     // the shadow holder made by the last combineTile

  // Clears the old children (at the end of the frame, after their meshes have been moved),
  // then merges every mesh below into "BGtile0", "BGtile1", ... and the shadows into
  // "shadowObj".
  void combineTile();
  // Merges the active mesh-carrying objects below `obj`, in order, into a new mesh of `obj`
  // while they fit the vertex budget (an object that does not fit any more, and everything
  // after it, stays for the next holder; a single object larger than the budget goes alone).
  // True when every object was taken.
  bool meshCombine(host::GameObject& obj);
  // Fits the object's box collider around the bounds of every renderer in and below it.
  void boxCenter();
  // boxCenter, then the box's centre at height -3.7.
  void boxSize(float horizontal, float vertical);
};

class WallsCombine : public host::Component {
 public:
  // Merges every mesh in and below this object into this object's own mesh holder and switches
  // the sources off.
  void combineMesh();
};

}  // namespace skyputt
