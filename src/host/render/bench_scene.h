// The drawing benchmark scene: a 200-piece course of boxes (four materials, one of them
// see-through), a ball with a trail, a particle effect, a shadow-casting sun, a sky and a line of
// interface text, looked at by one camera. Measures the main thread's CPU time per frame
// (logic, render submission, text), windowed on an offscreen GL context and headless.
#pragma once

namespace host::render_bench {

struct Figures {
  double headlessFrameUs = 0;  // median main-thread CPU microseconds per frame, no renderer
  double windowedFrameUs = 0;  // same with the GL renderer (0 when no GL context)
  double combinedFrameUs = 0;  // windowed, with the pieces combined into one mesh per material
  int drawnPieces = 0;
  bool gl = false;  // an OpenGL context was made
};

// Runs `frames` frames per round, `rounds` rounds per case; medians over rounds.
Figures measure(int rounds, int frames);

}  // namespace host::render_bench
