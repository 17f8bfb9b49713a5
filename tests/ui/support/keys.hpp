#pragma once
// Keys pressed as a person presses them: through the X server (XTest, by
// xdotool) into the window that has the input focus, so that the window's
// own key handling decides, as it does on a desktop. Needs Xvfb and xdotool.
#include <gtk/gtk.h>

#include <string>

#include "tests/support/support.hpp"
#include "tests/ui/support/main_loop.hpp"

// From <gdk/x11/gdkx.h>, which brings Xlib's macros (None, Success, …) into
// every file that includes it.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace tarn_test::ui {

// Gives `window` the input focus and presses `key` ("Escape", "Return",
// "Tab", "shift+Tab"). Empty on success, else what went wrong. The key
// arrives through the main loop: wait for what it should do.
inline std::string press_key(GtkWindow* window, const std::string& key) {
  // The surface exists once the window is shown; wait for it to be on screen.
  if (!iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); })) return "the window is not shown";
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || std::string(G_OBJECT_TYPE_NAME(surface)).rfind("GdkX11", 0) != 0) return "not an X11 window";
  const std::string xid = std::to_string(gdk_x11_surface_get_xid(surface));
  // What GTK asked of the server so far (the map, the size) is sent first.
  gdk_display_flush(gdk_display_get_default());
  // Asked again until GTK sees the window active through its own events:
  // "--sync" would wait without end on a loaded server that never reports it.
  for (int asked = 0;; ++asked) {
    auto focused = run_process({"xdotool", "windowfocus", xid});
    if (focused.status != 0) return "xdotool windowfocus: " + focused.err;
    if (iterate_until([&] { return gtk_window_is_active(window) != FALSE; }, std::chrono::seconds(3))) break;
    if (asked == 20) return "the window never became active";
  }
  auto pressed = run_process({"xdotool", "key", "--clearmodifiers", key});
  if (pressed.status != 0) return "xdotool key: " + pressed.err;
  return {};
}

}  // namespace tarn_test::ui
