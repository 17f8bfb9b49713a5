#include "ui/pages/send/send.hpp"

#include <adwaita.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/model/i18n.hpp"
#include "core/model/signer_vars.hpp"
#include "core/outbound/settle.hpp"
#include "core/outbound/words.hpp"
#include "core/store/contacts.hpp"
#include "ui/dialogs/send_confirm.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/shown_cluster.hpp"
#include "ui/pages/look_first.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::send {

namespace sv = tarn_core::signer_vars;
namespace i18n = tarn_core::i18n;
namespace words = tarn_core::outbound::words;

namespace {

constexpr const char* kViewsKey = "tarn-send-views";

// What the handlers share; the widgets are the page's own children.
struct Page {
  explicit Page(ctx::Ctx c) : ctx(std::move(c)) {}
  ctx::Ctx ctx;
  std::vector<SendAsset> assets;
  GtkDropDown* picker = nullptr;
  GtkLabel* balance = nullptr;
  GtkEntry* destination = nullptr;
  GtkEntry* amount = nullptr;
  GtkLabel* asset_error = nullptr;
  GtkLabel* destination_error = nullptr;
  GtkLabel* amount_error = nullptr;
  bool refusal_on_status = false;
  GtkWidget* card = nullptr;
  std::shared_ptr<SendView> view;
};

using field::left_label;

// Long words (signatures, addresses, the node's texts) break anywhere, and
// without the hyphen Pango would add, which would read as part of them.
void wrap_anywhere(GtkLabel* label) {
  gtk_label_set_wrap(label, TRUE);
  gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  wrap::no_hyphens(GTK_WIDGET(label));
}

// The active wallet's SOL balance, when the last snapshot is of that wallet.
std::optional<std::uint64_t> known_sol_balance(const ctx::AppState& state, const std::string& address) {
  if (state.snapshot.address.empty() || state.snapshot.address != address) return std::nullopt;
  return state.snapshot.lamports;
}

// What a send is, for what its end shows and records.
struct Sending {
  std::string destination;
  LedgerEntry ledger;
  tarn_core::cluster::Cluster cluster;
  std::string wallet;
  std::string network = {};  // the network it goes to, as the window showed it
};

// A send that paid: the payee is remembered, the status line and a toast say
// so, and the balances are fetched again. `news`: this page is the one that
// learned it, so the toast and the ledger are not doubled. `earlier`: the
// sentence of a send found landed before, which was not signed again.
void record_sent(const ctx::Ctx& ctx, const SendView& view, const Sending& what, std::string_view success_text,
                 bool news, std::string_view earlier = {}) {
  std::optional<std::string> save_error;
  if (news) {
    save_contact_from_send(ctx, what.destination, what.ledger);
    if (auto saved = ctx.persist(); !saved) save_error = saved.error().text();
  }
  auto texts = sent_texts(success_text, what.cluster, save_error, earlier);
  view.sent(texts);
  if (!news) return;
  AdwToast* toast = task::toast(ctx.toasts.get(), texts.toast);
  if (toast != nullptr && !texts.explorer_link.empty()) {
    adw_toast_set_button_label(toast, "Solscan");
    gtk::connect(toast, "button-clicked", [link = texts.explorer_link](AdwToast*) {
      // No browser is no failure of the send.
      g_app_info_launch_default_for_uri(link.c_str(), nullptr, nullptr);
    });
  }
  ctx.refresh();
}

// Whether a late answer about `what` may still be shown: the vault is
// unlocked on the wallet that sent, on the network it went to.
bool still_shown(const ctx::Ctx& ctx, const Sending& what) { return pages::still_shown(ctx, what.wallet, what.network); }

// A send the node took, or that may have left, is looked up until the chain
// settles it. A lost answer found landed is the send's success; a send the
// chain did not take (failed, expired) says so. Only the page that marks its
// end told speaks, and only while it still shows that send; otherwise the
// end waits, untold, for the next look-up.
void settle_later(const ctx::Ctx& ctx, const std::shared_ptr<SendView>& view, const tarn_core::rpc::Rpc& rpc,
                  const PageNote& note, const Sending& what, bool accepted) {
  if (!note.open()) return;
  task::spawn([rpc, note] { return note.settle(rpc); },
              [ctx, weak = std::weak_ptr<SendView>(view), runs = view->runs, note, what,
               accepted](tarn_core::Result<PageSettled> settled) {
                auto view = weak.lock();
                if (!view || view->runs != runs || view->form->running() || !still_shown(ctx, what)) return;
                if (!settled) {
                  // The send was taken: "Sent." stays. A lost answer is not known yet.
                  const auto noted = note.noted();
                  if (!accepted && noted) view->told(sentence_text(words::not_known({{*noted, settled.error().text()}})));
                  return;
                }
                auto marked = tarn_core::outbound::mark_told(settled->note.id);
                if (!marked || !*marked) return;
                if (settled->landing.state == tarn_core::outbound::Landing::Landed) {
                  if (!accepted) record_sent(ctx, *view, what, settled->signature, true);
                  return;
                }
                const std::string text = tarn_core::outbound::landing_text(settled->landing);
                view->told(FailureText{text, settled->signature});
                task::toast(ctx.toasts.get(), text);
                ctx.refresh();
              });
}

void review(const std::shared_ptr<Page>& page, bool looked_up = false);

// The look-up before the review, and its answer, through the pages' one
// wiring: the status line says what it waits for and holds the focus.
LookFirst look_for(const std::shared_ptr<Page>& page, const PageNote& note, const tarn_core::rpc::Rpc& rpc,
                   const Sending& what) {
  const std::weak_ptr<Page> weak = page;
  LookFirst look{note.asked(), rpc, what.network, page, gtk::Weak<GtkLabel>(page->view->status.get())};
  look.wait = [weak](bool waiting) {
    if (auto p = weak.lock()) waiting ? p->view->form->start(i18n::tr("Checking\u2026")) : p->view->form->finish();
  };
  look.say = [weak](const std::string& text) {
    if (auto p = weak.lock()) p->view->said(sentence_text(text));
  };
  look.go_on = [weak] {
    if (auto p = weak.lock()) review(p, true);
  };
  look.landed = [weak, what](const tarn_core::outbound::Note& landed, bool news) {
    auto p = weak.lock();
    if (!p) return;
    record_sent(p->ctx, *p->view, what, landed.end_signature, news, words::already_landed(landed));
  };
  look.tell = [weak](const tarn_core::outbound::Note& ended) {
    auto p = weak.lock();
    // A send the node took was shown sent: its landing is no news.
    if (!p || (ended.accepted && ended.end == tarn_core::outbound::End::Landed)) return;
    task::toast(p->ctx.toasts.get(), words::told_later(ended));
    p->ctx.refresh();
  };
  return look;
}

// How a send the node answered shows: on the status line and in a toast;
// the payee is remembered and the balances fetched again. Held back by what
// the look-up after the confirmation found, nothing was signed.
void complete(const ctx::Ctx& ctx, const std::shared_ptr<SendView>& view, const LookFirst& look, const PageNote& note,
              const Sending& what, const SendEnd& end) {
  if (end.clearance.state != Clearance::Clear) {
    view->form->finish();
    view->refused("");
    answer(ctx, look, end.clearance);
    return;
  }
  const tarn_core::Result<std::string>& outcome = end.sent;
  if (!outcome) {
    const std::string text = outcome.error().text();
    view->failed(text);
    task::toast(ctx.toasts.get(), failure_text(text).headline);
    settle_later(ctx, view, look.node, note, what, false);
    return;
  }
  record_sent(ctx, *view, what, *outcome, true);
  settle_later(ctx, view, look.node, note, what, true);
}

// Settles the wallet's earlier transactions, builds, signs, simulates and
// (only when the simulation passed) sends on a worker; `done` hears how it
// went on the main loop.
void start_send(const tarn_core::rpc::Rpc& rpc, const tarn_core::tx::Send& send, ctx::Unlocked wallet,
                const PageNote& note, std::function<void(SendEnd)> done) {
  task::spawn(
      [rpc, send, note, wallet = std::move(wallet)]() {
        return clear_and_send(rpc, send,
                              [&wallet](std::span<const std::uint8_t> message) { return wallet.sign_message(message); },
                              note);
      },
      std::move(done));
}

// A refusal is said at its field, where a screen reader reads it with the
// field; one about the whole form goes on the status line.
// The status line keeps the last send's outcome; only a refusal goes.
void clear_refusals(Page& page) {
  for (GtkLabel* line : {page.destination_error, page.amount_error, page.asset_error}) field::say_error(line, nullptr, "");
  if (std::exchange(page.refusal_on_status, false)) page.view->refused("");
}

void refuse(Page& page, const Refusal& refusal) {
  clear_refusals(page);
  GtkLabel* line = nullptr;
  GtkWidget* input = nullptr;
  switch (refusal.field) {
    case Field::Destination:
      line = page.destination_error;
      input = GTK_WIDGET(page.destination);
      break;
    case Field::Amount:
      line = page.amount_error;
      input = GTK_WIDGET(page.amount);
      break;
    case Field::Asset:
      line = page.asset_error;
      input = GTK_WIDGET(page.picker);
      break;
    case Field::None:
      page.view->refused(refusal.text);
      page.refusal_on_status = true;
      task::toast(page.ctx.toasts.get(), refusal.text);
      return;
  }
  field::say_error(line, input, refusal.text);
}

void review(const std::shared_ptr<Page>& page, bool looked_up) {
  // A second press while a send runs starts nothing.
  if (page->view->form->running()) return;
  const ctx::Ctx& ctx = page->ctx;
  const std::string destination = gtk_editable_get_text(GTK_EDITABLE(page->destination));
  const std::string amount_text = gtk_editable_get_text(GTK_EDITABLE(page->amount));
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  const guint selected = gtk_drop_down_get_selected(page->picker);
  const SendAsset asset = selected < page->assets.size() ? page->assets[selected] : fallback_sol();
  const auto balance = wallet ? known_sol_balance(*ctx.state, wallet->address) : std::nullopt;
  const ReviewCheck checked = check_review(destination, wallet.has_value(), amount_text, asset, balance);
  if (checked.refused) {
    refuse(*page, *checked.refused);
    return;
  }
  // The texts become keys here, once; what is signed is built from these.
  auto send = parse_send(wallet->address, destination, checked.raw, asset);
  if (!send) {
    refuse(*page, send_refusal(destination, send.error()));
    return;
  }
  clear_refusals(*page);
  const tarn_core::cluster::Cluster cluster = ctx.state->settings.selected_cluster();
  // The send goes where it was reviewed, whatever the cluster is by the time it is confirmed.
  const tarn_core::rpc::Rpc rpc = ctx.rpc();
  const Sending what{destination, ledger_entry(asset, checked.raw), cluster, wallet->address, shown_network(ctx)};
  const PageNote note(tarn_vault::pages::kSendPage, request_key(*send), rpc, cluster, wallet->address,
                      paid_text(destination, checked.raw, asset));
  const LookFirst look = look_for(page, note, rpc, what);
  if (!looked_up && look_up_first(ctx, look)) return;
  auto rows = review_rows(wallet->address, destination, checked.raw, asset, paint::shown_cluster(cluster.name()));
  // The form is held while the dialog is open, so no second review opens
  // beside it; it stays locked until the send ends.
  std::shared_ptr<SendView> view = page->view;
  view->form->hold();
  // Moved along, never shared: the wallet copy's key is wiped when it goes.
  auto signer = std::make_shared<std::optional<ctx::Unlocked>>(std::move(wallet));
  dialogs::confirm_send(ctx, std::move(rows), [ctx, view, signer, send = *send, look, note, what](bool confirmed) {
    std::optional<ctx::Unlocked> taken = std::exchange(*signer, std::nullopt);
    if (!confirmed || !taken) {
      view->form->finish();
      return;
    }
    view->sending();
    start_send(look.node, send, std::move(*taken), note, [ctx, view, look, note, what](SendEnd end) {
      complete(ctx, view, look, note, what, end);
    });
  });
}

GtkWidget* send_card(const std::shared_ptr<Page>& page) {
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(card, "mb-card");
  page->card = card;
  gtk_box_append(GTK_BOX(card), field::heading(i18n::tr("Send"), "mb-heading", 2));
  const char* first[] = {"SOL", nullptr};
  page->picker = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(first));
  GtkWidget* asset_box = field::labelled(i18n::tr("Asset"), GTK_WIDGET(page->picker));
  page->asset_error = field::error_line(asset_box);
  gtk_box_append(GTK_BOX(card), asset_box);
  page->balance = GTK_LABEL(left_label("", "mb-muted"));
  gtk_box_append(GTK_BOX(card), GTK_WIDGET(page->balance));
  page->destination = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_placeholder_text(page->destination, i18n::tr("Destination address"));
  // A caption that stays once something is typed, as the placeholder does not.
  GtkWidget* destination_box = field::labelled(i18n::tr("Destination address"), GTK_WIDGET(page->destination));
  page->destination_error = field::error_line(destination_box);
  gtk_box_append(GTK_BOX(card), destination_box);
  page->amount = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_placeholder_text(page->amount, i18n::tr("Amount"));
  GtkWidget* amount_box = field::labelled(i18n::tr("Amount"), GTK_WIDGET(page->amount));
  page->amount_error = field::error_line(amount_box);
  gtk_box_append(GTK_BOX(card), amount_box);
  GtkWidget* button = gtk_button_new_with_label(i18n::tr("Review send"));
  gtk_widget_add_css_class(button, "mb-primary");
  gtk_box_append(GTK_BOX(card), button);

  GtkWidget* status = left_label("", "mb-muted");
  wrap_anywhere(GTK_LABEL(status));
  gtk_label_set_selectable(GTK_LABEL(status), TRUE);
  gtk_widget_set_visible(status, FALSE);
  gtk_box_append(GTK_BOX(card), status);
  GtkWidget* signature = left_label("", "mb-mono");
  wrap_anywhere(GTK_LABEL(signature));
  gtk_label_set_selectable(GTK_LABEL(signature), TRUE);
  gtk_widget_set_visible(signature, FALSE);
  gtk_box_append(GTK_BOX(card), signature);
  GtkWidget* details_text = left_label("", "mb-muted");
  wrap_anywhere(GTK_LABEL(details_text));
  gtk_label_set_selectable(GTK_LABEL(details_text), TRUE);
  GtkWidget* details = gtk_expander_new(i18n::tr("Details"));
  // Its title is no name to a screen reader, which would read "GtkExpander".
  field::name(details, i18n::tr("Details"));
  gtk_expander_set_child(GTK_EXPANDER(details), details_text);
  gtk_widget_set_visible(details, FALSE);
  gtk_box_append(GTK_BOX(card), details);

  page->view = std::make_shared<SendView>(SendView{
      std::make_shared<busy::Form>(GTK_BUTTON(button), std::vector<GtkWidget*>{GTK_WIDGET(page->picker),
                                                                               GTK_WIDGET(page->destination),
                                                                               GTK_WIDGET(page->amount)}),
      gtk::share(GTK_LABEL(status)), gtk::share(GTK_LABEL(signature)), gtk::share(GTK_EXPANDER(details)),
      gtk::share(GTK_LABEL(details_text)), gtk::share(page->amount)});

  // The handlers belong to the page's widgets and hold the shared page data.
  gtk::connect(card, "map", [page](GtkWidget*) {
    refill_assets(*page->ctx.state, page->picker, page->assets, page->balance, page->amount);
  });
  gtk::connect(page->picker, "notify::selected", [page](GtkDropDown*, GParamSpec*) {
    sync_asset_labels(page->picker, page->assets, page->balance, page->amount);
  });
  gtk::connect(button, "clicked", [page](GtkButton*) { review(page); });
  // Enter in the destination goes on to the amount, as Tab does: the amount
  // is not refused before it is reached. The amount reviews.
  field::submits(GTK_WIDGET(page->amount), button);
  field::moves_on(GTK_WIDGET(page->destination), GTK_WIDGET(page->amount));
  return card;
}

GtkWidget* receive_card(const ctx::Ctx& ctx, GtkLabel* receive_label, GtkDrawingArea* qr_area) {
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(card, "mb-card");
  gtk_box_append(GTK_BOX(card), field::heading(i18n::tr("Receive"), "mb-heading", 2));
  GtkWidget* note = left_label(
      i18n::tr("This is your public address. Share it to receive SOL or SPL tokens on the selected cluster."), "mb-muted");
  gtk_label_set_wrap(GTK_LABEL(note), TRUE);
  gtk_box_append(GTK_BOX(card), note);
  if (qr_area) {
    GtkWidget* centre = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_halign(centre, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(centre), GTK_WIDGET(qr_area));
    gtk_box_append(GTK_BOX(card), centre);
  }
  if (receive_label) {
    GtkLabel* address = receive_label;
    gtk_widget_add_css_class(GTK_WIDGET(address), "mb-mono");
    gtk_label_set_selectable(address, TRUE);
    gtk_label_set_wrap(address, TRUE);
    gtk_label_set_wrap_mode(address, PANGO_WRAP_WORD_CHAR);
    wrap::no_hyphens(GTK_WIDGET(address));
    gtk_label_set_xalign(address, 0);
    gtk_box_append(GTK_BOX(card), GTK_WIDGET(address));
  }
  GtkWidget* copy = gtk_button_new_with_label(i18n::tr("Copy address"));
  gtk_widget_add_css_class(copy, "mb-primary");
  gtk::connect(copy, "clicked", [ctx](GtkButton*) { copy_address(ctx); });
  gtk_box_append(GTK_BOX(card), copy);
  return card;
}

}  // namespace

GtkWidget* build(const ctx::Ctx& ctx, GtkLabel* receive_label, GtkDrawingArea* qr_area) {
  auto page = std::make_shared<Page>(ctx);

  const PageColumn layout = scrolled_page_column(720, 16);
  GtkWidget* outer = layout.page;
  GtkWidget* column = layout.column;

  GtkWidget* stack = adw_view_stack_new();
  GtkWidget* switcher = adw_view_switcher_new();
  adw_view_switcher_set_policy(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_SWITCHER_POLICY_WIDE);
  adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_STACK(stack));
  gtk_box_append(GTK_BOX(column), switcher);
  gtk_box_append(GTK_BOX(column), stack);

  // Each view as tall as its own card: the Send card would otherwise take the
  // height of the QR code.
  adw_view_stack_set_vhomogeneous(ADW_VIEW_STACK(stack), FALSE);
  adw_view_stack_set_hhomogeneous(ADW_VIEW_STACK(stack), FALSE);
  AdwViewStackPage* send_view = adw_view_stack_add_titled(ADW_VIEW_STACK(stack), send_card(page), "send", i18n::tr("Send"));
  adw_view_stack_page_set_icon_name(send_view, "mail-send-symbolic");
  if (auto dest = env_trim(sv::kSendDest); !dest.empty()) gtk_editable_set_text(GTK_EDITABLE(page->destination), dest.c_str());
  if (auto amount = env_trim(sv::kSendAmount); !amount.empty()) {
    gtk_editable_set_text(GTK_EDITABLE(page->amount), amount.c_str());
  }
  refill_assets(*ctx.state, page->picker, page->assets, page->balance, page->amount);
  // A new snapshot (after a send, a refresh) shows at once on a visible Send
  // card, with the asset the user picked still picked.
  {
    std::weak_ptr<Page> weak = page;
    ctx.on_repaint([weak] {
      auto p = weak.lock();
      if (!p || !gtk_widget_get_mapped(p->card)) return;
      const guint selected = gtk_drop_down_get_selected(p->picker);
      const std::string mint = selected < p->assets.size() ? p->assets[selected].mint : std::string();
      refill_assets(*p->ctx.state, p->picker, p->assets, p->balance, p->amount, mint);
    });
  }
  AdwViewStackPage* receive_view =
      adw_view_stack_add_titled(ADW_VIEW_STACK(stack), receive_card(ctx, receive_label, qr_area), "receive", i18n::tr("Receive"));
  adw_view_stack_page_set_icon_name(receive_view, "folder-download-symbolic");
  // A child of the page, which it lives with.
  g_object_set_data(G_OBJECT(outer), kViewsKey, stack);
  return outer;
}

void show_view(GtkWidget* page, const std::string& view) {
  if (page == nullptr) return;
  auto* views = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(page), kViewsKey));
  if (views != nullptr) adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(views), view.c_str());
}

void focus_view(GtkWidget* page) {
  auto* views = page ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(page), kViewsKey)) : nullptr;
  GtkWidget* shown = views ? adw_view_stack_get_visible_child(ADW_VIEW_STACK(views)) : nullptr;
  GtkRoot* root = shown ? gtk_widget_get_root(shown) : nullptr;
  if (root == nullptr || !gtk_widget_get_mapped(shown)) return;
  GtkWidget* focus = gtk_root_get_focus(root);
  if (focus != nullptr && gtk_widget_is_ancestor(focus, shown) && gtk_widget_get_mapped(focus)) return;
  gtk_root_set_focus(root, nullptr);
  gtk_widget_child_focus(shown, GTK_DIR_TAB_FORWARD);
}

namespace {

// The status area shows `line`, the signature and the details given; an empty one is hidden.
void show_status(const SendView& view, const std::string& line, const std::string& signature,
                 const std::string& details) {
  gtk_label_set_text(view.status.get(), line.c_str());
  gtk_widget_set_visible(GTK_WIDGET(view.status.get()), !line.empty());
  gtk_label_set_text(view.signature.get(), signature.c_str());
  gtk_widget_set_visible(GTK_WIDGET(view.signature.get()), !signature.empty());
  gtk_label_set_text(view.details_text.get(), details.c_str());
  gtk_expander_set_expanded(view.details.get(), FALSE);
  gtk_widget_set_visible(GTK_WIDGET(view.details.get()), !details.empty());
}

}  // namespace

void SendView::sending() {
  ++runs;
  form->start(i18n::tr("Sending\u2026"));
  show_status(*this, i18n::tr("Simulating\u2026"), "", "");
}

void SendView::said(const FailureText& text) const { show_status(*this, text.headline, "", text.details); }

void SendView::failed(std::string_view error_text) const { told(failure_text(error_text)); }

void SendView::told(const FailureText& text) const {
  form->finish();
  show_status(*this, text.headline, "", text.details);
}

void SendView::refused(std::string_view reason) const { show_status(*this, std::string(reason), "", ""); }

void SendView::sent(const SentTexts& texts) const {
  form->finish();
  if (amount) gtk_editable_set_text(GTK_EDITABLE(amount.get()), "");
  show_status(*this, texts.status, texts.signature, texts.details);
}

void refill_assets(const ctx::AppState& state, GtkDropDown* picker, std::vector<SendAsset>& assets, GtkLabel* balance,
                   GtkEntry* amount, std::string_view keep_mint) {
  const Preset preset = preset_from_env();
  const ctx::Unlocked* active = state.session ? state.session->active_row() : nullptr;
  std::vector<SendAsset> fresh =
      send_assets(state.snapshot, preset, active != nullptr && state.snapshot.address == active->address);
  std::vector<std::string> rows = picker_rows(fresh);
  std::vector<const char*> row_ptrs;
  for (const auto& r : rows) row_ptrs.push_back(r.c_str());
  row_ptrs.push_back(nullptr);
  GtkStringList* model = gtk_string_list_new(row_ptrs.data());
  gtk_drop_down_set_model(picker, G_LIST_MODEL(model));
  g_object_unref(model);
  std::size_t row = preset_row(fresh, preset.mint);
  if (!keep_mint.empty()) {
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (fresh[i].mint == keep_mint) {
        row = i;
        break;
      }
    }
  }
  gtk_drop_down_set_selected(picker, static_cast<guint>(row));
  assets = std::move(fresh);
  sync_asset_labels(picker, assets, balance, amount);
}

void sync_asset_labels(GtkDropDown* picker, const std::vector<SendAsset>& assets, GtkLabel* balance,
                       GtkEntry* amount) {
  const guint selected = gtk_drop_down_get_selected(picker);
  if (selected < assets.size()) {
    gtk_label_set_text(balance, balance_text(assets[selected]).c_str());
    gtk_entry_set_placeholder_text(amount, amount_placeholder(assets[selected]).c_str());
  } else {
    gtk_label_set_text(balance, "");
    gtk_entry_set_placeholder_text(amount, i18n::tr("Amount"));
  }
}

void save_contact_from_send(const ctx::Ctx& ctx, std::string_view destination, const LedgerEntry& sent) {
  std::vector<std::string> own;
  for (const auto& r : ctx.state->store.wallets) own.push_back(r.address);
  (void)tarn_core::store::remember_sent(ctx.state->contacts.contacts, destination, sent.amount, sent.mint, own);
}

void copy_address(const ctx::Ctx& ctx) {
  auto address = ctx.active_address();
  if (!address) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  gdk_clipboard_set_text(gdk_display_get_clipboard(display), address->c_str());
  task::toast(ctx.toasts.get(), i18n::tr("Address copied"));
}

}  // namespace tarn_vault::pages::send
