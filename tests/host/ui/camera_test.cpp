// The camera's projection: known values, agreement with the matrices a renderer uses, the
// world -> screen -> ray round trip, and the main-camera lookup.
#include "host/camera.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "host/engine.h"

namespace {

using host::Camera;
using host::Engine;
using host::GameObject;
using host::Vec3;
using host::Vec4;

// Takes from v its part along the ray and measures what is left, so the direction must have length
// 1. With origin (0,0,0), direction (0,0,1) and p (3,4,10), the dot product is 10, the rest is
// (3,4,0) and the distance 5. A point behind the origin is measured against the same line, so a
// small result alone doesn't show that the ray points towards p.
float distanceToRay(const host::Ray& r, const Vec3& p) {
  const Vec3 v = p - r.origin;
  return glm::length(v - r.direction * glm::dot(v, r.direction));
}

TEST(CameraTest, KnownViewportPositions) {
  Engine engine;
  engine.screen().setSize(1000, 500);  // aspect 2
  Camera* cam = GameObject::create("Cam")->addComponent<Camera>();
  cam->setFieldOfView(90);  // tan(45) = 1: at depth d the view spans ±d vertically, ±2d across
  // At depth 5 the view is 20 wide and 10 high, so {-5, 0, 5} gives x = 0.5 - 5/20 = 0.25.
  // Viewport z stays the distance along the view in world units, not a 0 to 1 value.
  struct Case {
    Vec3 world;
    Vec3 viewport;
  } cases[] = {
      {{0, 0, 5}, {0.5f, 0.5f, 5}},
      {{10, 0, 5}, {1.0f, 0.5f, 5}},   // right edge
      {{-5, 0, 5}, {0.25f, 0.5f, 5}},  // +x is right, not mirrored
      {{0, 5, 5}, {0.5f, 1.0f, 5}},    // top edge
      {{0, -2.5f, 5}, {0.5f, 0.25f, 5}},
      {{0, 0, -3}, {0.5f, 0.5f, -3}},  // behind the camera: negative depth
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.world.x << "," << c.world.y << "," << c.world.z);
    const Vec3 v = cam->worldToViewportPoint(c.world);
    EXPECT_NEAR(v.x, c.viewport.x, 1e-5f);
    EXPECT_NEAR(v.y, c.viewport.y, 1e-5f);
    EXPECT_NEAR(v.z, c.viewport.z, 1e-5f);
    // Screen x and y are the viewport values times the pixel size, with y growing upwards: {-5, 0,
    // 5} lands on (250, 250). The tolerance is wider because the values are up to 1000 times
    // larger.
    const Vec3 s = cam->worldToScreenPoint(c.world);
    EXPECT_NEAR(s.x, c.viewport.x * 1000, 1e-3f);
    EXPECT_NEAR(s.y, c.viewport.y * 500, 1e-3f);
  }
  // Turning the camera to face +x moves a point on +x to the centre.
  cam->transform().setEulerAngles(Vec3(0, 90, 0));
  const Vec3 v = cam->worldToViewportPoint(Vec3(7, 0, 0));
  EXPECT_NEAR(v.x, 0.5f, 1e-5f);
  EXPECT_NEAR(v.y, 0.5f, 1e-5f);
  EXPECT_NEAR(v.z, 7, 1e-4f);
}

// Checks the matrices a renderer uses against the projection above.
struct Mat4Check {
  Camera* cam;
  void agrees(const Vec3& w) const {
    // The product applies right to left: world to camera, then projection. Dividing by w gives -1
    // to 1, which is mapped to 0 to 1, so -0.5 becomes 0.25. Depth is not compared, since viewport
    // z is a plain distance.
    const Vec4 clip = cam->projectionMatrix() * cam->worldToCameraMatrix() * Vec4(w, 1);
    const Vec3 v = cam->worldToViewportPoint(w);
    EXPECT_NEAR((clip.x / clip.w + 1) * 0.5f, v.x, 1e-4f);
    EXPECT_NEAR((clip.y / clip.w + 1) * 0.5f, v.y, 1e-4f);
  }
};

struct Pose {
  const char* name;
  Vec3 position;
  Vec3 euler;
  bool orthographic;
  float fov;
  int width, height;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Pose;
// otherwise a failure prints the struct's raw bytes.
void PrintTo(const Pose& p, std::ostream* os) {
  *os << p.name;
}

class CameraRoundTrip : public testing::TestWithParam<Pose> {};

TEST_P(CameraRoundTrip, ScreenPointRayHitsTheWorldPoint) {
  const Pose p = GetParam();
  Engine engine;
  engine.screen().setSize(p.width, p.height);
  Camera* cam = GameObject::create("Cam")->addComponent<Camera>();
  cam->transform().setPosition(p.position);
  cam->transform().setEulerAngles(p.euler);
  cam->setOrthographic(p.orthographic);
  cam->setOrthographicSize(4);
  cam->setFieldOfView(p.fov);
  const Mat4Check check{cam};
  const Vec3 fwd = cam->transform().forward();
  const Vec3 right = cam->transform().right();
  const Vec3 up = cam->transform().up();
  // Built from the camera's own axes, so the depths are 10, 3, 25 and 0.5 in every pose. Points
  // may fall off screen: for TiltedTallPhone the third is 6 to the left where the half width is
  // about 4.78, giving viewport x of about -0.13, and it must still round-trip.
  const Vec3 points[] = {
      p.position + fwd * 10.0f,
      p.position + fwd * 3.0f + right * 1.0f + up * 0.5f,
      p.position + fwd * 25.0f - right * 6.0f + up * 4.0f,
      p.position + fwd * 0.5f - up * 0.1f,
  };
  for (const Vec3& w : points) {
    const Vec3 s = cam->worldToScreenPoint(w);
    const host::Ray ray = cam->screenPointToRay(s);
    EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f);
    // s.z is the depth, and the allowed error grows with it: 0.025 at depth 25, but no tighter
    // than 0.001 close up.
    EXPECT_LT(distanceToRay(ray, w), 1e-3f * std::max(1.0f, s.z));
    EXPECT_GT(glm::dot(w - ray.origin, ray.direction), 0.0f);  // in front, not behind
    // Back from screen with the same depth gives the point itself.
    const Vec3 back = cam->screenToWorldPoint(s);
    EXPECT_LT(glm::length(back - w), 1e-3f * std::max(1.0f, s.z));
    check.agrees(w);
  }
}

// The last argument names each case from Pose::name, so those names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Poses, CameraRoundTrip,
    testing::Values(Pose{"AtOriginPortrait", {0, 0, 0}, {0, 0, 0}, false, 60, 720, 1280},
                    Pose{"TiltedTallPhone", {3, 8, -12}, {35, 20, 0}, false, 45, 1080, 2340},
                    Pose{"RolledLandscape", {-4, 2, 6}, {10, 200, 15}, false, 75, 2048, 1536},
                    Pose{"OrthoPortrait", {1, 5, -3}, {60, 0, 0}, true, 60, 720, 1280},
                    Pose{"OrthoTopDownTablet", {0, 10, 0}, {90, 45, 0}, true, 60, 1536, 2048}),
    [](const testing::TestParamInfo<Pose>& i) { return std::string(i.param.name); });

TEST(CameraTest, MainCameraPrefersTheTagAndSkipsInactiveOrDisabled) {
  Engine engine;
  EXPECT_EQ(Camera::main(), nullptr);
  Camera* first = GameObject::create("A")->addComponent<Camera>();
  EXPECT_EQ(Camera::main(), first);
  GameObject* tagged = GameObject::create("Main");
  tagged->setTag("MainCamera");
  Camera* mainCam = tagged->addComponent<Camera>();
  EXPECT_EQ(Camera::main(), mainCam);
  tagged->setActive(false);
  EXPECT_EQ(Camera::main(), first);
  tagged->setActive(true);
  mainCam->setEnabled(false);
  EXPECT_EQ(Camera::main(), first);
  // mainCam is still disabled here, so hiding the untagged camera's object leaves no candidate.
  first->gameObject().setActive(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST(CameraTest, CullingMaskAndDrawingOrder) {
  Engine engine;
  Camera* a = GameObject::create("A")->addComponent<Camera>();
  Camera* b = GameObject::create("B")->addComponent<Camera>();
  a->setDepth(5);
  b->setDepth(-1);
  // Sorted by ascending depth, so b at -1 precedes a at 5 although it was created later.
  const auto all = Camera::allCameras();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], b);
  EXPECT_EQ(all[1], a);
  // Clears bit 12 alone. Layers 32 and -1 lie outside the mask's 32 bits and must give false
  // without being used as shift counts, which would be undefined behaviour.
  a->setCullingMask(~(1u << 12));
  EXPECT_FALSE(a->drawsLayer(12));
  EXPECT_TRUE(a->drawsLayer(10));
  EXPECT_TRUE(a->drawsLayer(31));
  EXPECT_FALSE(a->drawsLayer(32));
  EXPECT_FALSE(a->drawsLayer(-1));
}

}  // namespace
