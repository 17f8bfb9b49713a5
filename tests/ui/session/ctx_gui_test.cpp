// The shell core in a real window: lock switches the page, toasts show
// markup-escaped text for their time one after another, a completion may
// outlive its window, and the theme loads without a parse error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/support/gtk_harness.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "ui/session/ctx.hpp"
#include "ui/app/fonts.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/paths.hpp"
#include "ui/base/task.hpp"

namespace {

namespace gtk = tarn_vault::gtk;
using tarn_test::ui::find_label;
using tarn_test::ui::iterate_until;
using tarn_vault::ctx::AppState;
using tarn_vault::ctx::Ctx;

// A window with the outer stack and a toast overlay, as the shell has.
struct Shell {
  // Builds the widgets from the inside out and returns once the window is on screen. GTK has to be
  // initialised before the first widget is made, and the context comes last because it takes the
  // finished widgets.
  explicit Shell(int width = 640, int height = 420) {
    tarn_test::ui::init_gtk();
    window = gtk::share(ADW_APPLICATION_WINDOW(adw_application_window_new(nullptr)));
    toasts = gtk::share(ADW_TOAST_OVERLAY(adw_toast_overlay_new()));
    stack = gtk::share(GTK_STACK(gtk_stack_new()));
    for (const char* page : {"welcome", "lock", "main"}) {
      gtk_stack_add_named(stack.get(), gtk_label_new(page), page);
    }
    gtk_stack_set_visible_child_name(stack.get(), "main");
    adw_toast_overlay_set_child(toasts.get(), GTK_WIDGET(stack.get()));
    adw_application_window_set_content(window.get(), GTK_WIDGET(toasts.get()));
    gtk_window_set_default_size(GTK_WINDOW(window.get()), width, height);
    gtk_window_present(GTK_WINDOW(window.get()));
    // Presenting only requests the window, so the main loop has to run until it is mapped. EXPECT
    // is used because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.get())); }));
    ctx.emplace(window, toasts, stack, state);
  }
  // GTK keeps its own reference to each toplevel window, so letting go of the Ref alone would
  // leave the window open into the next test.
  ~Shell() {
    if (window) gtk_window_destroy(GTK_WINDOW(window.get()));
  }
  GtkWidget* root() const { return GTK_WIDGET(window.get()); }

  gtk::Ref<AdwApplicationWindow> window;
  gtk::Ref<AdwToastOverlay> toasts;
  gtk::Ref<GtkStack> stack;
  // Shared with the context, so a test can set up state here and read back what the context did to
  // it.
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::optional<Ctx> ctx;  // made once the widgets exist
};

TEST(ShellGui, LockEndsTheSessionAndShowsTheLockPage) {
  Shell shell;
  tarn_vault::ctx::Unlocked row;
  row.address = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  shell.state->session = tarn_vault::ctx::Session{{row}, 0};
  // A nonzero balance, so that the later check for 0 shows the snapshot was cleared and not just
  // never filled.
  shell.state->snapshot.lamports = 5;
  shell.ctx->lock();
  EXPECT_STREQ(gtk_stack_get_visible_child_name(shell.stack.get()), "lock");
  EXPECT_FALSE(shell.state->session.has_value());
  EXPECT_EQ(shell.state->snapshot.lamports, 0u);
  EXPECT_EQ(shell.ctx->active_address(), std::nullopt);
}

TEST(ShellGui, ToastsShowEscapedTextForTheirTimeOneAfterAnother) {
  Shell shell;
  // Markup characters are shown as written (an unescaped "<" or "&" would be
  // a fatal warning here).
  const std::string first = "Sent 1 SOL to <Ann & Bob>";
  const std::string second = "Refresh failed: rpc: HTTP 500";
  // Both are queued before the loop runs, so they compete for the overlay. It shows one at a time,
  // and the second has to wait for the first to go.
  tarn_vault::task::toast(shell.toasts.get(), first);
  tarn_vault::task::toast(shell.toasts.get(), second);
  ASSERT_TRUE(iterate_until([&] { return find_label(shell.root(), first) != nullptr; }));
  // Timing starts when the loop first sees the label, on a clock that changes to the system time
  // cannot move.
  const auto shown = std::chrono::steady_clock::now();
  EXPECT_EQ(find_label(shell.root(), second), nullptr);

  ASSERT_TRUE(iterate_until([&] { return find_label(shell.root(), first) == nullptr; }));
  const auto gone = std::chrono::steady_clock::now();
  // Only the lower bound is checked to the millisecond. How late a toast may leave is limited by
  // iterate_until alone, which keeps a slow machine from failing the test.
  EXPECT_GE(gone - shown, std::chrono::milliseconds(3500));
  ASSERT_TRUE(iterate_until([&] { return find_label(shell.root(), second) != nullptr; }));
  ASSERT_TRUE(iterate_until([&] { return find_label(shell.root(), second) == nullptr; }));
}

TEST(ShellGui, AToastOfBytesThatAreNotTextStillShows) {
  Shell shell;
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, and each one is shown as a replacement
  // character of its own. The space after \xfe also ends the hex escape. The angle brackets check
  // that the repaired text is still escaped as markup.
  tarn_vault::task::toast(shell.toasts.get(), "device said \xff\xfe <no>");
  ASSERT_TRUE(iterate_until([&] { return find_label(shell.root(), "device said \uFFFD\uFFFD <no>") != nullptr; }));
}

// Covers a stack that has no child named "lock". GtkStack warns when asked for a name it does not
// have, so the page has to stay where it is while the session still ends.
TEST(ShellGui, LockInAWindowWithoutALockPageOnlyEndsTheSession) {
  tarn_test::ui::init_gtk();
  auto state = std::make_shared<AppState>();
  state->session = tarn_vault::ctx::Session{};
  auto stack = gtk::share(GTK_STACK(gtk_stack_new()));
  gtk_stack_add_named(stack.get(), gtk_label_new("signer"), "main");
  // The window and the toasts are null here, so lock() has to manage with the stack and the state
  // alone.
  Ctx(nullptr, nullptr, stack, state).lock();
  EXPECT_FALSE(state->session.has_value());
  EXPECT_STREQ(gtk_stack_get_visible_child_name(stack.get()), "main");
}

// The closure owns what it touches: a copy of the context and a Ref to the label. Both stay valid
// once the shell is gone, whereas a pointer into the shell would dangle.
TEST(ShellGui, ACompletionMayOutliveItsWindow) {
  auto shell = std::make_unique<Shell>();
  gtk::Ref<GtkLabel> status = gtk::share(GTK_LABEL(gtk_label_new("Working…")));
  gtk_stack_add_named(shell->stack.get(), GTK_WIDGET(status.get()), "status");
  std::promise<void> release;
  // A shared_future can be copied, which lets the worker's lambda be copied along with it; a plain
  // future could only be moved.
  auto go = release.get_future().share();
  bool completed = false;
  // The worker blocks until the test releases it, so the work cannot end before the window has
  // been destroyed.
  tarn_vault::task::spawn([go] { go.wait(); return std::string("Done"); },
                          [ctx = *shell->ctx, status, &completed](std::string text) {
                            // By now the label and the toast overlay belong to no window. Writing
                            // to them must still be harmless, and the label's text is read back at
                            // the end.
                            gtk_label_set_text(status.get(), text.c_str());
                            tarn_vault::task::toast(ctx.toasts.get(), text);
                            completed = true;
                          });
  // The order matters: the window is destroyed first and the worker released after. The other way
  // round, the work could end while the window still stood, and the case would not be tested.
  shell.reset();  // the window closes while the work runs
  release.set_value();
  // The completion is delivered through the main loop, so the loop has to be run for the flag to
  // change.
  ASSERT_TRUE(iterate_until([&] { return completed; }));
  EXPECT_STREQ(gtk_label_get_text(status.get()), "Done");
}

// A page in the theme's classes, as the dashboard and wallet list use them.
GtkWidget* themed_sample() {
  // Labels are centred by default; an xalign of 0 sets the text against the left edge. Several
  // classes can be given because some labels combine two, such as a chip and its colour.
  auto label = [](const char* text, std::vector<const char*> classes, float xalign = 0) {
    GtkWidget* l = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(l), xalign);
    for (const char* c : classes) gtk_widget_add_css_class(l, c);
    return l;
  };
  auto button = [](const char* text, const char* cls) {
    GtkWidget* b = gtk_button_new_with_label(text);
    gtk_widget_add_css_class(b, cls);
    return b;
  };
  // The box is returned without an owner, and the stack it is added to takes it over.
  GtkWidget* root = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* sidebar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(sidebar, "mb-sidebar");
  // The width is at least 220 pixels, while -1 leaves the height to the content.
  gtk_widget_set_size_request(sidebar, 220, -1);
  gtk_box_append(GTK_BOX(sidebar), label("TARN", {"mb-brand"}));
  gtk_box_append(GTK_BOX(sidebar), label("WALLET", {"mb-brand-sub"}));
  GtkWidget* nav = gtk_list_box_new();
  gtk_widget_add_css_class(nav, "mb-nav");
  gtk_widget_add_css_class(nav, "navigation-sidebar");
  // The element type is deduced from the first entry, which is why that one alone spells out
  // std::pair and the others can be plain braces.
  for (auto [icon, text] : {std::pair{"view-grid-symbolic", "Dashboard"}, {"network-workgroup-symbolic", "Wallets"},
                            {"mail-send-symbolic", "Send / Receive"}, {"emblem-synchronizing-symbolic", "Swap"}}) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_box_append(GTK_BOX(row), gtk_image_new_from_icon_name(icon));
    gtk_box_append(GTK_BOX(row), label(text, {"mb-nav-label"}));
    gtk_list_box_append(GTK_LIST_BOX(nav), row);
  }
  // Selecting a row makes the theme's style for the current page show in the sample. The list
  // wraps each appended box in a row of its own, so the row is fetched by index.
  gtk_list_box_select_row(GTK_LIST_BOX(nav), gtk_list_box_get_row_at_index(GTK_LIST_BOX(nav), 0));
  gtk_box_append(GTK_BOX(sidebar), label("WALLET", {"mb-nav-kicker"}));
  gtk_box_append(GTK_BOX(sidebar), nav);
  gtk_box_append(GTK_BOX(root), sidebar);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_add_css_class(content, "mb-content");
  // The sidebar keeps its width and the content takes whatever is left of the window.
  gtk_widget_set_hexpand(content, TRUE);
  gtk_box_append(GTK_BOX(content), label("Dashboard", {"mb-page-title"}));
  GtkWidget* hero = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 28);
  gtk_widget_add_css_class(hero, "mb-hero-card");
  // Found by name through the icon theme, so the bundled icon folder must be on the search path
  // before the sample is built, as the test below arranges.
  GtkWidget* mark = gtk_image_new_from_icon_name("app.tarnwallet.Vault");
  gtk_image_set_pixel_size(GTK_IMAGE(mark), 96);
  gtk_widget_add_css_class(mark, "mb-hero-mark");
  gtk_box_append(GTK_BOX(hero), mark);
  GtkWidget* figures = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_append(GTK_BOX(figures), label("PORTFOLIO VALUE", {"mb-hero-kicker"}));
  gtk_box_append(GTK_BOX(figures), label("$1,234.56", {"mb-hero-value"}));
  gtk_box_append(GTK_BOX(figures), label("8.25 SOL · 9xQe…VFin", {"mb-hero-sub"}));
  GtkWidget* chips = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_append(GTK_BOX(chips), label("Mainnet", {"mb-chip"}));
  gtk_box_append(GTK_BOX(chips), label("Devnet", {"mb-chip", "mb-chip-teal"}));
  gtk_box_append(GTK_BOX(chips), label("▲ 2.50%  24h", {"mb-hero-change", "mb-up"}));
  gtk_box_append(GTK_BOX(chips), label("▼ -1.10%  24h", {"mb-hero-change", "mb-down"}));
  gtk_box_append(GTK_BOX(figures), chips);
  gtk_box_append(GTK_BOX(hero), figures);
  gtk_box_append(GTK_BOX(content), hero);

  GtkWidget* metrics = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  // The three cards get equal widths whatever the length of their figures.
  gtk_box_set_homogeneous(GTK_BOX(metrics), TRUE);
  for (auto [title, value] : {std::pair{"SOL BALANCE", "8.25 SOL"}, {"TOKENS", "$412.10"}, {"MARKET 24H", "0.00%  24h"}}) {
    GtkWidget* quiet = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_add_css_class(quiet, "mb-quiet");
    gtk_box_append(GTK_BOX(quiet), label(title, {"mb-group-title"}));
    gtk_box_append(GTK_BOX(quiet), label(value, {"mb-stat-value"}));
    gtk_box_append(GTK_BOX(metrics), quiet);
  }
  gtk_box_append(GTK_BOX(content), metrics);

  gtk_box_append(GTK_BOX(content), label("Wallets", {"mb-section-title"}));
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_add_css_class(card, "mb-card");
  GtkWidget* who = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  // The name and address take the spare width, which pushes the two buttons to the right end of
  // the card.
  gtk_widget_set_hexpand(who, TRUE);
  gtk_box_append(GTK_BOX(who), label("Main", {"mb-heading"}));
  gtk_box_append(GTK_BOX(who), label("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin", {"mb-mono", "mb-muted"}));
  gtk_box_append(GTK_BOX(card), who);
  gtk_box_append(GTK_BOX(card), button("Use", "mb-ghost"));
  gtk_box_append(GTK_BOX(card), button("Copy", "mb-ghost"));
  gtk_box_append(GTK_BOX(content), card);
  GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_append(GTK_BOX(actions), button("Review send", "mb-primary"));
  gtk_box_append(GTK_BOX(actions), label("confirmed · slot 1024 · rent", {"mb-teal"}));
  gtk_box_append(GTK_BOX(content), actions);
  gtk_box_append(GTK_BOX(root), content);
  return root;
}

TEST(ShellGui, TheThemeLoadsCleanlyFromTheDataFolder) {
  tarn_test::ui::init_gtk();
  tarn_vault::fonts::register_bundled_fonts();
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
  const auto css = tarn_vault::paths::css_path();
  // A missing stylesheet stops the test here with its path, before the parser has anything to say
  // about it.
  ASSERT_TRUE(std::filesystem::is_regular_file(css)) << css;
  GtkCssProvider* provider = gtk_css_provider_new();
  std::vector<std::string> errors;
  // Connected before loading, because the provider parses during the load call and reports each
  // error at that moment. A handler added afterwards would hear of none.
  gtk::connect(provider, "parsing-error", [&errors](GtkCssProvider*, GtkCssSection* section, const GError* error) {
    // The string is newly allocated and belongs to the caller, hence the g_free once it has been
    // copied into the list.
    gchar* where = gtk_css_section_to_string(section);
    errors.push_back(std::string(where) + ": " + error->message);
    g_free(where);
  });
  gtk_css_provider_load_from_path(provider, css.c_str());
  // The message is evaluated only when the check fails, and then the list has at least one entry,
  // so front() is valid.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // The provider applies to the whole display and not to one window. It is therefore removed at
  // the end, or it would style windows that later tests open in the same process.
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                 (tarn_vault::paths::data_dir() / "icons").c_str());
  EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(gdk_display_get_default()), "app.tarnwallet.Vault"));

  Shell shell(1000, 640);
  gtk_widget_add_css_class(shell.root(), "mb-window");
  // Added after the stylesheet and the icons are in place, then made the visible child, since a
  // stack shows one child at a time.
  gtk_stack_add_named(shell.stack.get(), themed_sample(), "sample");
  gtk_stack_set_visible_child_name(shell.stack.get(), "sample");
  tarn_vault::task::toast(shell.toasts.get(), "Address copied");
  ASSERT_TRUE(iterate_until([&] { return find_label(shell.root(), "Address copied") != nullptr; }));
  // The picture is taken only when the variable names an output file. An ordinary run ends with
  // the toast check and writes nothing.
  if (const char* out = std::getenv("TARN_SCREENSHOT")) {
    GtkWidget* sample = gtk_stack_get_child_by_name(shell.stack.get(), "sample");
    // Switching the stack's child does not lay it out at once. Until the sample is mapped and has
    // a width there would be nothing of it to capture.
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(sample) && gtk_widget_get_width(sample) > 0; }));
    tarn_test::ui::drain();
    EXPECT_TRUE(tarn_test::ui::save_png(shell.root(), out));
  }
  gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider));
  // Gives up the reference from gtk_css_provider_new; the display held its own until the removal
  // above.
  g_object_unref(provider);
}

}  // namespace
