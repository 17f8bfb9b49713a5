#pragma once
// The one way the wallet program starts a thread: `spawn` runs work on a new
// detached thread and hands its single result to a completion on the GLib
// main loop of the main thread. `toast` shows a short message.
#include <adwaita.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarn_vault::task {

namespace detail {

// What one task's two ends share. `produce` runs on the worker and stores
// the value; `deliver` runs on the main thread. Type-erased so the GLib
// plumbing lives in task.cpp.
struct Job {
  virtual ~Job() = default;
  virtual void produce() = 0;  // may throw: the value then never exists
  virtual void deliver() = 0;  // only called after produce returned
};

// Registers the waiter for `job` on the main context, then starts the
// worker thread. False (and nothing runs) when called off the main thread.
bool start(std::shared_ptr<Job> job);

template <class Work, class Done>
struct TypedJob final : Job {
  using Value = std::invoke_result_t<Work&>;
  TypedJob(Work w, Done d) : work(std::move(w)), done(std::move(d)) {}
  // The work and its copies (keys included) end on the worker, right after use.
  void produce() override {
    try {
      value.emplace((*work)());
    } catch (...) {
      work.reset();
      throw;
    }
    work.reset();
  }
  void deliver() override { done(std::move(*value)); }

  std::optional<Work> work;
  Done done;
  std::optional<Value> value;
};

}  // namespace detail

// Runs `work()` on a new thread and later, on the main loop, `done(value)`.
// Call it on the main thread only. The work gets copies of what it needs and
// must not touch widgets or the application state. The completion never runs
// inside this call, even when the work ends at once; when the work throws,
// the completion never runs at all (the worker just ends).
template <class Work, class Done>
void spawn(Work work, Done done) {
  using Value = std::invoke_result_t<Work&>;
  static_assert(!std::is_void_v<Value>, "the work returns the value its completion takes");
  static_assert(std::is_invocable_v<Done&, Value&&>, "the completion takes the work's value");
  detail::start(std::make_shared<detail::TypedJob<Work, Done>>(std::move(work), std::move(done)));
}

// Tasks started whose completion has not run or been dropped yet. A window
// that goes while its look-ups still run is told nothing; this lets a caller
// that changes the process's surroundings (a test's home) wait for them.
std::size_t running();

// How long a toast stays.
inline constexpr guint kToastSeconds = 4;

// Shows `text` as a toast for 4 seconds; the text is shown as written (it is
// escaped, since toast titles are markup). The toast, which the overlay owns
// (null without an overlay), for a caller that drops it once it is no longer
// true.
AdwToast* toast(AdwToastOverlay* overlay, std::string_view text);

}  // namespace tarn_vault::task
