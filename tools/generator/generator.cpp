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
  bool wide = false;      // in a row of more than one cell (wide stretch, fork or green)
  bool voided = false;    // an island in a fork: no floor, no walls, not on the course
  bool hillDown = false;  // a hill that goes down along `travel`
  int row = -1;           // the route cell whose height a wide row's cell shares
  std::vector<PieceRecord> extras;
};

// Second layout: the stage where each kind first appears. Straight-stretch features by their
// number in `straightFeature`, bend features by theirs in `bendFeature`, wide-cell features by
// theirs in `wideFeature`.
constexpr int kStraightIntro[17] = {4,   12,  20,  30,  40,  55,  70,  90, 110,
                                    130, 150, 175, 200, 260, 300, 380, 230};
constexpr int kBendIntro[4] = {8, 25, 48, 190};
constexpr int kWideIntro[13] = {15, 15, 18, 22, 60, 100, 120, 160, 210, 280, 240, 140, 440};
// Shapes of the second layout: wide stretches, greens round the hole, forks, levels, raised
// and sunken holes, spinning bars.
constexpr int kWideFrom = 15, kGreenFrom = 30, kForkFrom = 60, kHillFrom = 130, kDescentFrom = 200;
constexpr int kGreenIce3 = 320, kGreenBunker3 = 350, kSpinFrom = 410;

class Builder {
 public:
  Builder(const GenParams& p, Rng& rng)
      : p_(p),
        d_(p.difficulty),
        rng_(rng),
        byStage_(p.layout == 2 && static_cast<Family>(p.family) == Family::Stage) {}

  Layout build() {
    switch (static_cast<Family>(p_.family)) {
      case Family::Race:
        layRace();
        break;
      case Family::Bonus:
        layBonus();
        break;
      default:
        if (byStage_)
          layStage2();
        else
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
  const bool byStage_;  // second-layout stage: kinds arrive by stage number
  int routeCells_ = 0;  // second layout: cells_[0..routeCells_) are the route, in order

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
    if (byStage_) {
      // Sunken cups from stage 80, raised ones from 180, one new kind every few dozen stages.
      static constexpr std::pair<int, BlockType> kinds[] = {
          {1, BlockType::Hole},         {80, BlockType::Hole_Down1}, {95, BlockType::Hole_Down2},
          {105, BlockType::Hole_Down3}, {180, BlockType::Hole_Up1},  {270, BlockType::Hole_Up2},
          {340, BlockType::Hole_Up3}};
      int top = 0;
      for (const auto& [from, kind] : kinds)
        if (p_.course >= from) ++top;
      for (const auto& [from, kind] : kinds)
        if (p_.course == from) return kind;  // the stage that brings it in
      return kinds[rng_.range(0, top)].second;
    }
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

  // A feature on a straight stretch; `i` is an interior cell. `forced`: that feature if it can
  // go there. False when nothing was placed.
  bool straightFeature(std::size_t i, int forced = -1) {
    Cell& c = cells_[i];
    const float yaw = yawFor(kFront, c.travel);
    const bool beforeHole = static_cast<int>(i) + 1 == hole_;
    const bool nextClear = i + 1 < cells_.size() && !cells_[i + 1].busy && straight(i + 1);
    const bool prevStraight = straight(i - 1) || i == 1;

    std::vector<int> options;
    auto offer = [&](int id, double from, bool ok = true) {
      if (ok && (byStage_ ? p_.course >= kStraightIntro[id] : unlocked(from)))
        options.push_back(id);
    };
    offer(0, 0.08);                            // embossed floor
    offer(1, 0.15);                            // valley
    offer(2, 0.2, !beforeHole);                // small block or post beside the line
    offer(3, 0.25);                            // bunker along one side
    offer(4, 0.3);                             // speed strip
    offer(5, 0.3, !beforeHole);                // long block or small wedge at the side
    offer(6, 0.35);                            // ice patch
    offer(7, 0.45, nextClear && !beforeHole);  // short jump
    offer(8, 0.45, !beforeHole);               // pond
    offer(9, 0.5, (byStage_ || hillCount() < 2) && !beforeHole);  // hill
    offer(10, 0.6, nextClear && !beforeHole);                     // tall jump
    offer(11, 0.6, prevStraight && !beforeHole);                  // log bridge over a gap
    // Moving pieces make a line a matter of timing: one per course, two on the hardest.
    const bool moreMoving = movingCount() < (d_ >= 0.9 ? 2 : 1) && !beforeHole;
    offer(12, 0.6, moreMoving);                   // sliding block
    offer(13, 0.7, moreMoving);                   // sliding wall
    offer(14, 0.75, moreMoving);                  // turnstile
    offer(16, 0.65, moreMoving);                  // rising and sinking slab
    offer(15, 0.85, prevStraight && moreMoving);  // turning floor over a gap
    if (byStage_ && hillCount() >= hillLimit())
      options.erase(std::remove(options.begin(), options.end(), 9), options.end());
    if (forced >= 0 && std::find(options.begin(), options.end(), forced) == options.end())
      return false;
    if (options.empty()) return false;
    // Later kinds weigh more as difficulty rises: draw from the newest part of the list often.
    int pick = options[static_cast<std::size_t>(rng_.range(0, static_cast<int>(options.size())))];
    if (options.size() > 3 && rng_.chance(0.5 * d_))
      pick = options[options.size() - 1 - static_cast<std::size_t>(rng_.range(0, 3))];
    if (forced >= 0) pick = forced;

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
    return true;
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
  bool bendFeature(std::size_t i, int forced = -1) {
    Cell& c = cells_[i];
    std::vector<int> options;
    const double from[4] = {0.1, 0.2, 0.25, 0.65};
    for (int k = 0; k < 4; ++k)
      if (byStage_ ? p_.course >= kBendIntro[k] : unlocked(from[k])) options.push_back(k);
    if (forced >= 0 && std::find(options.begin(), options.end(), forced) == options.end())
      return false;
    if (options.empty()) return false;
    int pick = options[static_cast<std::size_t>(rng_.range(0, static_cast<int>(options.size())))];
    if (forced >= 0) pick = forced;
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
    return true;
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

  // ---- stage, second layout: every way round, wide stretches, forks, greens, levels -------------

  // A cell of `group` may go at x, z when the place is empty, every neighbour is of the group
  // before or later (so only cells that connect touch), and the course stays within the
  // screen's footprint.
  bool freeFor(int x, int z, int group) const {
    if (find(x, z)) return false;
    for (int d = 0; d < 4; ++d) {
      const Cell* n = find(x + kDx[d], z + kDz[d]);
      if (n && n->group < group - 1) return false;
    }
    int minX = x, maxX = x, minZ = z, maxZ = z;
    for (const Cell& c : cells_) {
      minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
      minZ = std::min(minZ, c.z), maxZ = std::max(maxZ, c.z);
    }
    return (maxX - minX + 1) * kCell <= kMaxWidth && (maxZ - minZ + 1) * kCell <= kMaxLength;
  }

  Cell& addCell(int x, int z, int group, Dir travel, int row) {
    Cell& c = add(x, z, group);
    c.travel = travel;
    c.entry = opposite(travel);
    c.row = row;
    return c;
  }

  // One try at the route: `rows` cells after the start in `turns` + 1 straight segments, each
  // turning left or right of the one before; `wide` segments get a second column, `forks` a
  // column on each side round an island. False when the walk runs into itself or off the
  // footprint.
  bool walk(int rows, int turns, int wide, int forks) {
    cells_.clear();
    at_.clear();
    const int segments = turns + 1;
    std::vector<int> len(static_cast<std::size_t>(segments), 2);
    if (2 * segments > rows) return false;
    for (int extra = rows - 2 * segments; extra > 0; --extra)
      ++len[static_cast<std::size_t>(rng_.range(0, segments))];
    std::vector<Dir> dirs(static_cast<std::size_t>(segments), N);
    for (std::size_t i = 1; i < dirs.size(); ++i)
      dirs[i] = static_cast<Dir>((dirs[i - 1] + (rng_.chance(0.5) ? 1 : 3)) % 4);
    std::vector<int> shape(static_cast<std::size_t>(segments), 0);  // 0 lane, 1/2 wide, 3 fork
    for (int f = 0; f < forks; ++f) {
      const auto s = static_cast<std::size_t>(rng_.range(0, segments));
      if (len[s] >= 5) shape[s] = 3;
    }
    for (int w = 0; w < wide; ++w) {
      const auto s = static_cast<std::size_t>(rng_.range(0, segments));
      if (len[s] >= 3 && shape[s] == 0) shape[s] = rng_.chance(0.5) ? 1 : 2;
    }
    struct Side {
      int x, z, group;
      Dir travel;
      int row;
    };
    std::vector<Side> pending;
    std::vector<std::size_t> voids;
    addCell(0, 0, 0, dirs[0], 0);
    int x = 0, z = 0, group = 0, routeIndex = 0;
    for (int s = 0; s < segments; ++s) {
      const Dir d = dirs[static_cast<std::size_t>(s)];
      const Dir left = static_cast<Dir>((d + 3) % 4), right = static_cast<Dir>((d + 1) % 4);
      const int n = len[static_cast<std::size_t>(s)], sh = shape[static_cast<std::size_t>(s)];
      for (int k = 0; k < n; ++k) {
        x += kDx[d], z += kDz[d], ++group;
        if (!freeFor(x, z, group)) return false;
        const int row = ++routeIndex;
        addCell(x, z, group, d, row);
        const std::size_t here = cells_.size() - 1;
        // Rows inside the segment only: the rows at its ends stay one cell, for the bends.
        if (k < 1 || k > n - 2 || sh == 0) continue;
        std::vector<Dir> out;
        if (sh == 1 || sh == 3) out.push_back(left);
        if (sh == 2 || sh == 3) out.push_back(right);
        for (Dir o : out) {
          // Side cells are placed at once (so that the walk avoids them) and moved behind the
          // route cells at the end.
          const int sx = x + kDx[o], sz = z + kDz[o];
          if (!freeFor(sx, sz, group)) return false;
          pending.push_back({sx, sz, group, d, row});
          add(sx, sz, group).row = -2;  // a side cell, for now
        }
        cells_[here].wide = true;
        if (sh == 3 && k >= 2 && k <= n - 3) voids.push_back(static_cast<std::size_t>(row));
      }
    }
    // Route cells first, in order, then the wide cells.
    std::vector<Cell> route;
    for (const Cell& c : cells_)
      if (c.row != -2) route.push_back(c);
    cells_ = route;
    routeCells_ = static_cast<int>(cells_.size());
    at_.clear();
    for (std::size_t i = 0; i < cells_.size(); ++i) at_[{cells_[i].x, cells_[i].z}] = i;
    for (const Side& sd : pending) addCell(sd.x, sd.z, sd.group, sd.travel, sd.row).wide = true;
    // Route directions: each route cell leaves towards the next and came from the one before.
    for (int i = 0; i < routeCells_; ++i) {
      Cell& c = cells_[static_cast<std::size_t>(i)];
      const Node here{c.x, c.z};
      if (i + 1 < routeCells_) {
        const Cell& n = cells_[static_cast<std::size_t>(i + 1)];
        c.travel = dirBetween(here, Node{n.x, n.z});
      } else if (i > 0) {
        const Cell& b = cells_[static_cast<std::size_t>(i - 1)];
        c.travel = dirBetween(Node{b.x, b.z}, here);
      }
      if (i > 0) {
        const Cell& b = cells_[static_cast<std::size_t>(i - 1)];
        c.entry = dirBetween(here, Node{b.x, b.z});
      } else {
        c.entry = opposite(c.travel);
      }
      c.bend = c.entry != opposite(c.travel);
    }
    for (std::size_t v : voids) {
      cells_[v].voided = true;
      at_.erase({cells_[v].x, cells_[v].z});
    }
    int b = 0;
    for (int i = 1; i + 1 < routeCells_; ++i) b += cells_[static_cast<std::size_t>(i)].bend;
    bends_ = b;
    return true;
  }

  // A green after the route's last cell: `rows` rows of `columns` (2 or 3) cells ahead of it, the
  // hole in one of the far rows. False when there is no room.
  bool green(int rows, int columns) {
    const Cell last = cells_[static_cast<std::size_t>(routeCells_ - 1)];
    const Dir t = last.travel, right = static_cast<Dir>((t + 1) % 4);
    const int lo = columns == 3 ? -1 : (rng_.chance(0.5) ? -1 : 0), hi = lo + columns - 1;
    std::vector<std::pair<int, int>> place;
    for (int r = 1; r <= rows; ++r)
      for (int col = lo; col <= hi; ++col)
        place.emplace_back(last.x + kDx[t] * r + kDx[right] * col,
                           last.z + kDz[t] * r + kDz[right] * col);
    const std::size_t before = cells_.size();
    for (const auto& [x, z] : place) {
      if (!freeFor(x, z, last.group + 1)) {
        for (std::size_t i = cells_.size(); i > before; --i)
          at_.erase({cells_[i - 1].x, cells_[i - 1].z});
        cells_.resize(before);
        return false;
      }
      addCell(x, z, last.group + 1, t, routeCells_ - 1).wide = true;
    }
    // The hole: in the last two rows, off the line the route comes in on when it can be.
    std::vector<int> far;
    for (std::size_t i = before; i < cells_.size(); ++i) {
      const int r = static_cast<int>(i - before) / columns + 1;
      const int col = static_cast<int>(i - before) % columns + lo;
      if (r >= rows - 1 && r >= 2 && (col != 0 || columns == 2 || rng_.chance(0.3)))
        far.push_back(static_cast<int>(i));
    }
    if (far.empty()) far.push_back(static_cast<int>(cells_.size()) - 1);
    hole_ = far[static_cast<std::size_t>(rng_.range(0, static_cast<int>(far.size())))];
    return true;
  }

  int stage() const { return p_.course; }

  // Hills a stage may hold: one from their first stage, up to four on the last.
  int hillLimit() const { return stage() < kHillFrom ? 0 : 1 + static_cast<int>(d_ * 3); }

  void layStage2() {
    const int n = stage();
    // Longer routes as the stages rise, and more turns: any way round, south too. Below stage
    // 100 a route may still run without a turn, so that the first band stays a putt or two;
    // from stage 200, where hills go down too and the routes are long, at most three turns.
    const int rows = 3 + static_cast<int>(std::lround(d_ * 9)) + rng_.range(0, 3);
    int turns = n < 10    ? rng_.range(0, 2)
                : n < 100 ? rng_.range(0, 2 + static_cast<int>(d_ * 4))
                : n < 200 ? 1 + rng_.range(0, 2 + static_cast<int>(d_ * 4))
                          : 1 + rng_.range(0, 3);
    const int wide = n >= kWideFrom ? rng_.range(0, 2 + static_cast<int>(d_ * 2)) : 0;
    const int forks = n >= kForkFrom && rng_.chance(0.35 + 0.3 * d_) ? 1 : 0;
    bool laid = false;
    for (int attempt = 0; attempt < 400 && !laid; ++attempt) {
      const int t = std::max(0, turns - attempt / 100);
      laid = walk(std::max(rows - attempt / 150, 2 * (t + 1)), t, wide, attempt < 300 ? forks : 0);
    }
    if (!laid) {
      cells_.clear();
      at_.clear();
      for (int z = 0; z <= 3; ++z) addCell(0, z, z, N, z);
      routeCells_ = 4;
      bends_ = 0;
    }
    hole_ = routeCells_ - 1;
    const bool bigGreen = n == kGreenIce3 || n == kGreenBunker3;
    if (bigGreen || (n >= kGreenFrom && rng_.chance(0.3 + 0.4 * d_))) {
      const bool square = bigGreen || (n >= kGreenIce3 && rng_.chance(0.4));
      const int columns = square || rng_.chance(0.5) ? 3 : 2;
      const int greenRows = square ? 3 : 2 + rng_.range(0, 2);
      if (!green(greenRows, columns)) green(2, 2);
    }
    Cell& h = cells_[static_cast<std::size_t>(hole_)];
    h.floor = holeKind();
    start_ = centre(cells_[0]);
    // Large ice or sand over a green three cells square, from their stages on.
    for (std::size_t i = static_cast<std::size_t>(routeCells_); i < cells_.size(); ++i)
      if (greenCentre(cells_[i])) {
        if (n == kGreenIce3 || (n > kGreenIce3 && rng_.chance(0.25)))
          wideFeature(i, 13);
        else if (n == kGreenBunker3 || (n > kGreenBunker3 && rng_.chance(0.25)))
          wideFeature(i, 14);
      }

    // The kinds this stage brings in, each on up to three cells before anything else.
    auto lane = [&](std::size_t i) {
      const Cell& c = cells_[i];
      return static_cast<int>(i) > 0 && static_cast<int>(i) + 1 < routeCells_ && !c.wide &&
             !c.voided && static_cast<int>(i) != hole_;
    };
    auto freeHere = [&](std::size_t i) {
      return !cells_[i].busy && !(i > 0 && cells_[i - 1].blocked && lane(i - 1));
    };
    for (int id = 0; id < 17; ++id)
      if (kStraightIntro[id] == n)
        for (int placed = 0, i = 1; i + 1 < routeCells_ && placed < 3; ++i)
          if (lane(static_cast<std::size_t>(i)) && !cells_[static_cast<std::size_t>(i)].bend &&
              freeHere(static_cast<std::size_t>(i)))
            placed += straightFeature(static_cast<std::size_t>(i), id) ? 1 : 0;
    for (int id = 0; id < 4; ++id)
      if (kBendIntro[id] == n)
        for (int i = 1; i + 1 < routeCells_; ++i)
          if (lane(static_cast<std::size_t>(i)) && cells_[static_cast<std::size_t>(i)].bend &&
              freeHere(static_cast<std::size_t>(i)))
            bendFeature(static_cast<std::size_t>(i), id);
    for (int id = 0; id < 13; ++id)
      if (kWideIntro[id] == n)
        for (int placed = 0, i = 1; i < static_cast<int>(cells_.size()) && placed < 3; ++i)
          if (cells_[static_cast<std::size_t>(i)].wide && !cells_[static_cast<std::size_t>(i)].busy)
            placed += wideFeature(static_cast<std::size_t>(i), id) ? 1 : 0;

    // Climbs and descents on many stages once hills have come in.
    if (n > kHillFrom && rng_.chance(0.3 + 0.3 * d_)) {
      std::vector<std::size_t> spots;
      for (int i = 1; i + 1 < routeCells_; ++i)
        if (lane(static_cast<std::size_t>(i)) && !cells_[static_cast<std::size_t>(i)].bend &&
            freeHere(static_cast<std::size_t>(i)))
          spots.push_back(static_cast<std::size_t>(i));
      if (!spots.empty())
        straightFeature(
            spots[static_cast<std::size_t>(rng_.range(0, static_cast<int>(spots.size())))], 9);
    }
    // Then features at random, and more until the stage holds as many as its place asks.
    const int minimum = n >= 400 ? 4 : n >= 250 ? 3 : n >= 100 ? 2 : n >= 8 ? 1 : 0;
    for (int pass = 0; pass < 6; ++pass) {
      const double chance = pass == 0 ? featureChance() : 1;
      if (pass > 0 && featureCells() >= minimum) break;
      for (std::size_t i = 1; i < cells_.size(); ++i) {
        if (pass > 0 && featureCells() >= minimum) break;
        Cell& c = cells_[i];
        if (c.voided || static_cast<int>(i) == hole_ || !freeHere(i) || !rng_.chance(chance))
          continue;
        if (c.wide)
          wideFeature(i);
        else if (lane(i) && c.bend)
          bendFeature(i);
        else if (lane(i))
          straightFeature(i);
      }
    }
    applyHeights2();
  }

  // Cells that hold a feature piece (anything but plain floor, cut corners, walls and the hole).
  int featureCells() const {
    int n = 0;
    for (const Cell& c : cells_) {
      if (c.voided) continue;
      const bool floorFeature =
          c.hill || (c.floor != BlockType::Tile && !isHoleKind(c.floor) &&
                     c.floor != BlockType::Curve_Type1 && c.floor != BlockType::Curve_Type2);
      int extras = 0;
      for (const PieceRecord& r : c.extras)
        if (r.kind != BlockType::Wall_LBridge && r.kind != BlockType::Wall_RBridge &&
            r.kind != BlockType::Wall_4)
          ++extras;
      n += (floorFeature ? 1 : 0) + extras;
    }
    return n;
  }

  // A feature on a cell of a wide row or a green: surfaces, posts, boxes, ponds and spinning bars
  // that leave the row's other cells open, large ice and sand on greens, half walls between the
  // columns. `forced`: that one if it can go there.
  bool wideFeature(std::size_t i, int forced = -1) {
    Cell& c = cells_[i];
    if (c.busy || c.voided || static_cast<int>(i) == hole_) return false;
    const bool onGreen = c.group > cells_[static_cast<std::size_t>(routeCells_ - 1)].group;
    // Another cell of the row stays free of anything that blocks: one blocking piece a row.
    bool rowBlocked = false;
    for (const Cell& o : cells_)
      if (o.group == c.group && o.blocked) rowBlocked = true;
    const bool isRoute = static_cast<int>(i) < routeCells_;
    std::vector<int> options;
    auto offer = [&](int id, bool ok = true) {
      if (ok && stage() >= kWideIntro[id]) options.push_back(id);
    };
    offer(0);                                         // embossed floor
    offer(1);                                         // speed strip
    offer(2);                                         // bunker over half the cell
    offer(3);                                         // ice
    offer(4, !rowBlocked);                            // big post
    offer(5, !rowBlocked);                            // half-height box filling the cell
    offer(6, !rowBlocked);                            // round pond
    offer(7, !rowBlocked);                            // square pond
    offer(8, !rowBlocked);                            // small diamond pond
    offer(9, !rowBlocked);                            // large diamond pond
    offer(10, !onGreen && wideAhead(c));              // ice over two rows of two columns
    offer(11, !onGreen && wideAhead(c) && !isRoute);  // sand along one column of two rows
    offer(12, !isRoute);                              // half wall along the side towards the route
    if (onGreen && stage() >= kGreenIce3 && greenCentre(c)) options.push_back(13);
    if (onGreen && stage() >= kGreenBunker3 && greenCentre(c)) options.push_back(14);
    if (stage() >= kSpinFrom && !rowBlocked && !onGreen) options.push_back(15);
    if (forced >= 0 && std::find(options.begin(), options.end(), forced) == options.end())
      return false;
    if (options.empty()) return false;
    int pick = options[static_cast<std::size_t>(rng_.range(0, static_cast<int>(options.size())))];
    if (options.size() > 3 && rng_.chance(0.5 * d_))
      pick = options[options.size() - 1 - static_cast<std::size_t>(rng_.range(0, 3))];
    if (forced >= 0) pick = forced;
    const float yaw = yawFor(kFront, c.travel);
    const Vec3 at = centre(c);
    const Vec3 ahead = dirVec(c.travel) * (kCell * 0.5f);
    c.busy = true;
    switch (pick) {
      case 0:
        c.floor = rng_.chance(0.5) ? BlockType::Tile_Emboss1 : BlockType::Tile_Emboss3;
        c.floorYaw = yaw;
        break;
      case 1:
        // A strip facing a wall with no floor beyond (a green's far row) keeps a ball bouncing
        // between the wall and the strip: ice there instead.
        c.extras.push_back(piece(find(c.x + kDx[c.travel], c.z + kDz[c.travel])
                                     ? BlockType::Range_SpeedUp
                                     : BlockType::Range_Ice1,
                                 at + Vec3(0, 0.01f, 0), yaw));
        break;
      case 2:
        c.extras.push_back(piece(
            BlockType::Range_Bunker1,
            at + Vec3(0, 0.01f, 0) + turned(yaw, Vec3(rng_.chance(0.5) ? 0.75f : -0.75f, 0, 0)),
            yaw, Vec3(0.5f, 1, 1)));
        break;
      case 3:
        c.extras.push_back(piece(BlockType::Range_Ice1, at + Vec3(0, 0.01f, 0), yaw));
        break;
      case 4:
        c.extras.push_back(piece(BlockType::Ob_Circle2, at, yaw));
        c.blocked = true;
        break;
      case 5:
        c.extras.push_back(piece(BlockType::Ob_HalfBox, at, yaw));
        c.blocked = true;
        break;
      case 6:
      case 7:
      case 8:
      case 9: {
        static constexpr BlockType ponds[] = {BlockType::Tile_WCircle2, BlockType::Tile_WQuad2,
                                              BlockType::Tile_WDiamond1, BlockType::Tile_WDiamond2};
        c.floor = ponds[pick - 6];
        c.blocked = true;
        break;
      }
      case 10:
      case 11: {
        // Centred on the corner the cell shares with the next row and the row's other cell.
        const Cell* other = rowMate(c);
        const Vec3 across = other ? (centre(*other) - at) * 0.5f : Vec3(0);
        if (pick == 10) {
          c.extras.push_back(
              piece(BlockType::Range_Ice2, at + across + ahead + Vec3(0, 0.01f, 0), yaw));
        } else {
          c.extras.push_back(piece(BlockType::Range_Bunker2, at + ahead + Vec3(0, 0.01f, 0), yaw,
                                   Vec3(0.5f, 1, 1)));
        }
        markAhead(c);
        break;
      }
      case 12: {
        // Half a wall along the cell's side towards the route cell of its row: the two columns
        // part for half a cell.
        const Cell& r = cells_[static_cast<std::size_t>(c.row)];
        const Dir toward = dirBetween(Node{c.x, c.z}, Node{r.x, r.z});
        if (toward == c.travel || toward == opposite(c.travel)) return false;
        c.extras.push_back(piece(BlockType::Wall_4, at, yawFor(kLeft, toward)));
        break;
      }
      case 13:
        c.extras.push_back(piece(BlockType::Range_Ice3, at + Vec3(0, 0.01f, 0), yaw));
        for (Cell& o : cells_)
          if (o.group == c.group) o.busy = true;
        break;
      case 14: {
        // Sand along one side column of the green.
        // Sand along the side column away from the hole.
        const Dir right = static_cast<Dir>((c.travel + 1) % 4);
        const Cell& hole = cells_[static_cast<std::size_t>(hole_)];
        const int holeSide = (hole.x - c.x) * kDx[right] + (hole.z - c.z) * kDz[right];
        const float side = holeSide > 0       ? -1.0f
                           : holeSide < 0     ? 1.0f
                           : rng_.chance(0.5) ? 1.0f
                                              : -1.0f;
        c.extras.push_back(piece(BlockType::Range_Bunker3,
                                 at + dirVec(right) * (kCell * side) + Vec3(0, 0.01f, 0), yaw,
                                 Vec3(1.0f / 3, 1, 1)));
        for (Cell& o : cells_)
          if (o.group == c.group) o.busy = true;
        break;
      }
      case 15:
        c.extras.push_back(piece(BlockType::Ob_Spin, at, yaw));
        c.blocked = true;
        break;
      default:
        break;
    }
    return true;
  }

  // The other cell of a two-cell row (nothing on wider rows or greens).
  const Cell* rowMate(const Cell& c) const {
    const Cell* mate = nullptr;
    int n = 0;
    for (const Cell& o : cells_)
      if (o.group == c.group && !o.voided && &o != &c) mate = &o, ++n;
    return n == 1 ? mate : nullptr;
  }

  // The row ahead is wide too and this is a two-cell row, both rows free.
  bool wideAhead(const Cell& c) const {
    const Cell* mate = rowMate(c);
    if (!mate || mate->busy) return false;
    const Cell* next = find(c.x + kDx[c.travel], c.z + kDz[c.travel]);
    const Cell* nextMate = find(mate->x + kDx[c.travel], mate->z + kDz[c.travel]);
    return next && nextMate && next->group == c.group + 1 && nextMate->group == c.group + 1 &&
           next->wide && !next->busy && !nextMate->busy && !next->voided;
  }

  void markAhead(const Cell& c) {
    const Cell* mate = rowMate(c);
    for (const Cell* o : {mate, find(c.x + kDx[c.travel], c.z + kDz[c.travel]),
                          mate ? find(mate->x + kDx[c.travel], mate->z + kDz[c.travel]) : nullptr})
      if (o) cells_[at_.at({o->x, o->z})].busy = true;
  }

  // The middle cell of a green three cells wide with a row on each side of it.
  bool greenCentre(const Cell& c) const {
    int around = 0;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dz = -1; dz <= 1; ++dz) {
        const Cell* o = find(c.x + dx, c.z + dz);
        if (o && o->group == c.group && !o->busy && static_cast<int>(o - cells_.data()) != hole_)
          ++around;
        else if (o && static_cast<int>(o - cells_.data()) == hole_ && o->group == c.group)
          ++around;
      }
    return around == 9;
  }

  // Heights along the route: a climb lifts the rest of the course by one unit, a descent lowers
  // it (never below the start's floor); the cells of a wide row and the green share the height
  // of their route cell.
  void applyHeights2() {
    float h = 0;
    if (stage() >= kDescentFrom && hillCount() > 0 && rng_.chance(0.5)) h = 1 + rng_.range(0, 2);
    for (int i = 0; i < routeCells_; ++i) {
      Cell& c = cells_[static_cast<std::size_t>(i)];
      if (c.hill) {
        c.hillDown = stage() >= kDescentFrom && h >= 1 && (h >= 3 || rng_.chance(0.5));
        if (c.hillDown) {
          h -= 1;
          c.floorYaw = yawFor(kFront, opposite(c.travel));
        }
      }
      c.height = h;
      if (c.hill && !c.hillDown) h += 1;
    }
    const float last = h;
    for (std::size_t i = static_cast<std::size_t>(routeCells_); i < cells_.size(); ++i) {
      Cell& c = cells_[i];
      c.height = c.row >= 0 && c.row < routeCells_ - 1
                     ? cells_[static_cast<std::size_t>(c.row)].height
                     : last;
    }
    for (Cell& c : cells_)
      for (PieceRecord& r : c.extras) r.position.y += c.height;
  }

  // ---- race: a lane two cells wide ------------------------------------------------------------

  void layRace() {
    // The second layout: longer walks with up to three bends over a box one block wider.
    const bool v2 = p_.layout == 2;
    const int count = v2 ? 3 + static_cast<int>(std::lround(d_ * 4)) + rng_.range(0, 3)
                         : 3 + static_cast<int>(std::lround(d_ * 3)) + rng_.range(0, 2);
    int bends = 0;
    if (d_ >= 0.15 || v2)
      bends = std::min(v2 ? 3 : 2, (v2 ? 0 : 1) + rng_.range(0, 1 + static_cast<int>(d_ * 2)) +
                                       (v2 && d_ >= 0.15 ? 1 : 0));
    const auto nodes = route(rng_, count, bends, -1, v2 ? 2 : 1, 5, bends_);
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
    // The second layout: from the third course on, the lane meets the green off its middle and
    // may start with a dogleg, so that a putt straight at the hole meets a wall.
    const bool v2 = p_.layout == 2 && p_.course >= 3;
    const int lane = v2 ? 1 + rng_.range(0, 4) : 2 + rng_.range(0, 3);
    const int offset = v2 ? rng_.range(-2, 3) : 0;
    const int dogleg = v2 && (offset == 0 || rng_.chance(0.5)) ? 1 + rng_.range(0, 2) : 0;
    const int side = offset > 0 ? -1 : 1;  // the dogleg comes in from the green's wider side
    int group = 0;
    for (int j = dogleg; j >= 1; --j) add(offset + side * j, 0, group++).travel = side > 0 ? W : E;
    for (int z = 0; z < lane; ++z) add(offset, z, group++).travel = N;
    for (int z = lane; z < lane + 5; ++z)
      for (int x = -2; x <= 2; ++x) add(x, z, group).travel = N;
    hole_ = static_cast<int>(at_[{0, lane + 2}]);
    cells_[static_cast<std::size_t>(hole_)].floor = holeKind();
    start_ = centre(cells_[0]);
    for (int z = 1; z < lane + dogleg; ++z) {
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
      if (c.voided) continue;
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
      if (c.gap || c.voided) continue;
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
        // The hill's own left side: left of the way it rises.
        const Dir rise = c.hillDown ? opposite(c.travel) : c.travel;
        if (c.hill && (side == static_cast<Dir>((rise + 3) % 4))) {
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
      if (c.voided) continue;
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
  s = mix(s ^ (d << 20));
  return p.layout == 1 ? s : mix(s ^ (static_cast<std::uint64_t>(p.layout) << 48));
}

}  // namespace

std::string checkParams(const GenParams& p) {
  if (p.family < 0 || p.family > 2) return "family must be 0 (stage), 1 (race) or 2 (bonus)";
  if (p.course < 1) return "course must be 1 or more";
  if (!(p.difficulty >= 0 && p.difficulty <= 1)) return "difficulty must be between 0 and 1";
  if (p.layout != 1 && p.layout != 2) return "layout must be 1 or 2";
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
