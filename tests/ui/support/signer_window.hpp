#pragma once
// The signer window in tests: the context over a fresh window, the theme,
// the main loop driven until a condition holds, widget lookups, screenshots,
// and the fixture of the sheet tests.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/support.hpp"
#include "tests/ui/support/home.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "ui/app/fonts.hpp"
#include "ui/base/paths.hpp"
#include "ui/pages/signer/runs/end_books.hpp"
#include "ui/pages/signer/signer.hpp"
#include "ui/session/ctx.hpp"

namespace signer_gui {


// gtk_test_init and adw_init, the theme and the fonts; once per program.
void init(int* argc, char*** argv);

// A window with a toast overlay, an empty stack and the state of the files
// under the current HOME.
struct Window {
  Window();
  ~Window();
  tarn_vault::ctx::Ctx ctx;
  // Shows the content in the window and waits until it is laid out.
  void show(GtkWidget* content);
  bool closed() const;
};

// Iterates the main context until the condition holds or the bound passes.
bool wait_for(const std::function<bool()>& condition, int max_seconds = 20);

GtkWidget* find(GtkWidget* root, const std::function<bool(GtkWidget*)>& match);
std::vector<GtkWidget*> find_all(GtkWidget* root, const std::function<bool(GtkWidget*)>& match);
GtkWidget* button_labelled(GtkWidget* root, const std::string& label);
GtkWidget* label_starting(GtkWidget* root, const std::string& prefix);
GtkWidget* of_type(GtkWidget* root, GType type);
std::string label_text(GtkWidget* label);
// What a screen reader is given of the window: the text of every label it
// can reach (shown and mapped, with every ancestor shown), in tree order.
std::vector<std::string> accessible_texts(GtkWidget* root);

// The texts of the labels `w` relates to by `relation` (its caption, the
// line that describes it), found among the widgets of w's window by the
// addresses GTK's test API prints for them.
std::string related_text(GtkWidget* w, GtkAccessibleRelation relation);

// The clipboard's text, read through the main loop.
std::string clipboard_text();

// Asks the window for a frame and waits until it is laid out and painted:
// what was changed before is then measured and drawn.
bool wait_for_paint(GtkWidget* window);

// Writes the window to build/test/screenshots/<name>.png; returns the path.
std::string screenshot(GtkWidget* window, const std::string& name);

// A signer-sheet test: GTK once per program, and each test's sheet built in
// a fresh window for the request variables it sets.
class SheetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start(); }
  // GTK, the theme and the fonts; once per program.
  static void start();
  // A home for the whole suite, for suites that make their wallets once (a
  // phrase wallet takes seconds under the sanitizers); it ends with the suite.
  static void open_suite_home() { suite_home = std::make_unique<tarn_test::ui::TestHome>(); }
  static void TearDownTestSuite() { suite_home.reset(); }
  // A home of this test's own, in place of the suite's.
  void open_test_home() { test_home.emplace(); }

  void TearDown() override {
    window.reset();
    // Newest first, so a variable set twice gets back its first value.
    while (!env.empty()) env.pop_back();
    test_home.reset();
  }

  // Sets a variable until the test ends.
  void set(const std::string& name, const std::string& value) {
    env.push_back(std::make_unique<tarn_test::ScopedEnv>(name, value));
  }
  // The sheet for these variables (and those set before) in a fresh window.
  GtkWidget* open(const std::map<std::string, std::string>& vars = {});
  GtkWidget* root() const { return GTK_WIDGET(window->ctx.window.get()); }
  std::string shot(const std::string& name) { return screenshot(root(), name); }
  // The sheet's status line, where a run says how it went.
  static std::string status_text(GtkWidget* sheet);

  static inline std::unique_ptr<tarn_test::ui::TestHome> suite_home;
  std::optional<tarn_test::ui::TestHome> test_home;
  std::vector<std::unique_ptr<tarn_test::ScopedEnv>> env;
  std::unique_ptr<Window> window;
};


// Definitions.


namespace detail {

inline constexpr int kWidth = 440;
inline constexpr int kHeight = 760;

inline void collect(GtkWidget* w, const std::function<bool(GtkWidget*)>& match, std::vector<GtkWidget*>& out) {
  if (match(w)) out.push_back(w);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr; c = gtk_widget_get_next_sibling(c)) {
    detail::collect(c, match, out);
  }
}

}  // namespace detail

inline void init(int* argc, char*** argv) {
  // No animations or blinking caret in screenshots.
  static tarn_test::TempDir settings;
  std::filesystem::create_directories(settings / "gtk-4.0");
  std::ofstream(settings / "gtk-4.0/settings.ini") << "[Settings]\ngtk-enable-animations=false\ngtk-cursor-blink=false\ngtk-font-name=Adwaita Sans 12\n";
  tarn_test::set_env("XDG_CONFIG_HOME", settings.path().string());
  tarn_vault::fonts::register_bundled_fonts();
  gtk_test_init(argc, argv, nullptr);
  adw_init();
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_path(css, tarn_vault::paths::css_path().c_str());
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  GtkIconTheme* icons = gtk_icon_theme_get_for_display(gdk_display_get_default());
  gtk_icon_theme_add_search_path(icons, (tarn_vault::paths::data_dir() / "icons").c_str());
}

namespace detail {

inline tarn_vault::ctx::Ctx make_ctx() {
  // GTK owns a new toplevel (transfer none): take a reference of our own.
  auto window = tarn_vault::gtk::share(ADW_APPLICATION_WINDOW(g_object_new(ADW_TYPE_APPLICATION_WINDOW, nullptr)));
  auto toasts = tarn_vault::gtk::adopt(ADW_TOAST_OVERLAY(adw_toast_overlay_new()));
  auto stack = tarn_vault::gtk::adopt(GTK_STACK(gtk_stack_new()));
  auto state = std::make_shared<tarn_vault::ctx::AppState>(tarn_vault::ctx::load_app_state());
  gtk_window_set_default_size(GTK_WINDOW(window.get()), detail::kWidth, detail::kHeight);
  adw_application_window_set_content(window.get(), GTK_WIDGET(toasts.get()));
  return tarn_vault::ctx::Ctx(window, toasts, stack, state);
}

}  // namespace detail

inline Window::Window() : ctx(detail::make_ctx()) {}

inline Window::~Window() {
  if (!closed()) gtk_window_destroy(GTK_WINDOW(ctx.window.get()));
  wait_for([] { return !g_main_context_pending(nullptr); }, 5);
}

inline bool Window::closed() const { return !gtk_widget_get_visible(GTK_WIDGET(ctx.window.get())); }

inline void Window::show(GtkWidget* content) {
  adw_toast_overlay_set_child(ctx.toasts.get(), content);
  gtk_window_present(GTK_WINDOW(ctx.window.get()));
  GtkWidget* w = GTK_WIDGET(ctx.window.get());
  wait_for([w] { return gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0; });
  // Let pending idle work (focus, first layout) run.
  wait_for([] { return !g_main_context_pending(nullptr); }, 5);
}

inline bool wait_for(const std::function<bool()>& condition, int max_seconds) {
  return tarn_test::ui::iterate_until(condition, std::chrono::seconds(max_seconds));
}

inline GtkWidget* find(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  auto all = find_all(root, match);
  return all.empty() ? nullptr : all.front();
}

inline std::vector<GtkWidget*> find_all(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  std::vector<GtkWidget*> out;
  detail::collect(root, match, out);
  return out;
}

inline GtkWidget* button_labelled(GtkWidget* root, const std::string& label) {
  return find(root, [&](GtkWidget* w) {
    if (!GTK_IS_BUTTON(w)) return false;
    const char* l = gtk_button_get_label(GTK_BUTTON(w));
    return l != nullptr && label == l;
  });
}

inline GtkWidget* label_starting(GtkWidget* root, const std::string& prefix) {
  return find(root, [&](GtkWidget* w) { return GTK_IS_LABEL(w) && label_text(w).rfind(prefix, 0) == 0; });
}

inline GtkWidget* of_type(GtkWidget* root, GType type) {
  return find(root, [&](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); });
}

inline std::string label_text(GtkWidget* label) {
  const char* t = gtk_label_get_text(GTK_LABEL(label));
  return t ? t : "";
}

inline std::vector<std::string> accessible_texts(GtkWidget* root) {
  std::vector<std::string> out;
  for (GtkWidget* w : find_all(root, [](GtkWidget* w) {
         return GTK_IS_LABEL(w) && gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(w)) == GTK_ACCESSIBLE_ROLE_LABEL &&
                gtk_widget_is_visible(w) && gtk_widget_get_mapped(w);
       })) {
    std::string text = label_text(w);
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

inline std::string related_text(GtkWidget* w, GtkAccessibleRelation relation) {
  char* printed = gtk_test_accessible_check_relation(GTK_ACCESSIBLE(w), relation, nullptr);
  const std::string targets = printed ? printed : "";
  g_free(printed);
  std::string out;
  for (GtkWidget* label : find_all(GTK_WIDGET(gtk_widget_get_root(w)), [](GtkWidget* c) { return GTK_IS_LABEL(c); })) {
    char address[32];
    std::snprintf(address, sizeof address, "<%p>", static_cast<void*>(label));
    if (targets.find(address) != std::string::npos) out += label_text(label);
  }
  return out;
}

inline std::string clipboard_text() {
  struct Read {
    bool done = false;
    std::string text;
  } read;
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  gdk_clipboard_read_text_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Read*>(data);
        char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        r->text = text ? text : "";
        g_free(text);
        r->done = true;
      },
      &read);
  wait_for([&] { return read.done; }, 10);
  return read.text;
}

inline bool wait_for_paint(GtkWidget* window) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (clock == nullptr) return false;
  bool painted = false;
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
  gtk_widget_queue_draw(window);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  wait_for([&] { return painted; }, 5);
  g_signal_handler_disconnect(clock, id);
  return painted;
}

inline std::string screenshot(GtkWidget* window, const std::string& name) {
  auto dir = tarn_test::binary_dir() / "screenshots";
  std::filesystem::create_directories(dir);
  std::string path = (dir / (name + ".png")).string();
  // Paint the current state first.
  wait_for_paint(window);
  GdkPaintable* paintable = gtk_widget_paintable_new(window);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(window), gtk_widget_get_height(window));
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node != nullptr) {
    graphene_rect_t bounds;
    gsk_render_node_get_bounds(node, &bounds);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  } else {
    ADD_FAILURE() << "nothing to paint for " << name;
  }
  g_object_unref(paintable);
  return path;
}

inline void SheetTest::start() {
  static bool once = [] {
    static int argc = 1;
    static char arg0[] = "signer-gui-test";
    static char* args[] = {arg0, nullptr};
    static char** argv = args;
    init(&argc, &argv);
    // As the program does before its first window: every note's end keeps its books.
    tarn_vault::pages::signer::install_end_hook();
    return true;
  }();
  (void)once;
}

inline GtkWidget* SheetTest::open(const std::map<std::string, std::string>& vars) {
  for (const auto& [name, value] : vars) set(name, value);
  window = std::make_unique<Window>();
  GtkWidget* sheet = tarn_vault::pages::signer::build(window->ctx, tarn_vault::pages::signer::read_request());
  window->show(sheet);
  return sheet;
}

inline std::string SheetTest::status_text(GtkWidget* sheet) {
  return label_text(
      find(sheet, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-signer-secure"); }));
}

}  // namespace signer_gui
