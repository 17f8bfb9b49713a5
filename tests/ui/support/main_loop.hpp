#pragma once
// Waiting on the GLib main loop in tests: iterate the default main context
// until a condition holds, with a generous upper bound that only a broken
// program reaches. Nothing here sleeps for a fixed time.
#include <glib.h>

#include <chrono>
#include <functional>

namespace tarn_test::ui {

inline constexpr std::chrono::seconds kWaitBound{60};

// True when `done` held before the bound passed. Runs every ready source
// (task completions, widget updates) while it waits.
inline bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds bound = kWaitBound) {
  bool expired = false;
  // The bound's own source wakes the loop even when nothing else would.
  guint timer = g_timeout_add(static_cast<guint>(bound.count()), [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

// Runs whatever is ready now without blocking.
inline void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace tarn_test::ui
