// `skyputt-tool pieces --pictures DIR`: draws every course piece kind (offscreen when there is no
// display) and writes DIR/<code>_<Kind>.png, for the piece documentation.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/camera.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/render/components.h"
#include "host/render/window.h"
#include "physics/piece_kit.h"
#include "play/course_art.h"
#include "tools/skyputt-tool/commands.h"
#include "tools/skyputt-tool/framing.h"

namespace skyputt::tool {

namespace {

using host::GameObject;
using host::Vec3;

// Uses one engine and one hidden window for the whole run and shows one piece at a time. The first
// failed picture ends the run with 1.
int drawPieces(const std::string& dir, int size) {
  std::error_code ec;
  // The error code form does not throw, and a folder that already exists is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "pieces: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  // SDL reads this when its video part starts, so it must be set before the window is created.
  if (!host::render::displayAvailable()) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  host::log::setLevel(host::LogLevel::Error);
  host::EngineConfig cfg;
  cfg.headless = false;
  cfg.width = cfg.height = size;
  host::Engine engine(cfg);
  host::render::WindowConfig wc;
  wc.width = wc.height = size;
  wc.hidden = true;
  wc.vsync = false;
  wc.resizable = false;
  auto window = host::render::createWindowBackend(engine, wc);
  if (!window) {
    std::fprintf(stderr, "pieces: no OpenGL 3.3 context here\n");
    return 1;
  }
  engine.setRenderer(window.get());
  // Comes before the loop, which instantiates the pieces by their template names.
  registerPieceKit(engine);
  registerCourseLooks();  // the basic look's textures, as in a game

  GameObject* camObj = GameObject::create("Main Camera");
  auto* cam = camObj->addComponent<host::Camera>();
  cam->setBackgroundColor(host::Vec4(0.78f, 0.86f, 0.95f, 1));
  GameObject* sun = GameObject::create("Sun");
  sun->transform().setEulerAngles(Vec3(50, 30, 0));
  sun->addComponent<host::Light>();
  int written = 0;
  for (int code = 0; code < kBlockTypeCount; ++code) {
    const auto kind = static_cast<BlockType>(code);
    GameObject* piece = engine.resources().instantiate(blockTemplateName(kind));
    // A kind without a template is skipped and not counted, so the numbers in the file names can
    // have gaps.
    if (!piece) continue;
    // Frame the piece: its drawn bounds, seen from the back-right and above.
    frameDrawn(camObj->transform(), {piece}, Vec3(0.8f, 0.9f, -1.2f), 1.5f, 1.9f);
    engine.frame();
    // Code 7 starts the name with "07_" and code 12 with "12_", so the files sort by code.
    const std::string file = dir + "/" + (code < 10 ? "0" : "") + std::to_string(code) + "_" +
                             std::string(blockTypeName(kind)) + ".png";
    // The request only marks the next frame for capture, so the error is read after that frame has
    // run.
    window->requestScreenshot(file);
    engine.frame();
    if (!window->screenshotError().empty()) {
      std::fprintf(stderr, "pieces: %s: %s\n", file.c_str(), window->screenshotError().c_str());
      return 1;
    }
    ++written;
    // Removed at once, so that the next picture does not show this piece as well.
    host::destroyImmediate(piece);
    engine.frame();
  }
  // At return the window is destroyed before the engine, which must no longer point to it.
  engine.setRenderer(nullptr);
  std::printf("%d pictures in %s\n", written, dir.c_str());
  return 0;
}

// Adds the subcommand when main calls the stored lambda.
const bool registered = registerCommand([](CLI::App& app) {
  auto* c = app.add_subcommand("pieces", "Draw a picture of every course piece kind");
  // Static, so the values outlive this lambda and the callback can use them without a capture.
  static std::string dir;
  static int size = 200;
  c->add_option("--pictures", dir, "folder for the PNG files")->required();
  c->add_option("--size", size, "picture width and height in pixels");
  c->callback([] {
    if (int rc = drawPieces(dir, size); rc != 0) std::exit(rc);
  });
});

}  // namespace

}  // namespace skyputt::tool
