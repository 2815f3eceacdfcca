// Timed sequences: C++20 coroutines owned by a component and resumed by the engine's frame loop.
//
//   host::Sequence blink() {
//     co_await host::nextFrame();        // resumes in the next frame, after updates
//     co_await host::seconds(0.5f);      // scaled game time; frozen while the time scale is 0
//     co_await host::endOfFrame();       // resumes at the end of the current frame
//     co_await otherSequence();          // runs another sequence to completion inside this one
//   }
//   startSequence(blink());
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace host {

enum class WaitKind {
  None,
  NextFrame,
  EndOfFrame,
  ScaledSeconds,
  RealSeconds,
  FixedStep,
  BeforeFixedStep
};

struct SequenceEntry;

namespace detail {
// The entry the engine is currently resuming; awaitables record their wake condition on it.
SequenceEntry*& currentEntry();
void recordWait(std::coroutine_handle<> h, WaitKind kind, double seconds);
}  // namespace detail

class Sequence {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    Sequence get_return_object() {
      return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Sequence() = default;
  explicit Sequence(Handle h) : handle_(h) {}
  Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Sequence& operator=(Sequence&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;
  ~Sequence() { reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  Handle release() { return std::exchange(handle_, {}); }

  // Awaiting a sequence runs it as a sub-step; the caller continues when it finishes.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    handle_.promise().continuation = parent;
    return handle_;
  }
  void await_resume() {
    if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
  }

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

struct WaitAwaiter {
  WaitKind kind;
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const noexcept {
    detail::recordWait(h, kind, seconds);
  }
  void await_resume() const noexcept {}
};

// Resume in the next frame's sequence phase (runs while the time scale is 0 too).
inline WaitAwaiter nextFrame() {
  return {WaitKind::NextFrame, 0};
}
// Resume at the end of the current frame.
inline WaitAwaiter endOfFrame() {
  return {WaitKind::EndOfFrame, 0};
}
// Resume once this many seconds of scaled game time have passed.
inline WaitAwaiter seconds(double s) {
  return {WaitKind::ScaledSeconds, s};
}
// Resume once this many seconds of unscaled time have passed.
inline WaitAwaiter realSeconds(double s) {
  return {WaitKind::RealSeconds, s};
}
// Resume after the next physics step.
inline WaitAwaiter fixedStep() {
  return {WaitKind::FixedStep, 0};
}
// Resume in the next physics step, after fixedUpdate() and before the step is simulated: what a
// sequence moves here is simulated in that step.
inline WaitAwaiter beforeFixedStep() {
  return {WaitKind::BeforeFixedStep, 0};
}

using SequenceId = std::uint64_t;

}  // namespace host
