/*
 * Draws every course of the three families through a hidden OpenGL window and pastes the pictures
 * into one PNG grid per family. Each course is loaded, framed by the camera, drawn, saved to a
 * temporary screenshot, read back, copied into its cell and removed before the next. One engine,
 * window, camera and light serve all courses. The first failure sets the error text and ends the
 * work, but the returned list still names the sheets finished before it, so callers must look at
 * the error as well as the list.
 */
#include "tools/skyputt-tool/contact_sheet.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/boot.h"
#include "course/map_tools.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/render/components.h"
#include "host/render/picture.h"
#include "host/render/window.h"
#include "physics/piece_kit.h"
#include "play/course_art.h"
#include "tools/generator/content.h"
#include "tools/skyputt-tool/framing.h"

namespace skyputt::tool {

namespace fs = std::filesystem;
using host::GameObject;
using host::Vec3;

std::vector<fs::path> writeContactSheets(const fs::path& root, const fs::path& out, int cell,
                                         std::string& error) {
  std::vector<fs::path> written;
  // SDL reads this variable when its video starts, so it must be set before the window is created.
  if (!host::render::displayAvailable()) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  host::log::setLevel(host::LogLevel::Error);
  host::EngineConfig cfg;
  cfg.headless = false;
  // Frame and window are both one cell square, so a screenshot fills a cell without scaling.
  cfg.width = cfg.height = cell;
  cfg.resourcesDir = root;
  host::Engine engine(cfg);
  host::render::WindowConfig wc;
  wc.width = wc.height = cell;
  wc.hidden = true;
  wc.vsync = false;
  wc.resizable = false;
  auto window = host::render::createWindowBackend(engine, wc);
  if (!window) {
    error = "no OpenGL 3.3 context here, so no course pictures";
    return written;
  }
  engine.setRenderer(window.get());
  registerGame(engine);
  registerPieceKit(engine);
  registerCourseLooks();
  GameObject::create("StageParent");
  GameObject::create("StartPosition");
  MapTools* tools = GameObject::create("MapTools")->addComponent<MapTools>();
  GameObject* camObj = GameObject::create("Main Camera");
  auto* cam = camObj->addComponent<host::Camera>();
  cam->setBackgroundColor(host::Vec4(0.78f, 0.86f, 0.95f, 1));
  GameObject* sun = GameObject::create("Sun");
  sun->transform().setEulerAngles(Vec3(50, 30, 0));
  sun->addComponent<host::Light>();

  // The process id keeps runs going on at the same time from overwriting each other's screenshot.
  // Within a run the same file is reused for each course.
  const fs::path shot =
      fs::temp_directory_path() / ("skyputt-contact-" + std::to_string(::getpid()) + ".png");
  std::error_code ec;
  fs::create_directories(out, ec);
  static const char* kNames[] = {"stage", "race", "bonus"};
  for (int family = 0; family < 3; ++family) {
    const int count = gen::courseCount(family);
    const int columns = family == 0 ? 30 : 10;
    // Rounds up so a partly filled last row gets its space: 25 courses in 10 columns give (25 + 9)
    // / 10 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    host::Texture sheet;
    sheet.width = columns * cell;
    sheet.height = rows * cell;
    // Starts as opaque white, which is what blank cells and the gaps between pictures show.
    sheet.rgba.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 255);
    int drawn = 0;
    for (int n = 1; n <= count; ++n) {
      // A missing course leaves its cell blank (the report counts it).
      if (!engine.resources().exists(courseResourcePath(family, n))) continue;
      const CourseLoadReport r = tools->load(n, family);
      if (!r.error.empty() || r.pieces.empty()) {
        error = r.resource + ": " + (r.error.empty() ? "no pieces" : r.error);
        return written;
      }
      // Frame the drawn course from behind its start and above.
      std::vector<GameObject*> objects;
      for (const auto& b : r.pieces) objects.push_back(b.object);
      frameDrawn(camObj->transform(), objects, Vec3(0, 1.6f, -1.0f), 3.0f, 2.1f);
      engine.frame();
      // The request is served by the frame that follows it, so the file may be read only after the
      // second frame call.
      window->requestScreenshot(shot);
      engine.frame();
      host::TexturePtr pic =
          window->screenshotError().empty() ? host::decodePictureFile(shot) : nullptr;
      if (!pic || !pic->valid()) {
        error = "course picture of " + r.resource + ": " +
                (window->screenshotError().empty() ? "unreadable" : window->screenshotError());
        return written;
      }
      // The cell follows from the course number, not from how many were drawn, so a missing course
      // does not shift the later ones. With 30 columns and 64-pixel cells, course 32 has index 31:
      // column 1, row 1, so its corner is at (64, 64).
      const int x0 = ((n - 1) % columns) * cell, y0 = ((n - 1) / columns) * cell;
      for (int y = 0; y < std::min(cell, pic->height); ++y)
        for (int x = 0; x < std::min(cell, pic->width); ++x) {
          // A one-pixel gap between pictures.
          if (x == cell - 1 || y == cell - 1) continue;
          const std::uint8_t* s = &pic->rgba[(static_cast<std::size_t>(y) * pic->width + x) * 4];
          std::uint8_t* d =
              &sheet.rgba[(static_cast<std::size_t>(y0 + y) * sheet.width + x0 + x) * 4];
          // Only the colour is copied; alpha is forced to opaque so that transparency in the
          // screenshot does not reach the sheet.
          std::copy(s, s + 3, d);
          d[3] = 255;
        }
      tools->removeStage();
      engine.frame();  // the removed pieces go at the end of a frame
      ++drawn;
    }
    // A family with no courses present gets no file, and this is not an error.
    if (!drawn) continue;
    const fs::path file = out / (std::string("contact_") + kNames[family] + ".png");
    if (std::string e = host::writePng(file, sheet); !e.empty()) {
      error = e;
      return written;
    }
    written.push_back(file);
  }
  fs::remove(shot, ec);
  engine.setRenderer(nullptr);
  return written;
}

}  // namespace skyputt::tool
