#include "ui/pages/signer/sheet/deferred.hpp"

#include <algorithm>
#include <string>

#include "core/model/bytes.hpp"

namespace tarn_vault::pages::signer {

namespace {

gboolean grab_focus_once(gpointer data) {
  gtk_widget_grab_focus(GTK_WIDGET(data));
  return G_SOURCE_REMOVE;
}

struct FocusPair {
  GtkEntry* entry;
  GtkWidget* other;
};

void free_focus_pair(gpointer data) {
  auto* pair = static_cast<FocusPair*>(data);
  g_object_unref(pair->entry);
  g_object_unref(pair->other);
  delete pair;
}

gboolean focus_first_empty_once(gpointer data) {
  auto* pair = static_cast<FocusPair*>(data);
  const char* text = gtk_editable_get_text(GTK_EDITABLE(pair->entry));
  gtk_widget_grab_focus(text == nullptr || *text == '\0' ? GTK_WIDGET(pair->entry) : pair->other);
  return G_SOURCE_REMOVE;
}

// A few frames are enough for a layout; the bound keeps a widget that never
// fits from holding the frame clock.
constexpr int kFollowFrames = 60;
constexpr int kSettledFrames = 3;

struct Follow {
  int frames = 0;
  int settled = 0;
};

gboolean follow_into_view(GtkWidget* widget, GdkFrameClock*, gpointer data) {
  auto* follow = static_cast<Follow*>(data);
  GtkWidget* scroller = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
  if (scroller == nullptr || ++follow->frames > kFollowFrames) return G_SOURCE_REMOVE;
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, scroller, &bounds)) return G_SOURCE_CONTINUE;
  const double page = gtk_adjustment_get_page_size(adjustment);
  const double below = bounds.origin.y + bounds.size.height - page;
  const double shift = std::min(below, static_cast<double>(bounds.origin.y));
  if (shift > 0.5) {
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + shift);
    follow->settled = 0;
  } else if (++follow->settled >= kSettledFrames) {
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean wipe_clipboard_once(gpointer) {
  copy_text("");
  return G_SOURCE_REMOVE;
}

gboolean close_once(gpointer data) {
  // The window may have been closed another way in the meantime.
  if (gtk_widget_get_visible(GTK_WIDGET(data))) gtk_window_close(GTK_WINDOW(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

void copy_text(std::string_view text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  std::string copy(text);
  gdk_clipboard_set_text(gdk_display_get_clipboard(display), copy.c_str());
  // The clipboard keeps its own copy; ours may hold a key.
  tarn_core::bytes::wipe(copy);
}

void schedule_focus(GtkWidget* widget) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, grab_focus_once, g_object_ref(widget), g_object_unref);
}

void schedule_focus_first_empty(GtkEntry* entry, GtkWidget* other) {
  auto* pair = new FocusPair{GTK_ENTRY(g_object_ref(entry)), GTK_WIDGET(g_object_ref(other))};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, focus_first_empty_once, pair, free_focus_pair);
}

void schedule_clipboard_wipe(unsigned seconds) {
  g_timeout_add_seconds(seconds, wipe_clipboard_once, nullptr);
}

void schedule_close(GtkWindow* window, unsigned milliseconds) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, close_once, g_object_ref(window), g_object_unref);
}

void schedule_close_seconds(GtkWindow* window, unsigned seconds) {
  g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, close_once, g_object_ref(window), g_object_unref);
}

void bring_into_view(GtkWidget* widget) {
  gtk_widget_add_tick_callback(widget, follow_into_view, new Follow, [](gpointer data) { delete static_cast<Follow*>(data); });
}

}  // namespace tarn_vault::pages::signer
