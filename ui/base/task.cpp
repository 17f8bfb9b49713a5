#include "ui/base/task.hpp"

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace tarn_vault::task {
namespace detail {
namespace {

enum class Outcome : int { Pending, Value, Closed };

// Counted on the main thread only: started in `start`, ended as the waiter goes.
std::size_t tasks_running = 0;

// The one-slot channel of a task is the job's value slot plus this flag: the
// worker sets it once, after storing the value or giving up.
struct Shared {
  std::atomic<int> outcome{static_cast<int>(Outcome::Pending)};
  GMainContext* context = nullptr;  // a reference, dropped by the worker
};

// The main-loop end of one task: a GSource that becomes ready once the flag
// is set, and wakes the loop through g_main_context_wakeup from the worker.
struct Waiter {
  GSource source;
  std::shared_ptr<Job>* job;        // released when the source goes
  std::shared_ptr<Shared>* shared;  // the outcome flag the worker sets
};

gboolean waiter_ready(GSource* source) {
  auto* w = reinterpret_cast<Waiter*>(source);
  return (*w->shared)->outcome.load(std::memory_order_acquire) != static_cast<int>(Outcome::Pending);
}

gboolean waiter_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return waiter_ready(source);
}

gboolean waiter_check(GSource* source) { return waiter_ready(source); }

gboolean waiter_dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* w = reinterpret_cast<Waiter*>(source);
  if ((*w->shared)->outcome.load(std::memory_order_acquire) == static_cast<int>(Outcome::Value)) {
    // An exception must not unwind through the main loop's C frames.
    try {
      (*w->job)->deliver();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tarn-vault: a task's completion failed: %s\n", e.what());
    } catch (...) {
      std::fputs("tarn-vault: a task's completion failed\n", stderr);
    }
  }
  return G_SOURCE_REMOVE;
}

void waiter_finalize(GSource* source) {
  auto* w = reinterpret_cast<Waiter*>(source);
  delete w->job;  // the completion and its captures go with the last reference
  delete w->shared;
  w->job = nullptr;
  w->shared = nullptr;
  --tasks_running;
}

GSourceFuncs waiter_funcs = {waiter_prepare, waiter_check, waiter_dispatch, waiter_finalize, nullptr, nullptr};

// The thread that runs GTK's main loop is the program's first thread, the
// one that runs static initialisation.
const std::thread::id main_thread = std::this_thread::get_id();

bool on_main_thread() { return std::this_thread::get_id() == main_thread; }

void finish(const std::shared_ptr<Shared>& shared, Outcome outcome) {
  shared->outcome.store(static_cast<int>(outcome), std::memory_order_release);
  g_main_context_wakeup(shared->context);
  g_main_context_unref(std::exchange(shared->context, nullptr));
}

}  // namespace

bool start(std::shared_ptr<Job> job) {
  if (!on_main_thread()) {
    std::fputs("tarn-vault: a background task was started off the main thread and refused\n", stderr);
    return false;
  }
  GMainContext* context = g_main_context_ref_thread_default();
  auto shared = std::make_shared<Shared>();
  shared->context = g_main_context_ref(context);

  // The waiter exists before the worker, so a value never arrives unawaited.
  GSource* source = g_source_new(&waiter_funcs, sizeof(Waiter));
  auto* waiter = reinterpret_cast<Waiter*>(source);
  waiter->job = new std::shared_ptr<Job>(job);
  waiter->shared = new std::shared_ptr<Shared>(shared);
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  ++tasks_running;
  g_source_attach(source, context);
  g_source_unref(source);
  g_main_context_unref(context);

  try {
    std::thread([job = std::move(job), shared]() mutable {
      // A work function that throws ends only this thread: the waiter is told
      // the channel closed empty and drops the completion unrun, so the page
      // stays as its handler left it and the process carries on.
      Outcome outcome = Outcome::Closed;
      try {
        job->produce();
        outcome = Outcome::Value;
      } catch (...) {
      }
      // The job (and whatever the work captured) is released here, on the
      // worker; the completion half stays with the waiter.
      job.reset();
      finish(shared, outcome);
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "tarn-vault: could not start a background task: %s\n", e.what());
    finish(shared, Outcome::Closed);
  }
  return true;
}

}  // namespace detail

std::size_t running() { return detail::tasks_running; }

AdwToast* toast(AdwToastOverlay* overlay, std::string_view text) {
  if (!overlay) return nullptr;
  // A title is markup: bytes that are not UTF-8 (from a device or a server)
  // would make it unparsable, so they become U+FFFD first.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  gchar* escaped = g_markup_escape_text(valid, -1);
  g_free(valid);
  AdwToast* t = adw_toast_new(escaped);
  g_free(escaped);
  adw_toast_set_timeout(t, kToastSeconds);
  adw_toast_overlay_add_toast(overlay, t);
  return t;
}

}  // namespace tarn_vault::task
