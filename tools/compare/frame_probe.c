/* Preloaded into a game (LD_PRELOAD) to measure its frames from outside: counts the calls of
 * SDL_GL_SwapWindow and, over frames FRAME_PROBE_START .. FRAME_PROBE_START + FRAME_PROBE_COUNT,
 * the CPU time of the whole process (every thread, the GL driver's included) and the wall time.
 * When the window is over it writes one JSON line to FRAME_PROBE_OUT with the means per frame
 * and the peak resident set so far, and the game goes on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static long envLong(const char* name, long fallback) {
  const char* v = getenv(name);
  return v && *v ? atol(v) : fallback;
}

static long peakRssKb(void) {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  while (f && fgets(line, sizeof line, f))
    if (strncmp(line, "VmHWM:", 6) == 0) kb = atol(line + 6);
  if (f) fclose(f);
  return kb;
}

void SDL_GL_SwapWindow(void* window) {
  static void (*real)(void*);
  static long frames, start = -1, count;
  static double cpu0, wall0;
  if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
  if (start < 0) {
    start = envLong("FRAME_PROBE_START", 300);
    count = envLong("FRAME_PROBE_COUNT", 300);
  }
  real(window);
  ++frames;
  if (frames == start) {
    cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    wall0 = seconds(CLOCK_MONOTONIC);
  } else if (frames == start + count) {
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = seconds(CLOCK_MONOTONIC) - wall0;
    const char* out = getenv("FRAME_PROBE_OUT");
    FILE* f = out ? fopen(out, "w") : stderr;
    if (!f) return;
    fprintf(f, "{\"frames\": %ld, \"cpuMsPerFrame\": %.3f, \"wallMsPerFrame\": %.3f, \"peakRssMb\": %.1f}\n",
            count, cpu * 1e3 / (double)count, wall * 1e3 / (double)count, (double)peakRssKb() / 1024.0);
    if (f != stderr) fclose(f);
  }
}
