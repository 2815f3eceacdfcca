// `skyputt-tool tour`: a picture of every scene and popup of the game, drawn through the real
// OpenGL backend (a hidden window, offscreen when there is no display), plus a contact sheet of
// them all, so the whole interface can be looked over at once.
//
// The tour is a list of legs. Each leg is one fresh run of the game in its own process (a hidden
// `tour-leg` subcommand) on an empty profile: it starts the game as the player's device would
// (country, language, optionally straight in a game mode) and follows an automation script
// whose `shot NAME` steps write NAME.png. Popups that the path does not reach by itself are
// opened by name (`popup NAME`) and closed again (`close`). At each shot the texts on screen are
// looked over: a character no font draws fails the leg, a text running past its box is noted.
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/boot.h"
#include "host/app.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/render/picture.h"
#include "host/render/text.h"
#include "host/render/window.h"
#include "host/scene.h"
#include "host/ui/draw_list.h"
#include "host/ui/graphic.h"
#include "platform/server_client_module.h"
#include "play/game_scene.h"
#include "services/wiring.h"
#include "tools/skyputt-tool/commands.h"
#include "ui/ui_manager.h"

namespace skyputt::tool {

namespace {

namespace fs = std::filesystem;

// Exit status of a leg that could not make an OpenGL context.
constexpr int kNoGl = 3;

struct Leg {
  const char* name;
  const char* country;
  const char* mode;  // "" (the start-up path), "stage", "bonus" or "multi"
  int course;
  const char* script;
};

// A popup opened by name over what is on screen, pictured and closed.
#define TOUR_POPUP(name, shot) "popup " name "\nwait 40\nshot " shot "\nclose\nwait 10\n"

const Leg kLegs[] = {
    {"start", "DE", "", 0,
     "until /scene \"GdprScene\" 30\n"
     "wait 30\n"
     "shot consent\n"
     "scene AgreeScene\n"
     "wait 30\n"
     "shot terms\n"},
    {"home", "US", "", 0,
     "until /popups [\"AttendancePopup\"] 60\n"
     "wait 40\n"
     "shot daily_gift\n"
     "close\n"
     "wait 30\n"
     "shot home\n"
     "popup ShopPopup\nwait 40\nshot shop\n"
     "tap TabItem\nwait 20\nshot shop_items\n"
     "tap TabBall\nwait 20\nshot shop_balls\n"
     "close\nwait 10\n" TOUR_POPUP("SettingPopup", "settings") TOUR_POPUP("SlidePopup", "side_menu")
         TOUR_POPUP("ReviewPopup", "review") TOUR_POPUP("QuitPopup", "quit")
             TOUR_POPUP("AlertPopup", "alert") TOUR_POPUP("MessagePopup", "message")
                 TOUR_POPUP("GdprPopup", "consent_popup") TOUR_POPUP("RewardPopup", "reward")
                     TOUR_POPUP("MultiPlayPopup", "multiplayer")
     // A race asked for with no game server to answer (game time runs ahead of the wall clock
     // here, so the wait for the connection to be given up on is long in game seconds).
     "tap StageSelectUI/ButtonMulti\n"
     "until /game/serverUnreachable true 900\n"
     "wait 30\n"
     "shot multiplayer_offline\n"
     "close\nwait 10\n"},
    {"stage", "US", "stage", 1,
     "until /controller/gameState \"READY\" 120\n"
     "wait 30\n"
     "shot stage\n"
     "popup PausePopup\n"
     "wait 40\n"
     "shot pause\n"
     "tap ContinueButton\n"
     "wait 20\n"
     "putt 0 62\n"
     "until /controller/resultsShown true 60\n"
     "wait 90\n"
     "shot results_clear\n"
     // The stage's board, asked for with no game server to answer.
     "tap BoardButton\n"
     "until /stageBoard/view \"message\" 900\n"
     "wait 20\n"
     "shot stage_board_offline\n"},
    // Seven short putts aside use up stage 1's putts: the failed view with its offer to go on.
    {"failed", "US", "stage", 1,
     "until /controller/gameState \"READY\" 120\n"
     "putt 60 10\nputt 60 10\nputt 60 10\nputt 60 10\nputt 60 10\nputt 60 10\nputt 60 10\n"
     "until /controller/resultsShown true 60\n"
     "wait 90\n"
     "shot results_failed\n"
     "tap NoThanksButton\n"
     "wait 90\n"
     "shot results_failed_end\n"},
    {"race", "US", "multi", 1,
     "until /controller/gameState \"READY\" 120\n"
     "wait 60\n"
     "shot race\n"
     "putt 0 62\n"
     "until /controller/resultsShown true 120\n"
     "wait 90\n"
     "shot results_race\n"},
    {"bonus", "US", "bonus", 1,
     "until /controller/gameState \"READY\" 120\n"
     "wait 30\n"
     "shot bonus\n"
     "putt 0 62\n"
     "until /controller/resultsShown true 60\n"
     "wait 120\n"
     "shot results_bonus\n"},
};

#undef TOUR_POPUP

// The pictures a leg writes, in order.
std::vector<std::string> shotsOf(const Leg& leg) {
  std::vector<std::string> out;
  std::istringstream in(leg.script);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("shot ", 0) == 0) out.push_back(line.substr(5));
  return out;
}

struct Options {
  std::string out;
  std::string lang = "en";
  std::string size = "720x1280";
  std::string only;  // comma-separated leg names; empty: all
  std::string leg;   // tour-leg: the leg to run
};

// ---- one leg, in this process ----------------------------------------------------------------

// What a reviewer would flag in the texts on screen: a character no font draws (shown as a box)
// and a text that runs past its rectangle even at its smallest size. Printed as
// "tour: SHOT: PATH: problem"; returns the number of boxes.
int inspectTexts(host::Engine& engine, host::FontSet& fonts, const std::string& shot) {
  int boxes = 0;
  for (const host::ui::DrawCommand& cmd : host::ui::buildDrawList(engine)) {
    if (cmd.kind != host::ui::DrawCommand::Kind::Text || cmd.text.empty()) continue;
    const std::string path = cmd.object->transform().path();
    std::string missing;
    for (char32_t c : host::decodeUtf8(cmd.text)) {
      if (c == U'\n' || c == U'\r' || c == U'\t' || fonts.hasGlyph(c)) continue;
      char buf[16];
      std::snprintf(buf, sizeof buf, " U+%04X", static_cast<unsigned>(c));
      if (missing.find(buf) == std::string::npos) missing += buf;
    }
    if (!missing.empty()) {
      std::fprintf(stderr, "tour: %s: %s: no font draws%s\n", shot.c_str(), path.c_str(),
                   missing.c_str());
      ++boxes;
    }
    const auto* text = cmd.object->getComponent<host::ui::Text>();
    if (!text) continue;
    const host::Rect r = text->rectTransform().rect();
    const host::ui::TextLayout l = text->layout();
    if (l.size.x > r.width + 0.5f || l.size.y > r.height + 0.5f)
      std::fprintf(stderr, "tour: %s: %s: \"%s\" runs past its %gx%g box (needs %gx%g)\n",
                   shot.c_str(), path.c_str(), cmd.text.c_str(), r.width, r.height, l.size.x,
                   l.size.y);
  }
  return boxes;
}

int runLeg(const Options& o) {
  const Leg* leg = nullptr;
  for (const Leg& l : kLegs)
    if (o.leg == l.name) leg = &l;
  if (!leg) {
    std::fprintf(stderr, "skyputt-tool tour-leg: no leg \"%s\"\n", o.leg.c_str());
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("skyputt-tour-" + std::string(leg->name) + "-" +
                                                    std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "data", ec);
  const fs::path script = dir / "tour.txt";
  std::ofstream(script) << leg->script;

  host::HostOptions options;
  options.size = o.size;
  options.dataDir = (dir / "data").string();
  options.script = script.string();
  options.logLevel = "error";
  options.now = "2026-03-02T10:00";  // a fixed day, so the daily gift is the same every run
  options.seed = 1;
  host::EngineConfig config;
  if (std::string err = host::makeEngineConfig(options, config); !err.empty()) {
    std::fprintf(stderr, "skyputt-tool tour: %s\n", err.c_str());
    return 2;
  }
  config.headless = false;
  if (!host::render::displayAvailable()) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  int rc = 0;
  {
    host::Engine engine(config);
    host::render::WindowConfig wc;
    wc.width = config.width;
    wc.height = config.height;
    wc.hidden = true;
    wc.vsync = false;
    wc.resizable = false;
    wc.rememberPlacement = false;
    auto window = host::render::createWindowBackend(engine, wc);
    if (!window) {
      std::fprintf(stderr, "skyputt-tool tour: no OpenGL context here, so no pictures\n");
      fs::remove_all(dir, ec);
      return kNoGl;
    }
    engine.setRenderer(window.get());
    // No game server answers a tour (nothing listens on port 1), so every run shows the same
    // online screens whatever runs on this machine; the connection is given up on quickly, as
    // the game runs many times faster than the wall clock between pictures.
    platform::ServicesOptions services;
    services.server = "127.0.0.1:1";
    platform::ClientConfig client;
    if (std::string err = platform::makeClientConfig(services, engine, client); !err.empty()) {
      std::fprintf(stderr, "skyputt-tool tour: %s\n", err.c_str());
      return 2;
    }
    client.connectTimeoutMs = 200;
    engine.module<platform::GameServices>().configure(std::move(client), false);
    boot(engine);
    PlatformOptions platform;
    platform.country = leg->country;
    platform.language = o.lang;
    if (std::string err = startPlatform(engine, platform); !err.empty()) {
      std::fprintf(stderr, "skyputt-tool tour: %s\n", err.c_str());
      return 2;
    }
    if (*leg->mode) {
      if (std::string err = startGame(engine, leg->mode, leg->course); !err.empty()) {
        std::fprintf(stderr, "skyputt-tool tour: %s %d: %s\n", leg->mode, leg->course, err.c_str());
        return 2;
      }
    }
    host::Automation& a = engine.automation();
    auto one = [](const std::vector<std::string>& args) {
      return args.size() == 1 ? std::string() : std::string("needs one name");
    };
    host::render::WindowBackend* win = window.get();
    const fs::path out = o.out;
    // Only the pictured frames are drawn: the game runs as it does headless in between, which
    // makes a tour many times quicker on a software GL driver.
    host::Engine* e = &engine;
    engine.setRenderer(nullptr);
    a.addStep("shot", {one, [e, win, out](const std::vector<std::string>& args, int calls,
                                          std::string& error) {
                         if (calls == 0) {
                           e->setRenderer(win);
                           win->requestScreenshot(out / (args[0] + ".png"));
                           return host::Automation::StepStatus::Running;  // taken in the next frame
                         }
                         e->setRenderer(nullptr);
                         error = win->screenshotError();
                         if (error.empty() && inspectTexts(*e, win->fonts(), args[0]) > 0)
                           error = "texts with characters no font draws (see above)";
                         return error.empty() ? host::Automation::StepStatus::Done
                                              : host::Automation::StepStatus::Failed;
                       }});
    a.addStep("popup", {one, [](const std::vector<std::string>& args, int, std::string& error) {
                          UIManager* ui = UIManager::Instance();
                          ui->showPopup(args[0], 0, true);
                          UIScreen* top = ui->topPopup();
                          if (top && top == ui->find(args[0]))
                            return host::Automation::StepStatus::Done;
                          error = "the popup \"" + args[0] + "\" did not open";
                          return host::Automation::StepStatus::Failed;
                        }});
    a.addStep("close", {[](const std::vector<std::string>& args) {
                          return args.empty() ? std::string() : std::string("takes no arguments");
                        },
                        [](const std::vector<std::string>&, int, std::string& error) {
                          UIManager* ui = UIManager::Instance();
                          if (!ui->isAlreadyPopup()) {
                            error = "no popup to close";
                            return host::Automation::StepStatus::Failed;
                          }
                          ui->closePopup();
                          return host::Automation::StepStatus::Done;
                        }});
    a.addStep("scene",
              {one, [&engine](const std::vector<std::string>& args, int, std::string& error) {
                 if (engine.scenes().loadNow(args[0])) return host::Automation::StepStatus::Done;
                 error = "no scene named \"" + args[0] + "\"";
                 return host::Automation::StepStatus::Failed;
               }});
    rc = host::runFrames(engine, options);
    engine.setRenderer(nullptr);
  }
  fs::remove_all(dir, ec);
  return rc;
}

// ---- the contact sheet -----------------------------------------------------------------------

// Draws `text` in dark grey into `sheet` with its top-left corner at x, y.
void drawLabel(host::FontSet& fonts, host::Texture& sheet, const std::string& text, int x, int y,
               float size) {
  host::TextStyle style;
  style.size = size;
  const host::TextLayout l = fonts.layout(text, style);
  for (const host::PositionedGlyph& g : l.glyphs) {
    const host::GlyphImage* img = fonts.glyph(g.face, g.glyph, size);
    if (!img) continue;
    const int gx = x + static_cast<int>(g.x + img->left), gy = y + static_cast<int>(g.y - img->top);
    for (int row = 0; row < img->height; ++row)
      for (int col = 0; col < img->width; ++col) {
        const int sx = gx + col, sy = gy + row;
        if (sx < 0 || sy < 0 || sx >= sheet.width || sy >= sheet.height) continue;
        const int a = fonts.coverage(*img, col, row);
        std::uint8_t* d = &sheet.rgba[(static_cast<std::size_t>(sy) * sheet.width + sx) * 4];
        for (int k = 0; k < 3; ++k)
          d[k] = static_cast<std::uint8_t>((d[k] * (255 - a) + 40 * a) / 255);
      }
  }
}

// Every picture scaled down into a grid, each with its name beneath.
std::string writeContactSheet(const std::vector<fs::path>& pictures, const fs::path& file) {
  std::vector<host::TexturePtr> pics;
  for (const fs::path& p : pictures) {
    host::TexturePtr t = host::decodePictureFile(p);
    if (!t || !t->valid()) return p.string() + ": unreadable";
    pics.push_back(t);
  }
  if (pics.empty()) return "no pictures";
  constexpr int kColumns = 6, kCellW = 240, kGap = 12, kLabel = 28;
  const float aspect = static_cast<float>(pics[0]->height) / static_cast<float>(pics[0]->width);
  const int cellH = static_cast<int>(kCellW * aspect);
  const int rows = (static_cast<int>(pics.size()) + kColumns - 1) / kColumns;
  host::Texture sheet;
  sheet.width = kGap + kColumns * (kCellW + kGap);
  sheet.height = kGap + rows * (cellH + kLabel + kGap);
  sheet.rgba.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 230);
  for (std::size_t i = 3; i < sheet.rgba.size(); i += 4) sheet.rgba[i] = 255;
  host::FontSet fonts;
  const bool labels = fonts.loadSystemFonts();
  for (std::size_t n = 0; n < pics.size(); ++n) {
    const host::Texture& p = *pics[n];
    const int x0 = kGap + static_cast<int>(n % kColumns) * (kCellW + kGap);
    const int y0 = kGap + static_cast<int>(n / kColumns) * (cellH + kLabel + kGap);
    // Box filter: each cell pixel averages the picture pixels it covers.
    for (int y = 0; y < cellH; ++y)
      for (int x = 0; x < kCellW; ++x) {
        const int sx0 = x * p.width / kCellW, sx1 = std::max(sx0 + 1, (x + 1) * p.width / kCellW);
        const int sy0 = y * p.height / cellH, sy1 = std::max(sy0 + 1, (y + 1) * p.height / cellH);
        unsigned sum[3] = {0, 0, 0}, count = 0;
        for (int sy = sy0; sy < std::min(sy1, p.height); ++sy)
          for (int sx = sx0; sx < std::min(sx1, p.width); ++sx) {
            const std::uint8_t* s = &p.rgba[(static_cast<std::size_t>(sy) * p.width + sx) * 4];
            for (int k = 0; k < 3; ++k) sum[k] += s[k];
            ++count;
          }
        std::uint8_t* d =
            &sheet.rgba[(static_cast<std::size_t>(y0 + y) * sheet.width + x0 + x) * 4];
        for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(count ? sum[k] / count : 0);
      }
    if (labels) drawLabel(fonts, sheet, pictures[n].stem().string(), x0, y0 + cellH + 4, 18);
  }
  return host::writePng(file, sheet);
}

// ---- the whole tour --------------------------------------------------------------------------

int runTour(const Options& o) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.string().find('\'') != std::string::npos) {
    std::fprintf(stderr, "skyputt-tool tour: cannot find the tool's own path\n");
    return 1;
  }
  std::vector<std::string> wanted;
  for (std::size_t at = 0; !o.only.empty() && at <= o.only.size();) {
    const std::size_t comma = std::min(o.only.find(',', at), o.only.size());
    wanted.push_back(o.only.substr(at, comma - at));
    at = comma + 1;
  }
  for (const std::string& w : wanted)
    if (std::none_of(std::begin(kLegs), std::end(kLegs),
                     [&](const Leg& l) { return w == l.name; })) {
      std::fprintf(stderr, "skyputt-tool tour: no leg \"%s\"\n", w.c_str());
      return 2;
    }
  fs::create_directories(o.out, ec);
  std::vector<fs::path> written;
  int faults = 0;
  for (const Leg& leg : kLegs) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), leg.name) == wanted.end())
      continue;
    const std::string cmd = "'" + self.string() + "' tour-leg " + leg.name + " --out '" + o.out +
                            "' --lang '" + o.lang + "' --size '" + o.size + "'";
    const int st = std::system(cmd.c_str());
    const int rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (rc == kNoGl) return kNoGl;
    for (const std::string& shot : shotsOf(leg)) {
      const fs::path p = fs::path(o.out) / (shot + ".png");
      if (fs::exists(p, ec)) {
        written.push_back(p);
        std::printf("tour: %s\n", p.c_str());
      } else {
        std::fprintf(stderr, "skyputt-tool tour: leg %s did not reach \"%s\"\n", leg.name,
                     shot.c_str());
        ++faults;
      }
    }
    if (rc != 0) {
      std::fprintf(stderr, "skyputt-tool tour: leg %s failed (status %d)\n", leg.name, rc);
      ++faults;
    }
  }
  if (!written.empty()) {
    const fs::path sheet = fs::path(o.out) / "contact.png";
    if (std::string err = writeContactSheet(written, sheet); !err.empty()) {
      std::fprintf(stderr, "skyputt-tool tour: contact sheet: %s\n", err.c_str());
      return 1;
    }
    std::printf("tour: %s (%zu pictures)\n", sheet.c_str(), written.size());
  }
  return faults ? 1 : 0;
}

const bool registered = registerCommand([](CLI::App& app) {
  auto o = std::make_shared<Options>();
  std::string legs;
  for (const Leg& l : kLegs) legs += std::string(legs.empty() ? "" : ", ") + l.name;
  auto* tour =
      app.add_subcommand("tour", "A picture of every scene and popup, and a contact sheet");
  tour->add_option("--out", o->out, "Folder for the pictures")->required();
  tour->add_option("--lang", o->lang, "Language code (default en)");
  tour->add_option("--size", o->size, "Screen size WxH in pixels (default 720x1280)");
  tour->add_option("--only", o->only, "Only these legs, comma-separated: " + legs);
  tour->callback([o] {
    if (int rc = runTour(*o)) std::exit(rc);
  });

  auto* leg = app.add_subcommand("tour-leg", "");  // one leg of the tour, in a fresh process
  leg->group("");
  leg->add_option("leg", o->leg)->required();
  leg->add_option("--out", o->out)->required();
  leg->add_option("--lang", o->lang);
  leg->add_option("--size", o->size);
  leg->callback([o] {
    if (int rc = runLeg(*o)) std::exit(rc);
  });
});

}  // namespace

}  // namespace skyputt::tool
