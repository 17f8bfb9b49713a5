#pragma once
// A click as a person makes it with the mouse: the X server's pointer moved
// over the widget and its button pressed and released (XTest, by xdotool), so
// that the widget's own gestures, focus-on-click included, take it as they do
// on a desktop. Needs Xvfb and xdotool; windows sit at the screen's corner.
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "tests/support/support.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/main_loop.hpp"

namespace tarn_test::ui {

// Clicks the first mouse button at the middle of `widget`. Empty on success,
// else what went wrong. The click arrives through the main loop: wait for
// what it should do.
inline std::string click_with_pointer(GtkWidget* widget) {
  if (!iterate_until([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0; }))
    return "the widget is not shown";
  GtkNative* native = gtk_widget_get_native(widget);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  if (surface == nullptr || std::string(G_OBJECT_TYPE_NAME(surface)).rfind("GdkX11", 0) != 0) return "not an X11 window";
  // Widget coordinates, then the surface's: the window's own frame (its
  // shadow) lies between the two.
  const graphene_point_t middle = GRAPHENE_POINT_INIT(gtk_widget_get_width(widget) / 2.0f,
                                                      gtk_widget_get_height(widget) / 2.0f);
  graphene_point_t in_native;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &middle, &in_native)) return "no position in the window";
  double frame_x = 0, frame_y = 0;
  gtk_native_get_surface_transform(native, &frame_x, &frame_y);
  const long x = std::lround(in_native.x + frame_x);
  const long y = std::lround(in_native.y + frame_y);
  const std::string xid = std::to_string(gdk_x11_surface_get_xid(surface));
  gdk_display_flush(gdk_display_get_default());
  auto clicked = run_process({"xdotool", "mousemove", "--sync", "--window", xid, std::to_string(x), std::to_string(y),
                              "click", "1"});
  if (clicked.status != 0) return "xdotool click: " + clicked.err;
  return {};
}

}  // namespace tarn_test::ui
