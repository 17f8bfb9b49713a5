/*
 * Runs the wallet as one libadwaita application: run() creates it, connects the startup and
 * activate handlers, then hands control to GLib until the application ends. Startup comes once,
 * before the first activate, and prepares what windows draw on: the dark scheme, fonts, style
 * sheet and icon path, then the app-wide actions and their keys. Activate presents a window that
 * already exists or builds one. The action handlers get the application as a plain pointer, and
 * run() keeps its own reference until the main loop has returned.
 */
#include "ui/app/app.hpp"

#include <adwaita.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"
#include "ui/app/fonts.hpp"
#include "ui/base/paths.hpp"
#include "ui/shell/window.hpp"
#include "ui/shell/window_model.hpp"

namespace tarn_vault::app {

namespace sv = tarn_core::signer_vars;
namespace {

constexpr const char* kVersion = "1.9.0";
constexpr const char* kMakerName = "TARN Wallet developers";
constexpr const char* kMakerSite = "https://tarnwallet.app";

// A missing style sheet is not fatal: it is reported on stderr and the provider is added empty, so
// the program goes on with the stock look. The error_code overload keeps exists() from throwing,
// so a path that can't be examined counts as missing.
void load_theme(GdkDisplay* display) {
  const std::filesystem::path css = paths::css_path();
  GtkCssProvider* provider = gtk_css_provider_new();
  std::error_code ec;
  if (std::filesystem::exists(css, ec)) {
    gtk_css_provider_load_from_path(provider, css.c_str());
  } else {
    std::fprintf(stderr, "tarn-vault: theme CSS missing at %s (set TARN_DATA_DIR)\n", css.c_str());
  }
  // Application priority puts these rules above the GTK theme but below the user's own gtk.css.
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display holds its own reference to the provider by now.
  g_object_unref(provider);
}

void on_startup(GApplication* application, gpointer) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
  } else {
    // Registered before the font name is set, so a bundled face can be found once GTK looks that
    // name up.
    fonts::register_bundled_fonts();
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-font-name", "Adwaita Sans 12", nullptr);
    adw_style_manager_set_color_scheme(adw_style_manager_get_for_display(display), ADW_COLOR_SCHEME_FORCE_DARK);
    load_theme(display);
    const std::filesystem::path icons = paths::data_dir() / "icons";
    // The path is appended, so directories already on the search path are looked through first.
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), icons.c_str());
  }
  auto* app = GTK_APPLICATION(application);
  install_actions(app);
  install_accels(app);
}

void on_activate(GApplication* application, gpointer) {
  auto* app = GTK_APPLICATION(application);
  // In the default mode a second launch sends its activation to the running process, which lands
  // here and raises the most recently focused window. The list belongs to GTK and must not be
  // freed.
  if (GList* windows = gtk_application_get_windows(app)) {
    gtk_window_present(GTK_WINDOW(windows->data));
    return;
  }
  gtk_window_present(window::build(app, paths::coin_asset("solana.png")));
}

// A null parameter type makes an action that takes no argument. The map keeps its own reference to
// the action, while app goes to the handler without one.
void add_action(GtkApplication* app, const char* name, const GVariantType* parameter, GCallback handler) {
  GSimpleAction* action = g_simple_action_new(name, parameter);
  g_signal_connect(action, "activate", handler, app);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
}

}  // namespace

bool env_flag(const char* name) { return tarn_core::text::env_flag(name); }

void install_actions(GtkApplication* app) {
  add_action(app, "quit", nullptr, G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
               // Ends the main loop without asking the windows to close, so their close-request
               // handlers don't run.
               g_application_quit(G_APPLICATION(data));
             }));
  add_action(app, "about", nullptr, G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
               show_about(GTK_APPLICATION(data));
             }));
  add_action(app, "open-solscan", G_VARIANT_TYPE_STRING,
             G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer) {
               if (parameter == nullptr) return;
               auto url = solscan_tx_url(g_variant_get_string(parameter, nullptr));
               // When no link could be made from the given string, the action does nothing.
               if (!url) return;
               g_app_info_launch_default_for_uri(url->c_str(), nullptr, nullptr);
             }));
}

// Keys are tied to actions by name, so they can be set whether or not the action exists yet. Each
// array must end in nullptr.
void install_accels(GtkApplication* app) {
  const char* quit[] = {"<primary>q", nullptr};
  const char* about[] = {"F1", nullptr};
  const char* lock[] = {"<primary>l", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quit);
  gtk_application_set_accels_for_action(app, "app.about", about);
  gtk_application_set_accels_for_action(app, "app.lock", lock);
}

void show_about(GtkApplication* app) {
  GtkWidget* about = adw_about_window_new();
  auto* w = ADW_ABOUT_WINDOW(about);
  adw_about_window_set_application_name(w, "TARN Wallet");
  // The icon is looked up in the icon theme by the application id, so its file must carry that
  // name.
  adw_about_window_set_application_icon(w, kAppId);
  adw_about_window_set_developer_name(w, kMakerName);
  adw_about_window_set_version(w, kVersion);
  adw_about_window_set_website(w, kMakerSite);
  adw_about_window_set_issue_url(w, kMakerSite);
  adw_about_window_set_comments(w,
                                "TARN Wallet — self-custody Solana vault for Linux, plus the net-worth desk.\n"
                                "GTK4 + libadwaita. Native vault on this machine.");
  adw_about_window_set_license_type(w, GTK_LICENSE_GPL_3_0_ONLY);
  adw_about_window_set_copyright(w, "© 2026 TARN Wallet developers");
  adw_about_window_add_legal_section(w, "JSON for Modern C++", "Copyright © 2013-2022 Niels Lohmann",
                                     GTK_LICENSE_MIT_X11, nullptr);
  // The prefix is joined to the text at compile time, so the macro must be a string literal.
  adw_about_window_add_legal_section(
      w, "Third-party notices",
      "The licences of the libraries TARN Wallet is built from are collected in "
      TARN_INSTALL_PREFIX "/share/doc/tarn-wallet/THIRD-PARTY-NOTICES",
      GTK_LICENSE_UNKNOWN, nullptr);
  adw_about_window_add_legal_section(
      w, "Adwaita Sans",
      "Copyright © The GNOME Project and The Inter Project Authors. Licensed under the SIL Open Font License 1.1.",
      GTK_LICENSE_UNKNOWN, nullptr);
  adw_about_window_add_legal_section(
      w, "Inter", "Copyright © 2016 The Inter Project Authors. Licensed under the SIL Open Font License 1.1.",
      GTK_LICENSE_UNKNOWN, nullptr);
  // With no active window the dialog stands alone and is not modal.
  if (GtkWindow* parent = gtk_application_get_active_window(app)) {
    gtk_window_set_transient_for(GTK_WINDOW(about), parent);
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
  }
  // This puts the dialog among the application's windows, so it keeps the program running while
  // open, even after the other windows close.
  gtk_window_set_application(GTK_WINDOW(about), app);
  gtk_window_present(GTK_WINDOW(about));
}

int run(int argc, char** argv) {
  // A signer window must open beside a running wallet, so signer modes are not unique.
  const bool signer = pages::signer::signer_mode();
  AdwApplication* app = adw_application_new(kAppId, signer ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  // Blocks until the last window closes or quit is called. When another instance already owns the
  // id, it returns soon after passing the activation on, without emitting startup here.
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}

}  // namespace tarn_vault::app
