// The windowed backend: an SDL2 window with an OpenGL 3.3 core (or OpenGL ES 3.0) context. It draws
// every camera's view of the scene (meshes lit by the directional light, lines, trails, particles),
// then the user interface's draw list with text from the system fonts, and feeds mouse, touch and
// key events into the engine's input (Escape and the Android back key as Escape; F11 toggles full
// screen; minimising the window pauses the application). Never needed for headless runs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/backends.h"
#include "host/render/components.h"

namespace host {
class Engine;
class FontSet;
}  // namespace host

namespace host::render {

// How the sun's shadows are drawn. Blob: no shadow map, only the soft dark shapes the scene puts
// under the ball and its pieces (cheap everywhere). Map: a depth map drawn from the light and one
// hardware-filtered depth comparison per pixel. Automatic: Blob on software renderers (Mesa's
// llvmpipe and softpipe), where every pixel is shader code on the CPU, else Map.
enum class ShadowQuality { Automatic, Blob, Map };

// The quality a wanted setting comes to on the renderer named by `glRenderer` (GL_RENDERER).
ShadowQuality chooseShadowQuality(ShadowQuality wanted, std::string_view glRenderer);
// True for renderers that run on the CPU (llvmpipe, softpipe, swrast).
bool softwareRenderer(std::string_view glRenderer);
// "auto", "blob" or "map"; unknown text gives Automatic.
ShadowQuality parseShadowQuality(std::string_view text);

struct WindowConfig {
  std::string title = "Skyputt";
  // Wanted drawable size in pixels; a visible window is shrunk (keeping the shape) to fit the
  // display. Portrait by default.
  int width = 450, height = 800;
  bool vsync = true;
  bool hidden = false;  // no visible window (captures and tests)
  bool resizable = true;
  // Also report the left mouse button as finger 0, for trying touch controls on a desktop.
  bool mouseAsTouch = false;
  // Try an OpenGL ES 3.0 context before desktop OpenGL 3.3 (both are tried either way).
  bool preferGles = false;
  // Keep the window's size and full-screen state in the engine's settings store between runs
  // (keys kWindowWidthKey, kWindowHeightKey, kWindowFullscreenKey); a stored size replaces
  // width and height.
  bool rememberPlacement = false;
  // Shadows; Automatic defers to the settings store (kShadowQualityKey: "auto", "blob", "map")
  // and then to the renderer.
  ShadowQuality shadows = ShadowQuality::Automatic;
  // Multisampling (4 samples) on renderers that do it cheaply, i.e. not on software ones.
  bool antialias = true;
  // Wait at the end of every frame until the GPU has drawn it (for measuring frame costs: the
  // driver then cannot queue frames).
  bool waitForGpu = false;
};

inline constexpr const char* kShadowQualityKey = "render.shadows";

inline constexpr const char* kWindowWidthKey = "window.width";
inline constexpr const char* kWindowHeightKey = "window.height";
inline constexpr const char* kWindowFullscreenKey = "window.fullscreen";

class WindowBackend : public RenderBackend {
 public:
  struct Impl;
  explicit WindowBackend(std::unique_ptr<Impl> impl);
  ~WindowBackend() override;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  // Pumps window events into the input, draws the frame and shows it. False once the window
  // was closed (the engine then quits).
  bool render(Engine& engine) override;

  // Saves the next drawn frame as a PNG file (written after that frame is drawn).
  void requestScreenshot(std::filesystem::path file);
  // The last drawn frame, rows from the top. The first call turns on reading back every frame
  // (slow: for tests and tools) and gives null until a frame was drawn after it.
  TexturePtr capture();
  // Error text of the last screenshot write, empty when it succeeded.
  const std::string& screenshotError() const;

  int drawableWidth() const;
  int drawableHeight() const;
  FontSet& fonts();
  // OpenGL version and renderer strings, for the log.
  std::string description() const;
  // The shadows drawn (never Automatic) and the samples per pixel of the drawn frame (1: none).
  ShadowQuality shadowQuality() const;
  int samples() const;
  // Forgets every GPU copy of meshes and textures, as after the GL context was lost: each is
  // sent again when next drawn (textures whose pixels were let go are made again first).
  void forgetGpuResources();

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether a visible window can be opened here (a display is reachable). Cheap; opens nothing.
bool displayAvailable();

// Opens the window and the GL context, sizes the engine's screen to it, installs the font-based
// text measurer of the user interface and the picture loader of the material registry. Null
// when there is no display or no OpenGL 3.3 (the caller then runs headless).
std::unique_ptr<WindowBackend> createWindowBackend(Engine& engine, const WindowConfig& config = {});

}  // namespace host::render
