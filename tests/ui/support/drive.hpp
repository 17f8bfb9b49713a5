#pragma once
// Driving the wallet window as a person would: finding widgets by what they
// show, typing, clicking, reading toasts and the windows on screen. Every
// wait iterates the main context until a condition holds.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/support/home.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "ui/app/fonts.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/paths.hpp"
#include "ui/base/task.hpp"
#include "ui/shell/capture.hpp"
#include "ui/shell/window.hpp"

namespace tarn_test::ui {

// The program's own look (fonts, dark scheme, style sheet, icons), as its
// start-up sets it, so that screenshots show what a user sees.
inline void use_app_theme() {
  GdkDisplay* display = gdk_display_get_default();
  tarn_vault::fonts::register_bundled_fonts();
  g_object_set(gtk_settings_get_default(), "gtk-font-name", "Adwaita Sans 12", nullptr);
  adw_style_manager_set_color_scheme(adw_style_manager_get_for_display(display), ADW_COLOR_SCHEME_FORCE_DARK);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_path(provider, tarn_vault::paths::css_path().c_str());
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  const auto icons = tarn_vault::paths::data_dir() / "icons";
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), icons.c_str());
}

// GTK and libadwaita up, with animations off so a page switch never shows
// two pages at once, and the caret still: GTK 4.8 warns when a blink comes
// due on a field whose text a refusal just selected, on a loaded machine.
inline void start_gtk() {
  gtk_init();
  adw_init();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
}

// A registered application and the wallet window on it, presented.
inline void open_wallet_window(tarn_vault::gtk::Ref<GtkApplication>& app, tarn_vault::gtk::Ref<GtkWindow>& window) {
  app = tarn_vault::gtk::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
  ASSERT_TRUE(g_application_register(G_APPLICATION(app.get()), nullptr, nullptr));
  window = tarn_vault::gtk::share(tarn_vault::window::build(app.get(), tarn_vault::paths::coin_asset("solana.png")));
  ASSERT_TRUE(window);
  gtk_window_present(window.get());
}

// The wallet window destroyed and what it left for the main loop handled.
// The window's look-ups still running end first: one that ended after the
// next case changed the home would write into that case's files.
inline void close_wallet_window(tarn_vault::gtk::Ref<GtkWindow>& window) {
  if (window) gtk_window_destroy(window.get());
  window.reset();
  EXPECT_TRUE(iterate_until([] { return tarn_vault::task::running() == 0; }))
      << tarn_vault::task::running() << " background tasks still run after the window closed";
  iterate_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10));
}

// A capture of the window as TARN_TEST_SHOTS/<name>.png, when that folder is set.
inline void save_shot(GtkWindow* window, const std::string& name) {
  const char* dir = std::getenv("TARN_TEST_SHOTS");
  if (!dir || !*dir) return;
  iterate_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
  const auto path = std::filesystem::path(dir) / (name + ".png");
  ASSERT_TRUE(iterate_until([&] { return !tarn_vault::window::capture_window(window, path.string()); }));
}

inline GtkWidget* find(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  if (root == nullptr) return nullptr;
  if (match(root)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* hit = find(c, match)) return hit;
  return nullptr;
}

inline std::vector<std::string> texts(GtkWidget* root) {
  std::vector<std::string> out;
  find(root, [&out](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    return false;
  });
  return out;
}

inline GtkWidget* button_labelled(GtkWidget* root, const std::string& label) {
  return find(root, [&](GtkWidget* w) {
    if (GTK_IS_CHECK_BUTTON(w)) {
      const char* l = gtk_check_button_get_label(GTK_CHECK_BUTTON(w));
      return l && label == l;
    }
    return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) && label == gtk_button_get_label(GTK_BUTTON(w));
  });
}

inline GtkWidget* entry_with_placeholder(GtkWidget* root, const std::string& placeholder) {
  return find(root, [&](GtkWidget* w) {
    if (!GTK_IS_ENTRY(w) && !GTK_IS_PASSWORD_ENTRY(w)) return false;
    gchar* text = nullptr;
    g_object_get(w, "placeholder-text", &text, nullptr);
    const bool same = text && placeholder == text;
    g_free(text);
    return same;
  });
}

inline void click(GtkWidget* button) {
  ASSERT_TRUE(button);
  ASSERT_TRUE(gtk_widget_is_sensitive(button));
  if (GTK_IS_CHECK_BUTTON(button)) {
    gtk_check_button_set_active(GTK_CHECK_BUTTON(button), !gtk_check_button_get_active(GTK_CHECK_BUTTON(button)));
    return;
  }
  g_signal_emit_by_name(button, "clicked");
}

inline void type(GtkWidget* entry, const std::string& text) {
  ASSERT_TRUE(entry);
  gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
}

inline std::string view_text(GtkTextView* view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer, &a, &b);
  gchar* t = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
  std::string s = t;
  g_free(t);
  return s;
}

// The toplevel window with this title, or null.
inline GtkWindow* window_titled(const std::string& title) {
  GtkWindow* hit = nullptr;
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops) && !hit; ++i) {
    auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
    const char* t = gtk_window_get_title(w);
    if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w))) hit = w;
    g_object_unref(w);
  }
  return hit;
}

inline bool is_toast(GtkWidget* w) { return std::string(G_OBJECT_TYPE_NAME(w)) == "AdwToastWidget"; }

// The toast on show now, dismissed so that the next one comes up; empty when
// none came within the bound.
inline std::string take_toast(AdwToastOverlay* overlay) {
  std::string text;
  iterate_until([&] {
    GtkWidget* toast = find(GTK_WIDGET(overlay), is_toast);
    if (!toast) return false;
    const auto all = texts(toast);
    if (all.empty()) return false;
    text = all.front();
    // The close button is the one showing an icon.
    GtkWidget* close = find(toast, [](GtkWidget* w) {
      return GTK_IS_BUTTON(w) && GTK_IS_IMAGE(gtk_button_get_child(GTK_BUTTON(w)));
    });
    if (close) g_signal_emit_by_name(close, "clicked");
    return true;
  });
  iterate_until([&] {
    return !find(GTK_WIDGET(overlay), [&](GtkWidget* w) { return is_toast(w) && !texts(w).empty() && texts(w).front() == text; });
  });
  return text;
}

// Every toast shown until none is left.
inline bool no_toast(AdwToastOverlay* overlay) { return find(GTK_WIDGET(overlay), is_toast) == nullptr; }

// What a screen reader reads at `field`: the sentences of the labels it is
// described by while it is marked invalid; empty for a field that is not.
inline std::string said_at(GtkWidget* field) {
  if (!gtk_test_accessible_has_state(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_STATE_INVALID)) return "";
  char* wrong =
      gtk_test_accessible_check_state(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_STATE_INVALID, GTK_ACCESSIBLE_INVALID_TRUE);
  const bool invalid = wrong == nullptr;
  g_free(wrong);
  if (!invalid) return "";
  // GTK's test API prints the related widgets by address ("GtkLabel<0x…>").
  char* printed =
      gtk_test_accessible_check_relation(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, nullptr);
  const std::string targets = printed ? printed : "";
  g_free(printed);
  std::string out;
  find(GTK_WIDGET(gtk_widget_get_root(field)), [&](GtkWidget* w) {
    char address[32];
    std::snprintf(address, sizeof address, "<%p>", static_cast<void*>(w));
    if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w) && targets.find(address) != std::string::npos)
      out += gtk_label_get_text(GTK_LABEL(w));
    return false;
  });
  return out;
}

}  // namespace tarn_test::ui
