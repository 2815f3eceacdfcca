// `skyputt-tool bench physics`: step cost of raw Bullet against the host physics layer, a full
// putt until rest, and the step cost on a whole course built from the piece kit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/physics/bench_scene.h"
#include "host/physics/physics.h"
#include "physics/piece_kit.h"
#include "tools/skyputt-tool/commands.h"

namespace {

using host::GameObject;
using host::Vec3;

// A 12 x 12 course of mixed pieces (floors, bumps, walls, blocks, ice areas, ponds) with one
// ball rolling across it: microseconds per step, median of `runs`.
double courseStepUs(int runs, int steps, int& pieces) {
  using skyputt::BlockType;
  const BlockType kinds[] = {
      BlockType::Tile,       BlockType::Tile_Emboss1,  BlockType::Wall_1,     BlockType::Ob_Block1,
      BlockType::Range_Ice1, BlockType::Tile_WCircle1, BlockType::Hole_Down2, BlockType::Ob_Jump};
  std::vector<double> us;
  for (int r = 0; r < runs; ++r) {
    host::Engine e;
    skyputt::registerPieceKit(e);
    skyputt::setupLayerCollisionMatrix();
    pieces = 0;
    for (int x = 0; x < 12; ++x)
      for (int z = 0; z < 12; ++z) {
        GameObject* p =
            e.resources().instantiate(skyputt::blockTemplateName(kinds[(x * 7 + z * 3) % 8]));
        p->transform().setPosition(Vec3(3.0f * x, 0, 3.0f * z));
        ++pieces;
      }
    GameObject* ball = GameObject::create("ball");
    ball->setLayer(skyputt::Layers::kBall);
    ball->transform().setPosition(Vec3(16.5f, 0.33f, 16.5f));
    ball->transform().setLocalScale(Vec3(0.65f));
    ball->addComponent<host::SphereCollider>();
    auto* rb = ball->addComponent<host::Rigidbody>();
    rb->setCollisionDetection(host::CollisionDetection::Continuous);
    // The ball rolls on a private floor that follows it, as in the game.
    GameObject* floor = e.resources().instantiate(skyputt::blockTemplateName(BlockType::Tile));
    floor->setLayerRecursively(skyputt::Layers::kPrivatePlayer);
    auto& world = e.module<host::PhysicsWorld>();
    world.step(0.02f);
    rb->setVelocity(Vec3(3, 0, 2));
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
      floor->transform().setPosition(
          Vec3(ball->transform().position().x, 0, ball->transform().position().z));
      world.step(0.02f);
    }
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
        steps);
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

const bool registered = skyputt::tool::registerBench(
    "physics",
    "ball on a 128-triangle floor in four walls: raw Bullet vs host layer, a putt, a course", [] {
      const auto f = host::physics_bench::measure(7, 1500);
      int pieces = 0;
      const double course = courseStepUs(5, 300, pieces);
      std::printf(
          "{\"bench\":\"physics\",\"rawStepUs\":%.3f,\"hostStepUs\":%.3f,\"hostOverRaw\":%.3f,"
          "\"puttSteps\":%d,\"puttMs\":%.3f,\"courseStepUs\":%.3f,\"coursePieces\":%d,\"cores\":%u}"
          "\n",
          f.rawStepUs, f.hostStepUs, f.rawStepUs > 0 ? f.hostStepUs / f.rawStepUs : 0.0,
          f.puttSteps, f.puttMs, course, pieces, std::thread::hardware_concurrency());
      return 0;
    });

}  // namespace
