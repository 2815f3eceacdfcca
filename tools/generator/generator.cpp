#include "tools/generator/generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "host/math.h"

namespace skyputt::gen {

namespace {

using coursefile::PieceRecord;
using host::Vec3;

constexpr float kCell = 3;

// splitmix64: small, fast and the same everywhere.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // [lo, hi), hi > lo.
  int range(int lo, int hi) {
    return lo + static_cast<int>((next() >> 11) % static_cast<std::uint64_t>(hi - lo));
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  bool chance(double p) { return unit() < p; }
};

std::uint64_t mix(std::uint64_t v) {
  return Rng(v).next();
}

// Grid directions: N is +z, E is +x.
enum Dir { N = 0, E = 1, S = 2, W = 3 };
constexpr int kDx[4] = {0, 1, 0, -1};
constexpr int kDz[4] = {1, 0, -1, 0};
Dir opposite(Dir d) {
  return static_cast<Dir>((d + 2) % 4);
}
Vec3 dirVec(Dir d) {
  return Vec3(static_cast<float>(kDx[d]), 0, static_cast<float>(kDz[d]));
}

// Sides of a piece in its own frame.
const Vec3 kLeft(-1, 0, 0), kRight(1, 0, 0), kBack(0, 0, -1), kFront(0, 0, 1);

Vec3 turned(float yaw, const Vec3& v) {
  return host::rotate(host::eulerToQuat(Vec3(0, yaw, 0)), v);
}

bool near(const Vec3& a, const Vec3& b) {
  return glm::length(a - b) < 0.01f;
}

// The yaw (0, 90, 180 or 270) that turns the piece's own side `local` to face `world`.
float yawFor(const Vec3& local, Dir world) {
  for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f})
    if (near(turned(yaw, local), dirVec(world))) return yaw;
  return 0;
}

// The yaw that turns the two sides a and b onto the directions d1 and d2 (in either pairing);
// -1 when none does.
float yawForPair(const Vec3& a, const Vec3& b, Dir d1, Dir d2) {
  for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) {
    const Vec3 ra = turned(yaw, a), rb = turned(yaw, b);
    if ((near(ra, dirVec(d1)) && near(rb, dirVec(d2))) ||
        (near(ra, dirVec(d2)) && near(rb, dirVec(d1))))
      return yaw;
  }
  return -1;
}

PieceRecord piece(BlockType kind, const Vec3& pos, float yaw = 0, const Vec3& scale = Vec3(1)) {
  PieceRecord r;
  r.kind = kind;
  r.position = pos;
  r.rotation = Vec3(0, yaw, 0);
  r.scale = scale;
  return r;
}

// ---- route ---------------------------------------------------------------------------------

struct Node {
  int x, z;
};

bool adjacent(const Node& a, const Node& b) {
  return std::abs(a.x - b.x) + std::abs(a.z - b.z) == 1;
}

// A walk that starts north and turns `bends` times between north and east/west, staying in
// the box and never touching itself (no two cells side by side unless consecutive).
bool planRoute(Rng& rng, int count, int bends, int minX, int maxX, int maxZ,
               std::vector<Node>& out) {
  const int segments = bends + 1;
  std::vector<int> len(static_cast<std::size_t>(segments));
  int used = 0;
  for (int i = 0; i < segments; ++i) {
    // North runs between two sideways runs need two cells so that the rows do not touch.
    const bool north = i % 2 == 0;
    len[static_cast<std::size_t>(i)] = (north && i > 0 && i < segments - 1) ? 2 : 1;
    used += len[static_cast<std::size_t>(i)];
  }
  const int steps = count - 1;
  if (used > steps) return false;
  for (int extra = steps - used; extra > 0; --extra)
    ++len[static_cast<std::size_t>(rng.range(0, segments))];

  out.assign(1, Node{0, 0});
  for (int i = 0; i < segments; ++i) {
    Dir d = N;
    if (i % 2 == 1) d = rng.chance(0.5) ? E : W;
    for (int k = 0; k < len[static_cast<std::size_t>(i)]; ++k) {
      const Node n{out.back().x + kDx[d], out.back().z + kDz[d]};
      if (n.x < minX || n.x > maxX || n.z < 0 || n.z > maxZ) return false;
      for (std::size_t j = 0; j + 1 < out.size(); ++j)
        if ((out[j].x == n.x && out[j].z == n.z) || adjacent(out[j], n)) return false;
      out.push_back(n);
    }
  }
  return true;
}

std::vector<Node> route(Rng& rng, int count, int bends, int minX, int maxX, int maxZ,
                        int& bendsMade) {
  std::vector<Node> r;
  for (int b = bends; b >= 0; --b)
    for (int attempt = 0; attempt < 64; ++attempt)
      if (planRoute(rng, count, b, minX, maxX, maxZ, r)) {
        bendsMade = b;
        return r;
      }
  bendsMade = 0;
  r.clear();
  for (int i = 0; i < count && i <= maxZ; ++i) r.push_back(Node{0, i});
  return r;
}

Dir dirBetween(const Node& a, const Node& b) {
  for (int d = 0; d < 4; ++d)
    if (a.x + kDx[d] == b.x && a.z + kDz[d] == b.z) return static_cast<Dir>(d);
  return N;
}

// ---- the course being laid out ---------------------------------------------------------------

struct Cell {
  int x = 0, z = 0;
  int group = 0;  // route position; cells whose groups differ by at most 1 connect
  float height = 0;
  bool gap = false;
  bool hill = false;     // rises by 1 along `travel`
  bool blocked = false;  // holds something that narrows the lane; keep the next cells clear
  bool busy = false;     // already holds a feature
  BlockType floor = BlockType::Tile;
  float floorYaw = 0;
  Dir travel = N;  // direction the route leaves the cell in
  Dir entry = S;   // side the route comes in from
  bool bend = false;
  std::vector<PieceRecord> extras;
};

class Builder {
 public:
  Builder(const GenParams& p, Rng& rng) : p_(p), d_(p.difficulty), rng_(rng) {}

  Layout build() {
    switch (static_cast<Family>(p_.family)) {
      case Family::Race:
        layRace();
        break;
      case Family::Bonus:
        layBonus();
        break;
      default:
        layStage();
        break;
    }
    return finish();
  }

 private:
  const GenParams& p_;
  double d_;
  Rng& rng_;
  std::vector<Cell> cells_;
  std::map<std::pair<int, int>, std::size_t> at_;
  int hole_ = -1;
  Vec3 start_{0};
  int bends_ = 0;

  Cell& add(int x, int z, int group) {
    at_[{x, z}] = cells_.size();
    Cell c;
    c.x = x;
    c.z = z;
    c.group = group;
    cells_.push_back(c);
    return cells_.back();
  }
  const Cell* find(int x, int z) const {
    auto it = at_.find({x, z});
    return it == at_.end() ? nullptr : &cells_[it->second];
  }
  Vec3 centre(const Cell& c) const {
    return Vec3(kCell * static_cast<float>(c.x), c.height, kCell * static_cast<float>(c.z));
  }
  bool unlocked(double from) const { return d_ >= from; }
  // Chance that an eligible cell gets a feature.
  double featureChance() const { return 0.12 + 0.55 * d_; }

  BlockType holeKind() {
    if (d_ < 0.3) return BlockType::Hole;
    static constexpr BlockType kinds[] = {
        BlockType::Hole,     BlockType::Hole_Down1, BlockType::Hole_Down2, BlockType::Hole_Down3,
        BlockType::Hole_Up1, BlockType::Hole_Up2,   BlockType::Hole_Up3};
    const int top = d_ < 0.6 ? 4 : 7;  // raised cups later
    return kinds[rng_.range(0, top)];
  }

  // ---- stage: a one-cell lane --------------------------------------------------------------

  void layStage() {
    const int count = 3 + static_cast<int>(std::lround(d_ * 6)) + rng_.range(0, 3);
    int bends = 0;
    if (d_ >= 0.12) bends = std::min(3, 1 + rng_.range(0, 1 + static_cast<int>(d_ * 3)));
    const auto nodes = route(rng_, count, bends, -3, 3, 12, bends_);
    for (std::size_t i = 0; i < nodes.size(); ++i) add(nodes[i].x, nodes[i].z, static_cast<int>(i));
    setTravel(nodes);
    hole_ = static_cast<int>(cells_.size()) - 1;
    cells_[static_cast<std::size_t>(hole_)].floor = holeKind();
    start_ = centre(cells_[0]);

    for (std::size_t i = 1; i + 1 < cells_.size(); ++i) {
      Cell& c = cells_[i];
      if (c.busy || cells_[i - 1].blocked || !rng_.chance(featureChance())) continue;
      if (c.bend)
        bendFeature(i);
      else
        straightFeature(i);
    }
    applyHeights();
  }

  void setTravel(const std::vector<Node>& nodes) {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      Cell& c = cells_[i];
      c.travel = i + 1 < nodes.size() ? dirBetween(nodes[i], nodes[i + 1])
                                      : dirBetween(nodes[i - 1], nodes[i]);
      c.entry = i > 0 ? dirBetween(nodes[i], nodes[i - 1]) : opposite(c.travel);
      c.bend = c.entry != opposite(c.travel);
    }
  }

  bool straight(std::size_t i) const { return i < cells_.size() && !cells_[i].bend; }

  // A feature on a straight stretch; `i` is an interior cell.
  void straightFeature(std::size_t i) {
    Cell& c = cells_[i];
    const float yaw = yawFor(kFront, c.travel);
    const bool beforeHole = static_cast<int>(i) + 1 == hole_;
    const bool nextClear = i + 1 < cells_.size() && !cells_[i + 1].busy && straight(i + 1);
    const bool prevStraight = straight(i - 1) || i == 1;

    std::vector<int> options;
    auto offer = [&](int id, double from, bool ok = true) {
      if (ok && unlocked(from)) options.push_back(id);
    };
    offer(0, 0.08);                                 // embossed floor
    offer(1, 0.15);                                 // valley
    offer(2, 0.2, !beforeHole);                     // small block or post beside the line
    offer(3, 0.25);                                 // bunker along one side
    offer(4, 0.3);                                  // speed strip
    offer(5, 0.3, !beforeHole);                     // long block or small wedge at the side
    offer(6, 0.35);                                 // ice patch
    offer(7, 0.45, nextClear && !beforeHole);       // short jump
    offer(8, 0.45, !beforeHole);                    // pond
    offer(9, 0.5, hillCount() < 2 && !beforeHole);  // hill
    offer(10, 0.6, nextClear && !beforeHole);       // tall jump
    offer(11, 0.6, prevStraight && !beforeHole);    // log bridge over a gap
    // Moving pieces make a line a matter of timing: one per course, two on the hardest.
    const bool moreMoving = movingCount() < (d_ >= 0.9 ? 2 : 1) && !beforeHole;
    offer(12, 0.6, moreMoving);                   // sliding block
    offer(13, 0.7, moreMoving);                   // sliding wall
    offer(14, 0.75, moreMoving);                  // turnstile
    offer(16, 0.65, moreMoving);                  // rising and sinking slab
    offer(15, 0.85, prevStraight && moreMoving);  // turning floor over a gap
    if (options.empty()) return;
    // Later kinds weigh more as difficulty rises: draw from the newest part of the list often.
    int pick = options[static_cast<std::size_t>(rng_.range(0, static_cast<int>(options.size())))];
    if (options.size() > 3 && rng_.chance(0.5 * d_))
      pick = options[options.size() - 1 - static_cast<std::size_t>(rng_.range(0, 3))];

    const Vec3 at = centre(c);  // heights are applied later; extras are lifted with the cell
    const float side = rng_.chance(0.5) ? 1.0f : -1.0f;
    c.busy = true;
    switch (pick) {
      case 0: {
        static constexpr BlockType k[] = {BlockType::Tile_Emboss1, BlockType::Tile_Emboss2,
                                          BlockType::Tile_Emboss3};
        c.floor = k[rng_.range(0, 3)];
        c.floorYaw = yaw;
        break;
      }
      case 1:
        c.floor = BlockType::Ob_Valley;
        c.floorYaw = yaw;
        break;
      case 2:
        c.extras.push_back(piece(rng_.chance(0.5) ? BlockType::Ob_Block1 : BlockType::Ob_Circle1,
                                 at + turned(yaw, Vec3(0.9f * side, 0, 0)), yaw));
        c.blocked = true;
        break;
      case 3:
        // Sand stops a ball within a unit or two: half the lane only, so a putt can go round it.
        c.extras.push_back(piece(BlockType::Range_Bunker1,
                                 at + Vec3(0, 0.01f, 0) + turned(yaw, Vec3(0.75f * side, 0, 0)),
                                 yaw, Vec3(0.5f, 1, 1)));
        break;
      case 4:
        c.extras.push_back(piece(BlockType::Range_SpeedUp, at + Vec3(0, 0.01f, 0), yaw));
        break;
      case 5:
        if (rng_.chance(0.5))
          c.extras.push_back(
              piece(BlockType::Ob_Block2, at + turned(yaw, Vec3(0, 0, 1.0f * side)), yaw + 90));
        else
          c.extras.push_back(
              piece(BlockType::Ob_Triangle2, at + turned(yaw, Vec3(0.8f * side, 0, 0)), yaw));
        c.blocked = true;
        break;
      case 6:
        c.extras.push_back(piece(BlockType::Range_Ice1, at + Vec3(0, 0.01f, 0), yaw));
        break;
      case 7:
      case 10:
        c.extras.push_back(
            piece(pick == 7 ? BlockType::Ob_JumpShort : BlockType::Ob_Jump, at, yaw));
        cells_[i + 1].busy = true;  // the landing stays plain
        break;
      case 8:
        c.floor = rng_.chance(0.5) ? BlockType::Tile_WCircle1 : BlockType::Tile_WQuad1;
        break;
      case 9:
        c.hill = true;
        c.floorYaw = yaw;
        break;
      case 11:
        c.gap = true;
        c.extras.push_back(piece(BlockType::Ob_Bridge, at, yaw));
        if (i + 1 < cells_.size()) cells_[i + 1].busy = true;
        break;
      case 12: {
        PieceRecord r = piece(BlockType::MObject_Nomal, at, yaw);
        r.moving.targetPosition = Vec3(0.9f, 0, 0);
        r.moving.speed = 1;
        r.moving.delay = 1;
        c.extras.push_back(r);
        c.blocked = true;
        break;
      }
      case 13: {
        PieceRecord r = piece(BlockType::MObject_Wall, at, yaw);
        r.moving.targetPosition = Vec3(2.2f, 0, 0);
        r.moving.speed = 0.8f;
        r.moving.delay = 1.5f;
        c.extras.push_back(r);
        c.blocked = true;
        break;
      }
      case 14: {
        PieceRecord r = piece(BlockType::MObject_Spin, at, yaw);
        r.moving.rotationSpeed = 2;
        c.extras.push_back(r);
        c.blocked = true;
        break;
      }
      case 15: {
        c.gap = true;
        PieceRecord r = piece(BlockType::MObject_Tile, at, yaw);
        r.moving.targetPosition = Vec3(0);
        r.moving.speed = 1;
        r.moving.delay = 3;
        r.moving.moveTileRotation = true;
        r.moving.rotationSpeed = 90;
        c.extras.push_back(r);
        if (i + 1 < cells_.size()) cells_[i + 1].busy = true;
        break;
      }
      case 16: {
        PieceRecord r = piece(BlockType::MObject_Air, at, yaw);
        r.moving.targetPosition = Vec3(0, 0.12f, 0);
        r.moving.speed = 0.5f;
        r.moving.delay = 1;
        c.extras.push_back(r);
        break;
      }
      default:
        break;
    }
  }

  int movingCount() const {
    int n = 0;
    for (const Cell& c : cells_)
      for (const PieceRecord& r : c.extras) n += isMovingKind(r.kind) ? 1 : 0;
    return n;
  }

  int hillCount() const {
    int n = 0;
    for (const Cell& c : cells_) n += c.hill ? 1 : 0;
    return n;
  }

  // A feature on a bend: rounded or cut corners, or a turning bridge over a gap.
  void bendFeature(std::size_t i) {
    Cell& c = cells_[i];
    std::vector<int> options;
    if (unlocked(0.1)) options.push_back(0);
    if (unlocked(0.2)) options.push_back(1);
    if (unlocked(0.25)) options.push_back(2);
    if (unlocked(0.65)) options.push_back(3);
    if (options.empty()) return;
    const int pick =
        options[static_cast<std::size_t>(rng_.range(0, static_cast<int>(options.size())))];
    const Dir a = c.entry, b = c.travel;
    c.busy = true;
    switch (pick) {
      case 0:  // floor cut by an arc: open towards its back and left
        c.floor = BlockType::Curve_Type1;
        c.floorYaw = yawForPair(kBack, kLeft, a, b);
        break;
      case 1:  // rounded post in the inner corner: open towards its front and right
        c.floor = BlockType::Curve_Type2;
        c.floorYaw = yawForPair(kFront, kRight, a, b);
        break;
      case 2:  // wedge filling the outer corner
        c.extras.push_back(
            piece(BlockType::Ob_Triangle1, centre(c), yawForPair(kFront, kRight, a, b)));
        break;
      case 3: {
        const bool left = rng_.chance(0.5);
        const float yaw = yawForPair(kBack, left ? kLeft : kRight, a, b);
        c.gap = true;
        c.extras.push_back(
            piece(left ? BlockType::Ob_LBridge : BlockType::Ob_RBridge, centre(c), yaw));
        c.extras.push_back(
            piece(left ? BlockType::Wall_LBridge : BlockType::Wall_RBridge, centre(c), yaw));
        break;
      }
      default:
        break;
    }
  }

  // Everything after a hill sits one unit higher.
  void applyHeights() {
    float h = 0;
    for (Cell& c : cells_) {
      c.height = h;
      for (PieceRecord& r : c.extras) r.position.y += h;
      if (c.hill) h += 1;
    }
  }

  // ---- race: a lane two cells wide ------------------------------------------------------------

  void layRace() {
    const int count = 3 + static_cast<int>(std::lround(d_ * 3)) + rng_.range(0, 2);
    int bends = 0;
    if (d_ >= 0.15) bends = std::min(2, 1 + rng_.range(0, 1 + static_cast<int>(d_ * 2)));
    const auto nodes = route(rng_, count, bends, -1, 1, 5, bends_);
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (int dz = 0; dz < 2; ++dz)
        for (int dx = 0; dx < 2; ++dx) {
          Cell& c = add(2 * nodes[i].x + dx, 2 * nodes[i].z + dz, static_cast<int>(i));
          c.travel = i + 1 < nodes.size() ? dirBetween(nodes[i], nodes[i + 1])
                                          : dirBetween(nodes[i - 1], nodes[i]);
        }
    // The hole: in the last block, one of the two cells farthest along the last direction.
    const Dir last = cells_.back().travel;
    std::vector<int> far;
    for (std::size_t i = cells_.size() - 4; i < cells_.size(); ++i) {
      const Cell& c = cells_[i];
      if (!find(c.x + kDx[last], c.z + kDz[last])) far.push_back(static_cast<int>(i));
    }
    hole_ = far[static_cast<std::size_t>(rng_.range(0, static_cast<int>(far.size())))];
    cells_[static_cast<std::size_t>(hole_)].floor = holeKind();
    start_ = Vec3(kCell * (2.0f * static_cast<float>(nodes[0].x) + 0.5f), 0,
                  kCell * (2.0f * static_cast<float>(nodes[0].z) + 0.5f));

    // Blocks between the first and the last: at most one lane-narrowing piece per block, in one
    // of its four cells, so that the other column stays free; surfaces anywhere.
    for (std::size_t n = 1; n + 1 < nodes.size(); ++n) {
      const std::size_t first = 4 * n;
      const Dir t = cells_[first].travel;
      const float yaw = yawFor(kFront, t);
      const Vec3 mid = Vec3(kCell * (2.0f * static_cast<float>(nodes[n].x) + 0.5f), 0.01f,
                            kCell * (2.0f * static_cast<float>(nodes[n].z) + 0.5f));
      if (rng_.chance(featureChance() * 0.5)) {
        std::vector<BlockType> big;
        if (unlocked(0.25)) big.push_back(BlockType::Range_Bunker2);
        if (unlocked(0.35)) big.push_back(BlockType::Range_Ice2);
        if (!big.empty()) {
          const BlockType k =
              big[static_cast<std::size_t>(rng_.range(0, static_cast<int>(big.size())))];
          if (k == BlockType::Range_Bunker2) {
            // Sand over one column of the block, the other left clear.
            const float side = rng_.chance(0.5) ? 1.5f : -1.5f;
            cells_[first].extras.push_back(
                piece(k, mid + turned(yaw, Vec3(side, 0, 0)), yaw, Vec3(0.5f, 1, 1)));
          } else {
            cells_[first].extras.push_back(piece(k, mid, yaw));
          }
          for (std::size_t j = 0; j < 4; ++j) cells_[first + j].busy = true;
        }
      }
      if (rng_.chance(featureChance())) {
        Cell& c = cells_[first + static_cast<std::size_t>(rng_.range(0, 4))];
        std::vector<int> options;
        if (unlocked(0.2)) options.insert(options.end(), {0, 1});
        if (unlocked(0.3)) options.push_back(2);
        if (unlocked(0.45)) options.push_back(3);
        if (unlocked(0.6)) options.push_back(4);
        if (unlocked(0.7)) options.push_back(5);
        if (unlocked(0.8)) options.push_back(6);
        if (!options.empty()) {
          const Vec3 at = centre(c);
          switch (
              options[static_cast<std::size_t>(rng_.range(0, static_cast<int>(options.size())))]) {
            case 0:
              c.extras.push_back(piece(BlockType::Ob_Circle2, at, yaw));
              break;
            case 1:
              c.extras.push_back(piece(BlockType::Ob_Block1, at, yaw));
              break;
            case 2:
              c.extras.push_back(piece(BlockType::Ob_HalfBox, at, yaw));
              break;
            case 3: {
              static constexpr BlockType ponds[] = {
                  BlockType::Tile_WCircle2, BlockType::Tile_WDiamond1, BlockType::Tile_WDiamond2,
                  BlockType::Tile_WQuad2};
              if (!c.busy && static_cast<int>(&c - cells_.data()) != hole_)
                c.floor = ponds[rng_.range(0, 4)];
              break;
            }
            case 4: {
              PieceRecord r = piece(BlockType::MObject_Nomal, at, yaw);
              r.moving.targetPosition = Vec3(0.9f, 0, 0);
              c.extras.push_back(r);
              break;
            }
            case 5: {
              PieceRecord r = piece(BlockType::MObject_Spin, at, yaw);
              r.moving.rotationSpeed = 2;
              c.extras.push_back(r);
              break;
            }
            default:
              c.extras.push_back(piece(BlockType::Ob_Spin, at, yaw));
              break;
          }
          c.busy = true;
        }
      }
      // Small surfaces on free cells.
      for (std::size_t k = 0; k < 4; ++k) {
        Cell& c = cells_[first + k];
        if (c.busy || !rng_.chance(featureChance() * 0.4)) continue;
        std::vector<int> options;
        if (unlocked(0.08)) options.push_back(0);
        if (unlocked(0.15)) options.push_back(1);
        if (unlocked(0.3)) options.push_back(2);
        if (unlocked(0.45) && static_cast<int>(first + k) != hole_) options.push_back(3);
        if (options.empty()) continue;
        switch (
            options[static_cast<std::size_t>(rng_.range(0, static_cast<int>(options.size())))]) {
          case 0:
            c.floor = BlockType::Tile_Emboss3;
            break;
          case 3:
            c.floor = rng_.chance(0.5) ? BlockType::Tile_WCircle2 : BlockType::Tile_WQuad2;
            break;
          case 1:
            c.extras.push_back(piece(BlockType::Range_Bunker1, centre(c) + Vec3(0, 0.01f, 0), yaw));
            break;  // one column
          default:
            c.extras.push_back(piece(BlockType::Range_SpeedUp, centre(c) + Vec3(0, 0.01f, 0), yaw));
            break;
        }
        c.busy = true;
      }
    }
  }

  // ---- bonus: a short lane onto a green with the hole in its middle ---------------------------

  void layBonus() {
    const int lane = 2 + rng_.range(0, 3);
    for (int z = 0; z < lane; ++z) add(0, z, z).travel = N;
    for (int z = lane; z < lane + 5; ++z)
      for (int x = -2; x <= 2; ++x) add(x, z, lane).travel = N;
    hole_ = static_cast<int>(at_[{0, lane + 2}]);
    cells_[static_cast<std::size_t>(hole_)].floor = holeKind();
    start_ = centre(cells_[0]);
    for (int z = 1; z < lane; ++z) {
      Cell& c = cells_[static_cast<std::size_t>(z)];
      if (!rng_.chance(featureChance())) continue;
      std::vector<int> options;
      if (unlocked(0.1)) options.push_back(0);
      if (unlocked(0.2)) options.push_back(1);
      if (unlocked(0.3)) options.push_back(2);
      if (options.empty()) continue;
      switch (options[static_cast<std::size_t>(rng_.range(0, static_cast<int>(options.size())))]) {
        case 0:
          c.floor = BlockType::Tile_Emboss2;
          break;
        case 1:
          c.extras.push_back(piece(BlockType::Range_SpeedUp, centre(c) + Vec3(0, 0.01f, 0)));
          break;
        default:
          c.extras.push_back(piece(BlockType::Range_Ice1, centre(c) + Vec3(0, 0.01f, 0)));
          break;
      }
    }
    Cell& h = cells_[static_cast<std::size_t>(hole_)];
    if (unlocked(0.5) && rng_.chance(d_)) {
      if (rng_.chance(0.5)) {
        // A nine-by-nine ice patch around the hole: a ball a little too fast runs on.
        h.extras.push_back(piece(BlockType::Range_Ice3, centre(h) + Vec3(0, 0.01f, 0)));
      } else {
        // Sand on one side of the hole, off the straight line: it stops a ball that strays.
        const float x = rng_.chance(0.5) ? 1.5f : -1.5f;
        h.extras.push_back(piece(BlockType::Range_Bunker2, centre(h) + Vec3(x * kCell, 0.01f, 0)));
      }
    }
    if (unlocked(0.7)) {
      // Posts off the straight line, on the green's sides.
      for (float x : {-1.0f, 1.0f})
        if (rng_.chance(0.6))
          h.extras.push_back(
              piece(BlockType::Ob_Circle1, centre(h) + Vec3(x * kCell * 1.5f, 0, -kCell), 0));
    }
  }

  // ---- walls and output -----------------------------------------------------------------------

  bool connected(const Cell& a, int x, int z) const {
    const Cell* b = find(x, z);
    return b && std::abs(a.group - b->group) <= 1;
  }

  Layout finish() {
    Layout out;
    std::vector<PieceRecord>& pieces = out.course.pieces;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const Cell& c = cells_[i];
      const Vec3 at = centre(c);
      if (c.hill) {
        pieces.push_back(piece(BlockType::Tile_Hill_Collision, at, c.floorYaw));
        pieces.push_back(piece(BlockType::Tile_Hill, at, c.floorYaw));
      } else if (!c.gap) {
        pieces.push_back(
            piece(c.floor, at, isHoleKind(c.floor) ? yawFor(kBack, cells_[i].travel) : c.floorYaw));
      }
      for (const PieceRecord& r : c.extras) pieces.push_back(r);
    }
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const Cell& c = cells_[i];
      if (c.gap) continue;
      bool done[4] = {false, false, false, false};
      const Dir behind = opposite(c.travel);
      if (i == 0 && static_cast<Family>(p_.family) != Family::Race &&
          !connected(c, c.x + kDx[behind], c.z + kDz[behind])) {
        // Behind the start: a rounded lane end, or a corner piece taking a side with it.
        const Dir side = static_cast<Dir>((c.travel + 3) % 4);
        if (p_.course % 2 == 1 || connected(c, c.x + kDx[side], c.z + kDz[side])) {
          pieces.push_back(piece(BlockType::Wall_3, centre(c), yawFor(kBack, behind)));
        } else {
          pieces.push_back(
              piece(BlockType::Wall_0, centre(c), yawForPair(kLeft, kBack, side, behind)));
          done[side] = true;
        }
        done[behind] = true;
      }
      for (int d = 0; d < 4; ++d) {
        if (done[d] || connected(c, c.x + kDx[d], c.z + kDz[d])) continue;
        const Dir side = static_cast<Dir>(d);
        const Vec3 at = centre(c);
        if (c.hill && (side == static_cast<Dir>((c.travel + 3) % 4))) {
          pieces.push_back(piece(BlockType::Wall_Hill, at, c.floorYaw));  // its own left side
        } else if (c.hill) {
          pieces.push_back(piece(BlockType::Wall_1, at, yawFor(kLeft, side), Vec3(1, 3, 1)));
        } else if (side == c.travel || side == opposite(c.travel)) {
          pieces.push_back(piece(BlockType::Wall_2, at, yawFor(kBack, side)));  // lane ends
        } else {
          pieces.push_back(piece(BlockType::Wall_1, at, yawFor(kLeft, side)));
        }
      }
    }
    out.course.mapWord = std::string(coursefile::writerMapWord(pieces));
    out.course.mapType = coursefile::mapTypeFromWord(out.course.mapWord);
    start_.y = cells_[0].height + 3;  // the writer's start: 3 above the floor under the marker
    out.course.start = start_;
    out.holeCell = hole_;
    out.bends = bends_;
    bool firstCell = true;
    for (const Cell& c : cells_) {
      LayoutCell lc;
      lc.x = c.x;
      lc.z = c.z;
      lc.height = c.height;
      lc.gap = c.gap;
      lc.route = c.group;
      out.cells.push_back(lc);
      const float x = kCell * static_cast<float>(c.x), z = kCell * static_cast<float>(c.z);
      if (firstCell) {
        out.minX = x - 1.5f, out.maxX = x + 1.5f, out.minZ = z - 1.5f, out.maxZ = z + 1.5f;
        firstCell = false;
      }
      out.minX = std::min(out.minX, x - 1.5f);
      out.maxX = std::max(out.maxX, x + 1.5f);
      out.minZ = std::min(out.minZ, z - 1.5f);
      out.maxZ = std::max(out.maxZ, z + 1.5f);
    }
    return out;
  }
};

std::uint64_t seedFor(const GenParams& p) {
  const auto d = static_cast<std::uint64_t>(std::llround(std::clamp(p.difficulty, 0.0, 1.0) * 1e6));
  std::uint64_t s = mix(p.seed);
  s = mix(s ^ (static_cast<std::uint64_t>(p.family) << 56) ^ static_cast<std::uint64_t>(p.course));
  return mix(s ^ (d << 20));
}

}  // namespace

std::string checkParams(const GenParams& p) {
  if (p.family < 0 || p.family > 2) return "family must be 0 (stage), 1 (race) or 2 (bonus)";
  if (p.course < 1) return "course must be 1 or more";
  if (!(p.difficulty >= 0 && p.difficulty <= 1)) return "difficulty must be between 0 and 1";
  return "";
}

Layout generate(const GenParams& p) {
  Rng rng(seedFor(p));
  Builder b(p, rng);
  return b.build();
}

std::string generateText(const GenParams& p) {
  const Layout l = generate(p);
  return coursefile::formatCourseText(l.course.mapWord, l.course.start, l.course.pieces);
}

std::vector<std::uint8_t> generateBytes(const GenParams& p) {
  return coursefile::writeContainer(generateText(p));
}

}  // namespace skyputt::gen
