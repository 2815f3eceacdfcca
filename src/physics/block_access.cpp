/*
 * Supplies the hooks through which course code reads and writes a piece, each one looking up the
 * Block on the object it is given. An object without a Block is left alone on writes and gives
 * nothing, or default settings, on reads.
 */
#include "physics/block_access.h"

#include "physics/block.h"

namespace skyputt {

PieceAccess blockPieceAccess() {
  PieceAccess a;
  a.kindOf = [](const host::GameObject& o) -> std::optional<BlockType> {
    if (const Block* b = o.getComponent<Block>()) return b->_type;
    return std::nullopt;
  };
  a.setKind = [](host::GameObject& o, BlockType t) {
    if (Block* b = o.getComponent<Block>()) b->_type = t;
  };
  a.applyMoving = [](host::GameObject& o, const coursefile::PieceRecord& r) {
    Block* b = o.getComponent<Block>();
    if (!b) return;
    const coursefile::MovingSettings& m = r.moving;
    // The record's kind picks the fields, not the Block's own `_type`, so settings that the kind
    // does not use stay as they were: a spin piece takes only `rotationSpeed` and keeps its speed
    // and delay.
    switch (r.kind) {
      case BlockType::MObject_Spin:
        b->_rotationSpeed = m.rotationSpeed;
        break;
      case BlockType::MObject_Tile:
        b->_targetPosition = m.targetPosition;
        b->_speed = m.speed;
        b->_delay = m.delay;
        b->moveTileRotation = m.moveTileRotation;
        b->_rotationSpeed = m.rotationSpeed;
        break;
      case BlockType::MObject_Air:
      case BlockType::MObject_Nomal:
      case BlockType::MObject_Wall:
        b->_targetPosition = m.targetPosition;
        b->_speed = m.speed;
        b->_delay = m.delay;
        break;
      default:
        break;
    }
  };
  a.movingOf = [](const host::GameObject& o) {
    coursefile::MovingSettings m;
    if (const Block* b = o.getComponent<Block>()) {
      m.rotationSpeed = b->_rotationSpeed;
      m.targetPosition = b->_targetPosition;
      m.speed = b->_speed;
      m.delay = b->_delay;
      m.moveTileRotation = b->moveTileRotation;
    }
    return m;
  };
  a.typeFromMeshName = [](host::GameObject& o) {
    if (Block* b = o.getComponent<Block>()) b->setMeshNameBlock();
  };
  return a;
}

}  // namespace skyputt
