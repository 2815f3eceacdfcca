/*
 * Swaps the first material and the layer of a course piece, or of the visible hill pieces below a
 * collision hull. start() collects those renderers and notes the layer; setAlpha() then works from
 * both.
 */
#include "physics/alpha_block.h"

#include "physics/block.h"

namespace skyputt {

namespace {
void putFirstMaterial(host::Renderer& r, const host::MaterialPtr& mat) {
  auto mats = r.sharedMaterials();
  if (mats.empty())
    mats.push_back(mat);
  else
    mats[0] = mat;
  r.setSharedMaterials(std::move(mats));
}
}  // namespace

void AlphaBlock::start() {
  // A second run after a fade would record the faded layer as the piece's own.
  if (started_) return;
  started_ = true;
  auto* block = getComponent<Block>();
  if (block && block->_type == BlockType::Tile_Hill_Collision) {
    auto blocks = gameObject().getComponentsInChildren<Block>(true);
    _alphaBlocks.assign(blocks.size(), {});
    for (size_t i = 0; i < blocks.size(); ++i) {
      const BlockType t = blocks[i]->_type;
      if (t != BlockType::Tile_Hill && t != BlockType::Wall_Hill) continue;
      if (auto* r = blocks[i]->getComponent<host::MeshRenderer>()) _alphaBlocks[i] = r;
    }
  }
  _layer = gameObject().layer();
}

void AlphaBlock::setAlpha(bool isAlpha, const host::MaterialPtr& mat) {
  // A fade may arrive before the first frame, and the layer must be noted before it is
  // overwritten.
  if (!started_) start();
  if (_alphaBlocks.empty()) {
    if (auto* r = getComponent<host::MeshRenderer>()) putFirstMaterial(*r, mat);
    gameObject().setLayer(isAlpha ? kFadedLayer : _layer);
    return;
  }
  for (auto& ref : _alphaBlocks) {
    host::MeshRenderer* r = ref.get();
    // Slots of non-hill blocks were left empty by start().
    if (!r) continue;
    putFirstMaterial(*r, mat);
    r->gameObject().setLayer(isAlpha ? kFadedLayer : _layer);
  }
}

}  // namespace skyputt
