/*
 * Turns the window into a PNG file, when the environment or a caller asks for it, and reports the
 * first painted frame on standard error. Both environment hooks wait for the window's realize
 * signal, because the frame clock they listen to is there only from then on, so they have to be
 * set up before the window is realized. For the screenshot, a timer and the after-paint handler
 * share one Shot record, and the capture runs from an idle callback once both have marked it.
 */
#include "ui/shell/capture.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/model/text.hpp"
#include "core/store/named_file.hpp"
#include "ui/base/gobject.hpp"

namespace tarn_vault::window {

namespace {

namespace store = tarn_core::store;

constexpr guint kScreenshotDelayMs = 800;

}  // namespace

// A loaded machine can take longer than the delay to map the window; then
// the frame decides.
void arm_screenshot(GtkWindow* window) {
  auto path = tarn_core::text::env_raw("TARN_SCREENSHOT");
  if (!path) return;
  // The delay and the first frame can come in either order. The taken flag is set before the
  // capture is queued, since after-paint goes on firing and would queue it again.
  struct Shot {
    gtk::Ref<GtkWindow> window;
    std::string path;
    bool delay_over = false;
    bool painted = false;
    bool taken = false;
  };
  auto shot = std::make_shared<Shot>(Shot{gtk::share(window), *path});
  // Called from after-paint alone: if the first frame comes after the delay, that frame triggers
  // the capture; if it came before, the timer has to ask for another one.
  auto take_when_ready = [](const std::shared_ptr<Shot>& s) {
    if (s->taken || !s->delay_over || !s->painted) return;
    s->taken = true;
    // Out of the paint cycle: the capture snapshots the window itself.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<std::shared_ptr<Shot>*>(data);
          GtkWindow* w = (*s)->window.get();
          // A value here is the error text. The window is closed whether or not the capture
          // worked.
          if (auto error = capture_window(w, (*s)->path))
            std::fprintf(stderr, "tarn-vault: screenshot failed: %s\n", error->c_str());
          else
            std::fprintf(stderr, "tarn-vault: wrote screenshot %s\n", (*s)->path.c_str());
          gtk_window_close(w);
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Shot>(s), [](gpointer data) { delete static_cast<std::shared_ptr<Shot>*>(data); });
  };
  gtk::connect(window, "realize", [shot, take_when_ready](GtkWidget* widget) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (clock == nullptr) return;
    gtk::connect(clock, "after-paint", [shot, take_when_ready](GdkFrameClock*) {
      shot->painted = true;
      take_when_ready(shot);
    });
  });
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kScreenshotDelayMs,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<std::shared_ptr<Shot>*>(data);
        (*s)->delay_over = true;
        // A window that painted long ago paints no new frame by itself.
        if ((*s)->painted) gtk_widget_queue_draw(GTK_WIDGET((*s)->window.get()));
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Shot>(shot), [](gpointer data) { delete static_cast<std::shared_ptr<Shot>*>(data); });
}

void trace_first_frame(GtkWindow* window) {
  if (!tarn_core::text::env_flag("TARN_TRACE_FIRST_FRAME")) return;
  gtk::connect(window, "realize", [](GtkWidget* widget) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (clock == nullptr) return;
    auto done = std::make_shared<bool>(false);
    // The signal fires for each frame, so the shared flag lets only the first one write the line.
    gtk::connect(clock, "after-paint", [done](GdkFrameClock*) {
      if (*done) return;
      *done = true;
      std::fputs("tarn-vault: first frame\n", stderr);
    });
  });
}

std::optional<std::string> capture_window(GtkWindow* window, const std::string& path) {
  // A widget that has no allocation yet reports 0, so each side is raised to at least 1 pixel.
  const int w = std::max(1, gtk_widget_get_width(GTK_WIDGET(window)));
  const int h = std::max(1, gtk_widget_get_height(GTK_WIDGET(window)));
  GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), w, h);
  // This consumes the snapshot, which needs no release of its own. The node is null when nothing
  // was drawn; otherwise it is owned here and has to be released on every way out.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  if (node == nullptr) return "empty render node";
  GtkNative* native = gtk_widget_get_native(GTK_WIDGET(window));
  if (native == nullptr || gtk_native_get_surface(native) == nullptr) {
    gsk_render_node_unref(node);
    return "no native surface";
  }
  GskRenderer* renderer = gtk_native_get_renderer(native);
  if (renderer == nullptr) {
    gsk_render_node_unref(node);
    return "no GSK renderer";
  }
  // With no viewport given, the texture covers the node's own bounds.
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
  gsk_render_node_unref(node);
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  gsize size = 0;
  // The pointer borrows from png, so the bytes are released only after the write has returned.
  const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
  // The path may come from the environment: the one writer of such files
  // refuses the wallet's own folders and never writes through a link.
  const auto written = store::write_named_file(store::kScreenshot, path, std::string_view(data, size));
  g_bytes_unref(png);
  if (written) return std::nullopt;
  if (written.error().kind() == tarn_core::error::Kind::Io) return "png write: Failed to save the texture as png";
  return written.error().text();
}

}  // namespace tarn_vault::window
