// A headless engine with one scaled canvas and an event system, plus helpers to build
// elements and to drive touches and the mouse frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"

namespace uitest {

using namespace host;
using namespace host::ui;

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override { buildCanvas(720, 1280); }

  void buildCanvas(int w, int h, Vec2 reference = Vec2(720, 1280)) {
    engine.screen().setSize(w, h);
    canvasObject = GameObject::create("Canvas");
    rectOf(*canvasObject);
    scaler = canvasObject->addComponent<CanvasScaler>();
    scaler->referenceResolution = reference;
    scaler->matchWidthOrHeight = 0;
    canvas = canvasObject->addComponent<Canvas>();
    events = &EventSystem::ensure();
  }

  // An element with an image (a raycast target) under `parent`.
  Image* image(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size) {
    GameObject* o = createElement(name, parent ? parent : canvasObject, size);
    rectOf(*o).setAnchoredPosition(pos);
    return o->addComponent<Image>();
  }
  Button* button(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size) {
    Image* img = image(name, parent, pos, size);
    return img->gameObject().addComponent<Button>();
  }

  // Screen position of an element's centre.
  Vec2 centre(GameObject* o) { return Vec2(rectOf(*o).worldCenter()); }

  void touch(InputEvent::Type type, Vec2 p, int finger = 0) {
    engine.input().push({type, finger, p, Key::Escape});
    engine.frame();
  }
  void down(Vec2 p, int finger = 0) { touch(InputEvent::Type::TouchDown, p, finger); }
  void move(Vec2 p, int finger = 0) { touch(InputEvent::Type::TouchMove, p, finger); }
  void up(Vec2 p, int finger = 0) { touch(InputEvent::Type::TouchUp, p, finger); }
  void mouse(InputEvent::Type type, Vec2 p) {
    engine.input().push({type, 0, p, Key::Escape});
    engine.frame();
  }

  Engine engine;
  GameObject* canvasObject = nullptr;
  CanvasScaler* scaler = nullptr;
  Canvas* canvas = nullptr;
  EventSystem* events = nullptr;
};

}  // namespace uitest
