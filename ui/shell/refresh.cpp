// The shell's part in a refresh: fetching, painting, the wallet list.
#include "ui/shell/refresh.hpp"

#include <functional>
#include <string>
#include <utility>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/text.hpp"
#include "core/net/rpc_snapshot.hpp"
#include "core/store/wallet_ops.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/holdings.hpp"
#include "ui/widgets/reflow.hpp"
#include "ui/shell/paint_model.hpp"
#include "ui/shell/refresh_gate.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::refresh {

namespace {

// Main thread only, like the context; one wallet window per process.
Gate& gate() {
  static Gate g;
  return g;
}

std::uint64_t dropped = 0;
unsigned running = 0;

// The toast of the last failed refresh while it may still be on show or
// waiting its turn; dropped once it is no longer true.
gtk::Ref<AdwToast>& failure_toast() {
  static gtk::Ref<AdwToast> toast;
  return toast;
}

}  // namespace

void drop_failure_toast() {
  gtk::Ref<AdwToast> toast = std::move(failure_toast());
  failure_toast().reset();
  if (toast) adw_toast_dismiss(toast.get());
}

void forget_in_flight() {
  gate().invalidate();
  drop_failure_toast();
}

std::uint64_t dropped_count() { return dropped; }

unsigned running_count() { return running; }

}  // namespace tarn_vault::refresh

namespace tarn_vault::ctx {

using tarn_core::i18n::tr;

namespace {

void clear(GtkBox* box) {
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(box))) gtk_box_remove(box, child);
}

GtkWidget* label(const std::string& text, std::initializer_list<const char*> classes) {
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  for (const char* c : classes) gtk_widget_add_css_class(l, c);
  return l;
}

// Runs `work` from the main loop once the handler on the stack has returned.
void after_handler(std::function<void()> work) {
  using Work = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

constexpr const char* kRecordKey = "tarn-wallet-id";
constexpr const char* kCopyKey = "tarn-wallet-copy";

void focus_copy_button(GtkWidget* list, const std::string& id) {
  for (GtkWidget* card = gtk_widget_get_first_child(list); card; card = gtk_widget_get_next_sibling(card)) {
    const auto* card_id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(card), kRecordKey));
    if (card_id == nullptr || *card_id != id) continue;
    if (auto* copy = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(card), kCopyKey))) {
      gtk_widget_grab_focus(copy);
    }
    return;
  }
}

void set_class(GtkWidget* widget, const char* css_class, bool on) {
  if (on) gtk_widget_add_css_class(widget, css_class);
  else gtk_widget_remove_css_class(widget, css_class);
}

// The width of the legend's note, in characters.
constexpr int kLegendNoteChars = 14;

void paint_legend(GtkBox* legend, const paint::DashboardView& view) {
  clear(legend);
  if (view.legend.empty()) {
    // As wide in any language: the hero's row puts the chart beside the
    // figures only while the widths the parts ask for fit, and a longer
    // line here sent it under them at 1280 pixels.
    GtkWidget* none = label(tr("Allocation appears when coins have prices"), {"mb-muted"});
    gtk_label_set_wrap(GTK_LABEL(none), TRUE);
    gtk_label_set_width_chars(GTK_LABEL(none), kLegendNoteChars);
    gtk_label_set_max_width_chars(GTK_LABEL(none), kLegendNoteChars);
    gtk_box_append(legend, none);
    return;
  }
  for (const auto& row : view.legend) {
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* dot = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(dot), row.markup.c_str());
    gtk_accessible_update_state(GTK_ACCESSIBLE(dot), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);  // a colour, no word
    GtkWidget* text = label(row.text, {"mb-legend-lab"});
    gtk_widget_set_hexpand(text, TRUE);
    gtk_box_append(GTK_BOX(line), dot);
    gtk_box_append(GTK_BOX(line), text);
    gtk_box_append(legend, line);
  }
}

void paint_activity(GtkBox* list, const paint::DashboardView& view) {
  clear(list);
  if (view.activity.empty()) {
    GtkWidget* none = label(tr("No signatures yet on this cluster."), {"mb-muted"});
    gtk_label_set_wrap(GTK_LABEL(none), TRUE);
    gtk_box_append(list, none);
    return;
  }
  for (const auto& row : view.activity) {
    GtkWidget* entry = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_box_append(GTK_BOX(entry), label(row.signature, {"mb-mono"}));
    gtk_box_append(GTK_BOX(entry), label(row.status, {std::string(row.css_class).c_str()}));
    gtk_box_append(list, entry);
  }
}

// The notice, and the library's words under "Details" when there are any.
void show_notice(const ShellWidgets& w, const std::string& text, const std::string& details = {}) {
  if (!w.notice_label) return;
  gtk_label_set_text(w.notice_label.get(), text.c_str());
  gtk_widget_set_visible(GTK_WIDGET(w.notice_label.get()), !text.empty());
  if (!w.notice_details) return;
  gtk_label_set_text(w.notice_details_text.get(), details.c_str());
  gtk_expander_set_expanded(w.notice_details.get(), FALSE);
  gtk_widget_set_visible(GTK_WIDGET(w.notice_details.get()), !text.empty() && !details.empty());
}

// Refresh is held, with a spinner, while any refresh runs.
void show_refreshing(const ShellWidgets& w, bool running) {
  if (!w.refresh_form) return;
  if (running && !w.refresh_form->running()) w.refresh_form->start(tr("Refreshing\u2026"));
  if (!running && w.refresh_form->running()) w.refresh_form->finish();
}

void show_address(const ShellWidgets& w, const std::string& address) {
  gtk_label_set_text(w.address_label.get(), tarn_core::format::shorten_address(address).c_str());
  gtk_widget_set_tooltip_text(GTK_WIDGET(w.address_label.get()), address.c_str());
}

// A wallet whose figures are on their way: its address, nothing claimed.
void paint_loading(const ShellWidgets& w, const std::string& address) {
  gtk_label_set_text(w.balance_label.get(), "—");
  gtk_label_set_text(w.summary_label.get(), tr("Loading balances\u2026"));
  show_address(w, address);
  show_notice(w, "");
}

// A wallet the network did not answer for: the address and the plain
// reason, every figure unknown. The receive address needs no network.
void paint_unreachable(const ShellWidgets& w, const std::string& address, const paint::RefreshFailure& failure) {
  const std::string unknown = "—";
  gtk_label_set_text(w.balance_label.get(), unknown.c_str());
  gtk_label_set_text(w.summary_label.get(), tr("Balances unknown"));
  show_address(w, address);
  gtk_label_set_text(w.info_label.get(), "");
  for (GtkLabel* metric : {w.sol_metric.get(), w.tokens_metric.get(), w.market_metric.get()}) {
    for (const char* c : {"mb-up", "mb-down"}) gtk_widget_remove_css_class(GTK_WIDGET(metric), c);
    gtk_label_set_text(metric, unknown.c_str());
  }
  gtk_label_set_text(w.change_label.get(), "");
  paint_legend(w.legend.get(), paint::DashboardView{});
  w.slices->clear();
  gtk_widget_queue_draw(GTK_WIDGET(w.donut.get()));
  for (GtkBox* list : {w.holdings_list.get(), w.assets_list.get(), w.activity_list.get()}) {
    clear(list);
    GtkWidget* none = label(failure.list, {"mb-muted"});
    gtk_label_set_wrap(GTK_LABEL(none), TRUE);
    gtk_box_append(list, none);
  }
  show_notice(w, paint::unreachable_notice(failure, false), failure.details);
  gtk_label_set_text(w.receive_label.get(), address.c_str());
  *w.qr_address = address;
  gtk_widget_queue_draw(GTK_WIDGET(w.qr_area.get()));
}

void paint(const ShellWidgets& w, const tarn_core::rpc::Snapshot& snap, const std::string& cluster) {
  const paint::DashboardView view = paint::dashboard_view(snap, cluster);
  show_notice(w, view.notice);
  gtk_label_set_text(w.balance_label.get(), view.balance.c_str());
  gtk_label_set_text(w.summary_label.get(), view.summary.c_str());
  gtk_label_set_text(w.address_label.get(), view.address_short.c_str());
  gtk_widget_set_tooltip_text(GTK_WIDGET(w.address_label.get()), view.address.c_str());
  gtk_label_set_text(w.cluster_chip.get(), view.cluster_name.c_str());
  set_class(GTK_WIDGET(w.cluster_chip.get()), "mb-chip-teal", view.chip_teal);
  for (GtkLabel* l : {w.change_label.get(), w.market_metric.get()}) {
    for (const char* c : {"mb-up", "mb-down", "mb-flat"}) gtk_widget_remove_css_class(GTK_WIDGET(l), c);
  }
  gtk_label_set_text(w.change_label.get(), view.change.text.c_str());
  holdings::speak(w.change_label.get(), view.change);
  gtk_widget_add_css_class(GTK_WIDGET(w.change_label.get()), std::string(view.change.css_class).c_str());
  gtk_label_set_text(w.market_metric.get(), view.market.text.c_str());
  holdings::speak(w.market_metric.get(), view.market);
  gtk_widget_add_css_class(GTK_WIDGET(w.market_metric.get()), std::string(view.market.css_class).c_str());
  gtk_label_set_text(w.sol_metric.get(), view.sol_metric.c_str());
  gtk_label_set_text(w.tokens_metric.get(), view.tokens_metric.c_str());
  gtk_label_set_text(w.info_label.get(), view.info.c_str());

  paint_legend(w.legend.get(), view);
  *w.slices = view.slices;
  gtk_widget_queue_draw(GTK_WIDGET(w.donut.get()));

  holdings::fill_list(w.holdings_list.get(), snap.holdings, w.sol_image);
  holdings::fill_list(w.assets_list.get(), snap.holdings, w.sol_image);
  paint_activity(w.activity_list.get(), view);

  gtk_label_set_text(w.receive_label.get(), view.address.c_str());
  *w.qr_address = view.address;
  gtk_widget_queue_draw(GTK_WIDGET(w.qr_area.get()));
}

}  // namespace

void apply_change_label(GtkLabel* label, std::optional<double> change_24h) {
  for (const char* c : {"mb-up", "mb-down", "mb-flat"}) gtk_widget_remove_css_class(GTK_WIDGET(label), c);
  const holdings::Styled change = holdings::change_label(change_24h);
  gtk_label_set_text(label, change.text.c_str());
  holdings::speak(label, change);
  gtk_widget_add_css_class(GTK_WIDGET(label), std::string(change.css_class).c_str());
}

namespace {

void refresh_snapshot(const Ctx& ctx, const ShellWidgets& widgets) {
  auto address = ctx.active_address();
  if (!address) return;
  tarn_core::rpc::Rpc client = ctx.rpc();
  std::optional<std::string> gecko_key = ctx.state->settings.coingecko_api_key;
  if (gecko_key->empty()) gecko_key.reset();
  refresh::Ticket ticket = refresh::gate().begin(*address);
  ++refresh::running;
  show_refreshing(widgets, true);
  // A wallet not painted yet shows its address at once, and no one else's figures.
  if (ctx.state->snapshot.address != *address) paint_loading(widgets, *address);
  task::spawn(
      [client = std::move(client), address = *address, gecko_key = std::move(gecko_key)] {
        return client.snapshot_with_gecko(address, gecko_key);
      },
      [ctx, widgets, ticket = std::move(ticket)](tarn_core::Result<tarn_core::rpc::Snapshot> result) {
        --refresh::running;
        if (refresh::running == 0) show_refreshing(widgets, false);
        // A newer refresh, another wallet or a lock since this one began: drop it.
        if (!refresh::gate().accept(ticket, ctx.active_address())) {
          ++refresh::dropped;
          return;
        }
        if (!result) {
          const paint::RefreshFailure failure = paint::refresh_failure(result.error());
          // The page says it plainly; the toast only draws the eye to it.
          const std::optional<std::string> address = ctx.active_address();
          const bool painted_before = address && ctx.state->snapshot.address == *address;
          if (address) {
            if (painted_before) show_notice(widgets, paint::unreachable_notice(failure, true), failure.details);
            else paint_unreachable(widgets, *address, failure);
          }
          // One toast for the latest failure, and none while the dashboard's
          // notice already says it.
          refresh::drop_failure_toast();
          const bool noticed =
              widgets.notice_label && gtk_widget_get_mapped(GTK_WIDGET(widgets.notice_label.get()));
          if (!noticed) {
            if (AdwToast* toast = task::toast(ctx.toasts.get(), failure.toast)) {
              refresh::failure_toast() = gtk::share(toast);
            }
          }
          return;
        }
        refresh::drop_failure_toast();
        ctx.apply_snapshot(std::move(result).value());
      });
}

}  // namespace

GtkWidget* wallet_row(const Ctx& ctx, const tarn_core::store::WalletRecord& record,
                      const std::optional<std::string>& active_address, bool unlocked) {
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(card, "mb-card");
  // The buttons go under the address in a narrow window.
  GtkWidget* parts = reflow::row(10, 8);
  gtk_widget_set_hexpand(parts, TRUE);
  gtk_box_append(GTK_BOX(card), parts);
  GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_valign(actions, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(actions, GTK_ALIGN_END);
  GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_box_append(GTK_BOX(text), field::heading(record.name, "mb-heading", 3));
  GtkWidget* address = label(record.address, {"mb-mono", "mb-muted"});
  gtk_label_set_selectable(GTK_LABEL(address), TRUE);
  gtk_box_append(GTK_BOX(text), address);
  // Such a wallet shows balances but cannot send, swap or stake.
  if (record.key_kind() == tarn_core::wallet::WalletKeyType::Watch) {
    GtkWidget* watch = label(tr("Watch-only"), {"mb-chip"});
    gtk_widget_set_halign(watch, GTK_ALIGN_START);
    gtk_widget_set_margin_top(watch, 4);
    gtk_box_append(GTK_BOX(text), watch);
  }
  reflow::append(parts, text);

  if (active_address && record.address == *active_address) {
    GtkWidget* chip = label(tr("Active"), {"mb-chip"});
    gtk_widget_set_valign(chip, GTK_ALIGN_CENTER);  // a chip, not as tall as the buttons
    gtk_box_append(GTK_BOX(actions), chip);
  } else if (unlocked) {
    GtkWidget* use = gtk_button_new_with_label(tr("Use"));
    gtk_widget_add_css_class(use, "mb-ghost");
    // Heard alone, "Use" does not say which wallet.
    field::name(use, tarn_core::i18n::said("Use wallet {name}", {{"{name}", record.name}}));
    gtk::connect(use, "clicked", [ctx, id = record.id](GtkButton*) {
      {
        AppState& s = *ctx.state;
        if (s.session) {
          for (std::size_t i = 0; i < s.session->unlocked.size(); ++i) {
            if (s.session->unlocked[i].id == id) {
              s.session->active = i;
              break;
            }
          }
        }
        tarn_core::store::set_active_wallet(s.store, id);
      }
      (void)ctx.persist();
      ctx.refresh();
      // The list is rebuilt, this button with it, once its own handler has
      // returned; the focus the press gave it goes to the same card.
      after_handler([ctx] { ctx.refresh_wallets_list(); });
    });
    gtk_box_append(GTK_BOX(actions), use);
  }
  GtkWidget* copy = gtk_button_new_with_label(tr("Copy"));
  gtk_widget_add_css_class(copy, "mb-ghost");
  field::name(copy, tarn_core::i18n::said("Copy the address of {name}", {{"{name}", record.name}}));
  gtk::connect(copy, "clicked", [ctx, address = record.address](GtkButton*) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    gdk_clipboard_set_text(gdk_display_get_clipboard(display), address.c_str());
    task::toast(ctx.toasts.get(), tr("Address copied"));
  });
  gtk_box_append(GTK_BOX(actions), copy);
  reflow::append(parts, actions);
  g_object_set_data_full(G_OBJECT(card), kRecordKey, new std::string(record.id),
                         [](gpointer id) { delete static_cast<std::string*>(id); });
  g_object_set_data(G_OBJECT(card), kCopyKey, copy);
  return card;
}

namespace {

void refresh_wallets_list(const Ctx& ctx, const ShellWidgets& widgets) {
  gtk::Ref<GtkBox> list = widgets.wallets_list;
  const std::vector<tarn_core::store::WalletRecord> records = ctx.state->store.wallets;
  const std::optional<std::string> active = ctx.active_address();
  const bool unlocked = ctx.state->session.has_value();
  // The cards go with whatever has the focus in them, and GTK would move the
  // focus on from a widget that is gone: it is let go first, and given to
  // the same wallet's card once the cards are back.
  std::optional<std::string> focused_card;
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(list.get()));
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  if (focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(list.get()))) {
    for (GtkWidget* w = focus; w && w != GTK_WIDGET(list.get()); w = gtk_widget_get_parent(w)) {
      if (const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(w), kRecordKey))) {
        focused_card = *id;
        break;
      }
    }
    gtk_root_set_focus(root, nullptr);
  }
  clear(list.get());
  for (const auto& record : records) gtk_box_append(list.get(), wallet_row(ctx, record, active, unlocked));
  if (records.empty()) gtk_box_append(list.get(), label(tr("No wallets yet."), {"mb-muted"}));
  if (focused_card) focus_copy_button(GTK_WIDGET(list.get()), *focused_card);
}

}  // namespace

void install(const Ctx& ctx, const ShellWidgets& widgets) {
  ctx.shell->refresh = [widgets](const Ctx& c) { refresh_snapshot(c, widgets); };
  ctx.shell->paint = [widgets](const tarn_core::rpc::Snapshot& snapshot, const std::string& cluster) {
    paint(widgets, snapshot, cluster);
  };
  ctx.shell->wallets_list = [widgets](const Ctx& c) { refresh_wallets_list(c, widgets); };
}

}  // namespace tarn_vault::ctx
