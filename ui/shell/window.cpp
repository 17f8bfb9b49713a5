#include "ui/shell/window.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/model/i18n.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"
#include "core/store/store.hpp"
#include "ui/pages/assets.hpp"
#include "ui/pages/dashboard.hpp"
#include "ui/pages/lock.hpp"
#include "ui/pages/staking/staking.hpp"
#include "ui/pages/swap/swap.hpp"
#include "ui/pages/settings/settings.hpp"
#include "ui/pages/tools/desk.hpp"
#include "ui/pages/tools/terminal.hpp"
#include "ui/pages/wallets.hpp"
#include "ui/pages/welcome.hpp"
#include "ui/pages/send/send.hpp"
#include "ui/pages/tools/tools.hpp"
#include "ui/pages/signer/signer.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/qr.hpp"
#include "ui/shell/capture.hpp"
#include "ui/shell/keys.hpp"
#include "ui/shell/refresh.hpp"
#include "ui/shell/tell_ends.hpp"
#include "ui/base/shown_cluster.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::window {

namespace sv = tarn_core::signer_vars;
namespace {

using tarn_core::i18n::tr;
namespace store = tarn_core::store;

constexpr int kShellWidth = 1280;
constexpr int kShellHeight = 820;
constexpr double kSidebarFraction = 0.2;
constexpr int kSidebarMin = 232;
constexpr int kSidebarMax = 280;
// The pages' least width: narrower than this beside the sidebar, the
// sidebar folds, so a page never gets less than a small window's width.
constexpr int kPageLeast = 560;
constexpr const char* kCtxKey = "tarn-ctx";
constexpr const char* kShellKey = "tarn-shell";
constexpr const char* kShowingKey = "tarn-showing-cluster";
constexpr const char* kChoicesKey = "tarn-cluster-choices";

// The settings' names of the selector's entries, as show_cluster listed them.
const std::vector<std::string>& shown_choices(GtkDropDown* selector) {
  static const std::vector<std::string> none;
  const auto* choices = static_cast<const std::vector<std::string>*>(g_object_get_data(G_OBJECT(selector), kChoicesKey));
  return choices ? *choices : none;
}

void attach_context(GtkWindow* window, const ctx::Ctx& ctx) {
  g_object_set_data_full(G_OBJECT(window), kCtxKey, new ctx::Ctx(ctx),
                         [](gpointer data) { delete static_cast<ctx::Ctx*>(data); });
  // The context holds the window; letting go of it on destroy ends that cycle.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     g_object_set_data(G_OBJECT(w), kCtxKey, nullptr);
                   }), nullptr);
}

void attach_shell(GtkWindow* window, const ctx::ShellWidgets& shell) {
  g_object_set_data_full(G_OBJECT(window), kShellKey, new ctx::ShellWidgets(shell),
                         [](gpointer data) { delete static_cast<ctx::ShellWidgets*>(data); });
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     g_object_set_data(G_OBJECT(w), kShellKey, nullptr);
                   }), nullptr);
}

GtkWindow* new_window(GtkApplication* app, const char* title) {
  GtkWidget* window = adw_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_icon_name(GTK_WINDOW(window), app::kAppId);
  gtk_widget_add_css_class(window, "mb-window");
  return GTK_WINDOW(window);
}

void add_lock_action(GtkApplication* app, std::function<void()> on_lock) {
  GSimpleAction* action = g_simple_action_new("lock", nullptr);
  gtk::connect(action, "activate", [on_lock = std::move(on_lock)](GSimpleAction*, GVariant*) { on_lock(); });
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
}

GtkWindow* build_signer(GtkApplication* app) {
  // The one reading of the request: the title, the sheet and the run share it.
  const pages::signer::SignerRequest request = pages::signer::read_request();
  const std::string title = signer_title(request);
  GtkWindow* window = new_window(app, title.c_str());
  gtk_widget_add_css_class(GTK_WIDGET(window), "mb-signer");
  gtk_window_set_decorated(window, TRUE);
  pages::signer::size_window(window, request.sheet);
  auto state = std::make_shared<ctx::AppState>(ctx::load_app_state());

  GtkWidget* toasts = adw_toast_overlay_new();
  GtkWidget* stack = gtk_stack_new();
  ctx::Ctx ctx(gtk::share(ADW_APPLICATION_WINDOW(window)), gtk::share(ADW_TOAST_OVERLAY(toasts)),
               gtk::share(GTK_STACK(stack)), state);
  attach_context(window, ctx);
  gtk_window_set_title(window, title.c_str());
  gtk_stack_add_named(GTK_STACK(stack), pages::signer::build(ctx, request), "main");
  gtk_stack_set_visible_child_name(GTK_STACK(stack), "main");
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toasts), stack);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), toasts);
  trace_first_frame(window);
  arm_screenshot(window);
  gtk_window_present(window);
  add_lock_action(app, [weak = gtk::share(window)] { gtk_window_close(weak.get()); });
  return window;
}

// A wallets file that cannot be read must not be mistaken for an empty
// store: the next save would replace the user's wallets with nothing. The
// window only says which file and why, and offers nothing that could save.
GtkWindow* build_store_error(GtkApplication* app, const std::filesystem::path& path,
                             const tarn_core::Error& error) {
  GtkWindow* window = new_window(app, "TARN Wallet");
  gtk_window_set_default_size(window, kShellWidth, kShellHeight);
  GtkWidget* page = adw_status_page_new();
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(page), "dialog-error-symbolic");
  adw_status_page_set_title(ADW_STATUS_PAGE(page), tr("The wallets file cannot be read"));
  const std::string description = path.string() + "\n" + error.text() + "\n\n" +
                                   tr("Nothing was changed. Repair or move the file, then start TARN Wallet again.");
  gchar* escaped = g_markup_escape_text(description.c_str(), -1);
  adw_status_page_set_description(ADW_STATUS_PAGE(page), escaped);
  g_free(escaped);
  gtk_widget_add_css_class(page, "mb-content");

  GtkWidget* stack = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(stack), page, "store-error");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), adw_header_bar_new());
  gtk_widget_set_vexpand(stack, TRUE);
  gtk_box_append(GTK_BOX(box), stack);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), box);
  trace_first_frame(window);
  arm_screenshot(window);
  return window;
}

GtkWidget* nav_row_child(const NavPage& page) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_top(box, 6);
  gtk_widget_set_margin_bottom(box, 6);
  gtk_widget_set_margin_end(box, 8);
  // The row is named by its title; the icon beside it is decoration.
  GtkWidget* icon = GTK_WIDGET(g_object_new(GTK_TYPE_IMAGE, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION,
                                            "icon-name", std::string(page.icon).c_str(), nullptr));
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
  GtkWidget* label = gtk_label_new(std::string(tr(page.title)).c_str());
  gtk_widget_add_css_class(label, "mb-nav-label");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_box_append(GTK_BOX(box), icon);
  gtk_box_append(GTK_BOX(box), label);
  return box;
}

constexpr const char* kSectionKey = "tarn-nav-section";

GtkWidget* sidebar_list() {
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
  gtk_widget_add_css_class(list, "mb-nav");
  gtk_widget_add_css_class(list, "navigation-sidebar");
  field::name(list, tr("Pages"));
  for (const auto& section : nav_sections()) {
    bool first = true;
    for (const auto& page : section.pages) {
      GtkWidget* row = gtk_list_box_row_new();
      gtk_widget_set_name(row, std::string(page.id).c_str());
      gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), nav_row_child(page));
      field::name(row, std::string(tr(page.title)));
      if (std::exchange(first, false))
        g_object_set_data_full(G_OBJECT(row), kSectionKey, g_strdup(std::string(tr(section.title)).c_str()), g_free);
      gtk_list_box_append(GTK_LIST_BOX(list), row);
    }
  }
  // A section's title is a heading above its first row, not a row of its
  // own: nothing a screen reader lists as a dimmed choice.
  gtk_list_box_set_header_func(
      GTK_LIST_BOX(list),
      [](GtkListBoxRow* row, GtkListBoxRow*, gpointer) {
        const char* title = static_cast<const char*>(g_object_get_data(G_OBJECT(row), kSectionKey));
        if (title == nullptr || gtk_list_box_row_get_header(row) != nullptr) return;
        GtkWidget* kicker = GTK_WIDGET(
            g_object_new(GTK_TYPE_LABEL, "label", title, "accessible-role", GTK_ACCESSIBLE_ROLE_HEADING, nullptr));
        gtk_widget_add_css_class(kicker, "mb-nav-kicker");
        gtk_label_set_xalign(GTK_LABEL(kicker), 0);
        gtk_list_box_row_set_header(row, kicker);
      },
      nullptr, nullptr);
  // The list box puts a header after all its rows among its children, which
  // is where a screen reader would meet it: each goes before its row.
  for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), i); ++i) {
    GtkWidget* header = gtk_list_box_row_get_header(row);
    if (header != nullptr && gtk_widget_get_parent(header) == list)
      gtk_widget_insert_before(header, list, GTK_WIDGET(row));
  }
  return list;
}

// The first widget of `type` under `root`, outermost first; null for none.
GtkWidget* first_of_type(GtkWidget* root, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = first_of_type(c, type)) return found;
  }
  return nullptr;
}

// The list a drop-down opens is read by its entries' words, not as rows
// without a name: each row is named by the text it shows, and the list and
// the pane it scrolls in by the drop-down's name.
void name_list_entries(GtkDropDown* drop_down, const std::string& name) {
  GtkWidget* popover = first_of_type(GTK_WIDGET(drop_down), GTK_TYPE_POPOVER);
  if (popover == nullptr) return;
  for (GType type : {GTK_TYPE_SCROLLED_WINDOW, GTK_TYPE_LIST_VIEW}) {
    if (GtkWidget* part = first_of_type(popover, type)) field::name(part, name);
  }
  // After the drop-down's own binding has put the entry's text in its label.
  gtk::connect(
      gtk_drop_down_get_factory(drop_down), "bind",
      [](GtkSignalListItemFactory*, GtkListItem* item) {
        GtkWidget* child = gtk_list_item_get_child(item);
        GtkWidget* row = child ? gtk_widget_get_parent(child) : nullptr;
        // The drop-down's button shows the chosen entry through the same binding.
        if (row == nullptr || gtk_widget_get_ancestor(row, GTK_TYPE_POPOVER) == nullptr) return;
        if (GtkWidget* label = first_of_type(child, GTK_TYPE_LABEL))
          field::name(row, gtk_label_get_text(GTK_LABEL(label)));
      },
      G_CONNECT_AFTER);
}

GtkWidget* cluster_selector(const ctx::Ctx& ctx) {
  GtkWidget* selector = gtk_drop_down_new(nullptr, nullptr);
  show_cluster(GTK_DROP_DOWN(selector), ctx.state->settings.cluster);
  // Named without a tooltip: the button shows the cluster's name, which a
  // tooltip would cover.
  field::name(selector, tr("Solana cluster"));
  name_list_entries(GTK_DROP_DOWN(selector), tr("Solana cluster"));
  // Connected after the selection is set, so building fires nothing.
  gtk::connect(selector, "notify::selected", [ctx](GtkDropDown* dd, GParamSpec*) {
    // Showing a cluster (a new list, then its entry) is no choice of the user's.
    if (g_object_get_data(G_OBJECT(dd), kShowingKey) != nullptr) return;
    const std::string name = cluster_at(shown_choices(dd), gtk_drop_down_get_selected(dd));
    // Showing the current cluster again (the model being rebuilt) is no switch.
    if (name == ctx.state->settings.cluster) return;
    ctx.state->settings.cluster = name;
    const bool unlocked = ctx.state->session.has_value();
    (void)ctx.persist();
    // The list loses "Custom" once another cluster is chosen; rebuilt after
    // this handler, since the drop-down is still in its selection change.
    if (name != "Custom") {
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer data) -> gboolean {
            auto* dropdown = static_cast<GtkDropDown*>(data);
            const auto& choices = shown_choices(dropdown);
            const guint index = gtk_drop_down_get_selected(dropdown);
            const std::string name = cluster_at(choices, index);
            if (choices.size() > 3 && index != GTK_INVALID_LIST_POSITION && name != "Custom") show_cluster(dropdown, name);
            return G_SOURCE_REMOVE;
          },
          g_object_ref(dd), g_object_unref);
    }
    if (unlocked) ctx.refresh();
    task::toast(ctx.toasts.get(), std::string(tr("Cluster: ")) + paint::shown_cluster(name));
  });
  return selector;
}

GtkWidget* menu_button() {
  GMenu* menu = g_menu_new();
  g_menu_append(menu, tr("Lock vault"), "app.lock");
  g_menu_append(menu, tr("About TARN Wallet"), "app.about");
  g_menu_append(menu, tr("Quit"), "app.quit");
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu));
  g_object_unref(menu);
  // Named last: setting the icon or the menu ties GTK's description again.
  field::name_with_tip(button, tr("Main menu"));
  // The menu scrolls in a pane of its own, read by the menu's name.
  GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(button));
  if (GtkWidget* pane = popover ? first_of_type(GTK_WIDGET(popover), GTK_TYPE_SCROLLED_WINDOW) : nullptr)
    field::name(pane, tr("Main menu"));
  return button;
}

// Whether one of this window's own dialogs is on screen.
bool own_dialog_shown(GtkWindow* window) {
  bool shown = false;
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops) && !shown; ++i) {
    auto* top = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
    shown = top != window && gtk_window_get_transient_for(top) == window && gtk_widget_get_visible(GTK_WIDGET(top));
    g_object_unref(top);
  }
  return shown;
}

// A signer window (another process) may have sent from the active wallet
// meanwhile: coming back to this window from elsewhere shows the chain as it
// is now. Focus that only went to this window's own dialogs is no reason.
void refresh_on_return(GtkWindow* window, const ctx::Ctx& ctx) {
  auto was_elsewhere = std::make_shared<bool>(false);
  gtk::connect(window, "notify::is-active", [ctx, was_elsewhere](GtkWindow* w, GParamSpec*) {
    if (!gtk_window_is_active(w)) {
      *was_elsewhere = !own_dialog_shown(w);
      return;
    }
    if (!std::exchange(*was_elsewhere, false)) return;
    if (ctx.state->session && refresh::running_count() == 0) ctx.refresh();
  });
}

GtkWindow* build_shell(GtkApplication* app, const std::optional<std::filesystem::path>& sol_image) {
  // The one loader, so the first save merges against what was loaded.
  std::optional<tarn_core::Error> unreadable;
  auto state = std::make_shared<ctx::AppState>(ctx::load_app_state(&unreadable));
  if (unreadable) return build_store_error(app, store::wallets_path(), *unreadable);
  state->settings.cluster = cluster_override(state->settings.cluster, tarn_core::text::env_raw("TARN_CLUSTER"));

  GtkWindow* window = new_window(app, "TARN Wallet");
  gtk_window_set_default_size(window, kShellWidth, kShellHeight);

  GtkWidget* toasts = adw_toast_overlay_new();
  GtkWidget* outer = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(outer), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  ctx::Ctx ctx(gtk::share(ADW_APPLICATION_WINDOW(window)), gtk::share(ADW_TOAST_OVERLAY(toasts)),
               gtk::share(GTK_STACK(outer)), state);
  attach_context(window, ctx);

  GtkWidget* welcome = pages::welcome::build(ctx);
  GtkWidget* lock = pages::lock::build(ctx);

  GtkWidget* content = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(content), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_widget_set_hexpand(content, TRUE);
  gtk_widget_set_vexpand(content, TRUE);

  ctx::ShellWidgets shell;
  shell.sol_image = sol_image;
  GtkWidget* dashboard = pages::dashboard::build(ctx, GTK_STACK(content), shell);
  gtk_stack_add_named(GTK_STACK(content), dashboard, "dashboard");

  shell.receive_label = gtk::share(GTK_LABEL(gtk_label_new("")));
  field::hide_when_empty(shell.receive_label.get());
  shell.qr_address = std::make_shared<std::string>();
  GtkWidget* qr_area = qr::drawing_area(shell.qr_address);
  gtk_widget_set_hexpand(qr_area, FALSE);
  gtk_widget_set_vexpand(qr_area, FALSE);
  gtk_widget_set_halign(qr_area, GTK_ALIGN_START);
  gtk_widget_set_valign(qr_area, GTK_ALIGN_START);
  gtk_widget_add_css_class(qr_area, "mb-card");
  shell.qr_area = gtk::share(GTK_DRAWING_AREA(qr_area));
  shell.wallets_list = gtk::share(GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 10)));
  GtkWidget* selector = cluster_selector(ctx);
  shell.cluster_selector = gtk::share(GTK_DROP_DOWN(selector));

  struct Placed {
    const char* id;
    GtkWidget* page;
  } placed[] = {
      {"wallets", pages::wallets::build(ctx, shell.wallets_list.get())},
      {"activity", pages::assets::page(tr("HISTORY"), tr("Activity"), GTK_WIDGET(shell.activity_list.get()))},
      {"assets", pages::assets::page(tr("ASSETS"), tr("Tokens"), GTK_WIDGET(shell.assets_list.get()))},
      {"send", pages::send::build(ctx, shell.receive_label.get(), shell.qr_area.get())},
      {"swap", pages::swap::build(ctx)},
      {"staking", pages::staking::build(ctx)},
      {"addressbook", pages::tools::address_book(ctx)},
      {"explorer", pages::tools::explorer(ctx)},
      {"terminal", pages::tools::terminal(ctx)},
      {"desk", pages::tools::desk(ctx)},
      {"settings", pages::settings::build(ctx, shell.cluster_selector.get(),
                                          [selector = shell.cluster_selector](std::string_view cluster) {
                                            show_cluster(selector.get(), cluster);
                                          })},
  };
  for (const auto& p : placed) gtk_stack_add_named(GTK_STACK(content), p.page, p.id);
  // Each page scrolls in a pane named after it, not in a nameless one.
  for (GtkWidget* page = gtk_widget_get_first_child(content); page; page = gtk_widget_get_next_sibling(page)) {
    const char* id = gtk_stack_page_get_name(gtk_stack_get_page(GTK_STACK(content), page));
    const auto title = id ? nav_label(id) : std::nullopt;
    GtkWidget* pane = first_of_type(page, GTK_TYPE_SCROLLED_WINDOW);
    if (title && pane) field::name(pane, *title);
  }
  gtk_stack_set_visible_child_name(GTK_STACK(content), "dashboard");
  ctx::install(ctx, shell);
  tell_ends::install(ctx);
  attach_shell(window, shell);

  // The page's name, the first heading a screen reader meets on it.
  GtkWidget* title = field::heading(tr("Dashboard"), "mb-heading", 1);
  GtkWidget* header = adw_header_bar_new();
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), title);

  GtkWidget* list = sidebar_list();
  GtkWidget* flap = adw_flap_new();
  // Side by side while the sidebar and the page both fit at their least
  // widths; narrower, the sidebar folds over the page and comes out with the
  // toggle.
  adw_flap_set_fold_policy(ADW_FLAP(flap), ADW_FLAP_FOLD_POLICY_AUTO);
  adw_flap_set_locked(ADW_FLAP(flap), FALSE);
  adw_flap_set_reveal_flap(ADW_FLAP(flap), TRUE);

  GtkWidget* sidebar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(sidebar, "mb-sidebar");
  gtk_widget_set_size_request(sidebar, std::clamp(static_cast<int>(kShellWidth * kSidebarFraction), kSidebarMin,
                                                  kSidebarMax), -1);
  GtkWidget* brand = gtk_label_new("TARN");
  gtk_widget_add_css_class(brand, "mb-brand");
  gtk_label_set_xalign(GTK_LABEL(brand), 0);
  GtkWidget* brand_sub = gtk_label_new("WALLET");
  gtk_widget_add_css_class(brand_sub, "mb-brand-sub");
  gtk_label_set_xalign(GTK_LABEL(brand_sub), 0);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
  field::name(scroller, tr("Sidebar"));
  gtk_box_append(GTK_BOX(sidebar), brand);
  gtk_box_append(GTK_BOX(sidebar), brand_sub);
  gtk_box_append(GTK_BOX(sidebar), scroller);
  adw_flap_set_flap(ADW_FLAP(flap), sidebar);
  gtk_widget_set_size_request(content, kPageLeast, -1);
  adw_flap_set_content(ADW_FLAP(flap), content);
  // The sidebar keeps a fifth of the window, within its limits.
  gtk::connect(window, "notify::default-width", [sidebar](GtkWindow* w, GParamSpec*) {
    int width = 0;
    int height = 0;  // GTK 4.8 writes both sizes: never pass null
    gtk_window_get_default_size(w, &width, &height);
    gtk_widget_set_size_request(
        sidebar, std::clamp(static_cast<int>(width * kSidebarFraction), kSidebarMin, kSidebarMax), -1);
  });

  GtkWidget* toggle = gtk_toggle_button_new();
  gtk_button_set_icon_name(GTK_BUTTON(toggle), "sidebar-show-right-symbolic");
  field::name_with_tip(toggle, tr("Toggle sidebar"));
  // The button and the sidebar show the same state, whoever changes it.
  g_object_bind_property(flap, "reveal-flap", toggle, "active",
                         static_cast<GBindingFlags>(G_BINDING_SYNC_CREATE | G_BINDING_BIDIRECTIONAL));
  adw_header_bar_pack_start(ADW_HEADER_BAR(header), toggle);
  adw_header_bar_pack_end(ADW_HEADER_BAR(header), selector);
  adw_header_bar_pack_end(ADW_HEADER_BAR(header), menu_button());

  GtkWidget* main_page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(main_page), header);
  gtk_widget_set_vexpand(flap, TRUE);
  gtk_box_append(GTK_BOX(main_page), flap);
  page_keys(main_page, GTK_STACK(content));
  focus_on_return(GTK_STACK(outer), GTK_STACK(content));

  gtk_stack_add_named(GTK_STACK(outer), welcome, "welcome");
  gtk_stack_add_named(GTK_STACK(outer), lock, "lock");
  gtk_stack_add_named(GTK_STACK(outer), main_page, "main");
  gtk_stack_set_visible_child_name(GTK_STACK(outer), state->store.wallets.empty() ? "welcome" : "lock");
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toasts), outer);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), toasts);

  // Only Enter or a click opens a page. Focus moving onto a row selects it
  // in GTK; the selection goes back to the page on show, so the highlight
  // always names the page and the focus ring where the keyboard is.
  gtk::connect(list, "row-activated", [content, flap](GtkListBox*, GtkListBoxRow* row) {
    const char* name = gtk_widget_get_name(GTK_WIDGET(row));
    if (gtk_stack_get_child_by_name(GTK_STACK(content), name) == nullptr) return;
    // A folded sidebar covers the page just chosen: it goes away.
    if (adw_flap_get_folded(ADW_FLAP(flap))) adw_flap_set_reveal_flap(ADW_FLAP(flap), FALSE);
    gtk_stack_set_visible_child_name(GTK_STACK(content), name);
  });
  gtk::connect(list, "row-selected", [content](GtkListBox* box, GtkListBoxRow* row) {
    const char* shown = gtk_stack_get_visible_child_name(GTK_STACK(content));
    if (shown != nullptr && (row == nullptr || g_strcmp0(gtk_widget_get_name(GTK_WIDGET(row)), shown) != 0))
      select_nav_row(box, shown);
  });
  gtk::connect(content, "notify::visible-child", [list, title](GtkStack* stack, GParamSpec*) {
    const char* name = gtk_stack_get_visible_child_name(stack);
    if (name == nullptr) return;
    select_nav_row(GTK_LIST_BOX(list), name);
    if (auto label = nav_label(name)) gtk_label_set_text(GTK_LABEL(title), label->c_str());
  });
  one_tab_stop(list, scroller);
  select_nav_row(GTK_LIST_BOX(list), "dashboard");

  add_lock_action(app, [ctx] {
    refresh::forget_in_flight();
    ctx.lock();
  });
  lock_keys_everywhere(window, app);
  refresh_on_return(window, ctx);
  tell_ends::settle_at_start(ctx);
  trace_first_frame(window);
  arm_screenshot(window);
  return window;
}

}  // namespace

const ctx::Ctx* context_of(GtkWindow* window) {
  return static_cast<const ctx::Ctx*>(g_object_get_data(G_OBJECT(window), kCtxKey));
}

const ctx::ShellWidgets* shell_of(GtkWindow* window) {
  return static_cast<const ctx::ShellWidgets*>(g_object_get_data(G_OBJECT(window), kShellKey));
}

void select_nav_row(GtkListBox* list, std::string_view id) {
  for (int i = 0;; ++i) {
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(list, i);
    if (row == nullptr) return;
    const char* name = gtk_widget_get_name(GTK_WIDGET(row));
    if (name != nullptr && id == name) {
      gtk_list_box_select_row(list, row);
      return;
    }
  }
}

void show_cluster(GtkDropDown* selector, std::string_view cluster) {
  auto* choices = new std::vector<std::string>(cluster_choices(cluster));
  std::vector<std::string> shown;
  for (const auto& c : *choices) shown.push_back(paint::shown_cluster(c));
  std::vector<const char*> strings;
  for (const auto& c : shown) strings.push_back(c.c_str());
  strings.push_back(nullptr);
  GtkStringList* model = gtk_string_list_new(strings.data());
  // The entries are translated; the settings keep the names they stand for.
  g_object_set_data_full(G_OBJECT(selector), kChoicesKey, choices,
                         [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
  g_object_set_data(G_OBJECT(selector), kShowingKey, GINT_TO_POINTER(1));
  gtk_drop_down_set_model(selector, G_LIST_MODEL(model));
  g_object_unref(model);
  gtk_drop_down_set_selected(selector, static_cast<guint>(cluster_index(cluster)));
  g_object_set_data(G_OBJECT(selector), kShowingKey, nullptr);
}

GtkWindow* build(GtkApplication* app, const std::optional<std::filesystem::path>& sol_image) {
  return signer_mode() ? build_signer(app) : build_shell(app, sol_image);
}

}  // namespace tarn_vault::window
