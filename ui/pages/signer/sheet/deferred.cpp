#include "ui/pages/signer/sheet/deferred.hpp"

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

}  // namespace tarn_vault::pages::signer
