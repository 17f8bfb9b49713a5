#pragma once
// GTK set-up for window tests, widget lookups and a PNG of a window. The
// tests run under xvfb-run with criticals fatal (tests/ui/README.md).
#include <adwaita.h>

#include <functional>
#include <string>

namespace tarn_test::ui {

// gtk_test_init and adw_init once per program, with animations and the
// caret blink off so that what a test waits for does not move.
inline void init_gtk() {
  static bool done = [] {
    static char arg0[] = "tarn-gui-test";
    static char* argv_storage[] = {arg0, nullptr};
    int argc = 1;
    char** argv = argv_storage;
    gtk_test_init(&argc, &argv, nullptr);
    adw_init();
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
    return true;
  }();
  (void)done;
}

// The first widget under `root` (itself included) for which `match` holds.
inline GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  if (root == nullptr) return nullptr;
  if (match(root)) return root;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_widget(child, match)) return found;
  }
  return nullptr;
}

// A mapped label showing exactly `text`.
inline GtkWidget* find_label(GtkWidget* root, const std::string& text) {
  return find_widget(root, [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && text == gtk_label_get_text(GTK_LABEL(w));
  });
}

// Writes what the window shows now as a PNG; false when nothing was drawn.
inline bool save_png(GtkWidget* window, const std::string& path) {
  GdkPaintable* paintable = gtk_widget_paintable_new(window);
  const int width = gtk_widget_get_width(window), height = gtk_widget_get_height(window);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool ok = false;
  if (node != nullptr) {
    graphene_rect_t bounds;
    gsk_render_node_get_bounds(node, &bounds);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    ok = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return ok;
}

}  // namespace tarn_test::ui
