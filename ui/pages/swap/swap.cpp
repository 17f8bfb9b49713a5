#include "ui/pages/swap/swap.hpp"

#include <adwaita.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "core/inspect/swap_order.hpp"
#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/programs.hpp"
#include "core/net/service_hosts.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/swap_confirm.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::swap {

namespace i18n = tarn_core::i18n;
namespace jupiter = tarn_core::jupiter;

namespace {

std::optional<std::uint16_t> slippage_of(const tarn_core::store::Settings& settings) {
  if (settings.slippage_bps == 0) return std::nullopt;
  return settings.slippage_bps;
}

// A swap that landed, told once: notified, shown and refreshed. Its line in
// swap-events.jsonl is the core's, written when its note was settled.
void tell_landed(const ctx::Ctx& ctx, const std::string& signature, const std::string& pay_text,
                 const std::string& receive_text) {
  dialogs::notify_swap(ctx, signature, swap_summary(pay_text, receive_text), notification_id(kSwapKind, signature));
  dialogs::swap_landed(ctx, signature, pay_text, receive_text);
  ctx.refresh();
}

constexpr const char* kReceiveNone = "You receive \u2014";
// The routers by the names people know them, each once, as the swap check trusts them.
std::string details_intro() {
  std::vector<std::string_view> names;
  for (const auto& router : tarn_core::programs::kSwapRouters) {
    if (std::find(names.begin(), names.end(), router.name) == names.end()) names.push_back(router.name);
  }
  std::string listed;
  for (const auto name : names) listed += (listed.empty() ? "" : ", ") + std::string(name);
  return i18n::said("Quotes use Jupiter Swap V2 ({routers}). Mainnet only.", {{"{routers}", listed}});
}

// The last quote, what it was asked for, and the decimals it was read in.
struct Quote {
  QuoteKey key;
  jupiter::Order order;
  std::uint8_t out_decimals = 0;
  tarn_core::swap_order::Shown shown;  // what the quote showed: the least output and who pays
};

// What the handlers share; the widgets are the page's own children.
struct Page {
  explicit Page(ctx::Ctx c) : ctx(std::move(c)) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ctx::Ctx ctx;
  std::vector<Asset> pay;
  std::vector<Asset> receive;
  std::optional<Quote> quote;
  // Moves on with every change of tokens or amount; a quote answer for an
  // older one is not shown.
  std::uint64_t generation = 0;
  bool guard = false;  // set while a handler moves the receive picker itself
  bool quoting = false;  // an order request is out: another press waits for it
  // From "Sign and swap" to the swap's end: Review starts nothing meanwhile.
  bool running = false;
  // A look-up of what may still land is out (the page's last swap, or what
  // holds the wallet): Review waits for it.
  bool looking = false;
  // Cleared when the page goes: a worker then leaves a landing it finds
  // noted, for the next look-up to settle and tell.
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);
  ~Page() { open->store(false); }
  // The balances the pickers were filled from (snapshot_key).
  std::string filled_from;
  GtkDropDown* pay_picker = nullptr;
  GtkDropDown* receive_picker = nullptr;
  GtkEntry* amount = nullptr;
  GtkLabel* balance = nullptr;
  GtkLabel* receive_label = nullptr;
  GtkLabel* details = nullptr;
  GtkWidget* review = nullptr;
  GtkWidget* quote_button = nullptr;
};

using field::left_label;

GtkWidget* ghost_button(const char* text) {
  GtkWidget* b = gtk_button_new_with_label(text);
  gtk_widget_add_css_class(b, "mb-ghost");
  return b;
}

const Asset* selected(const std::vector<Asset>& list, GtkDropDown* picker) {
  const guint row = gtk_drop_down_get_selected(picker);
  return row < list.size() ? &list[row] : nullptr;
}

// The quote shown no longer matches what is selected: nothing may be reviewed
// until a new one arrives.
void drop_quote(Page& page) {
  ++page.generation;
  page.quote.reset();
  gtk_widget_set_sensitive(page.review, FALSE);
  gtk_label_set_text(page.receive_label, i18n::tr(kReceiveNone));
  gtk_label_set_text(page.details, details_intro().c_str());
}

void set_model(GtkDropDown* picker, const std::vector<std::string>& rows) {
  std::vector<const char*> ptrs;
  for (const auto& r : rows) ptrs.push_back(r.c_str());
  ptrs.push_back(nullptr);
  GtkStringList* model = gtk_string_list_new(ptrs.data());
  gtk_drop_down_set_model(picker, G_LIST_MODEL(model));
  g_object_unref(model);
}

// Whether the last snapshot is the active wallet's; after a switch whose
// refresh failed it is still the last wallet's.
bool of_active_wallet(const ctx::Ctx& ctx) {
  const std::optional<std::string> active = ctx.active_address();
  return active && !active->empty() && *active == ctx.state->snapshot.address;
}

// What of a snapshot the pickers show: the wallet and its balances, and
// whether that wallet is the active one.
std::string snapshot_key(const ctx::Ctx& ctx) {
  const tarn_core::rpc::Snapshot& snap = ctx.state->snapshot;
  std::string key = (of_active_wallet(ctx) ? "active " : "other ") + snap.address + " " + std::to_string(snap.lamports);
  for (const auto& t : snap.tokens) key += " " + t.mint + "=" + t.amount_raw;
  return key;
}

void fill_pickers(Page& page) {
  page.filled_from = snapshot_key(page.ctx);
  Filled f = fill(page.ctx.state->snapshot, presets_from_env(), of_active_wallet(page.ctx));
  page.guard = true;
  // The lists change first, so the pickers' handlers read the new rows.
  page.pay = f.lists.pay;
  page.receive = f.lists.receive;
  set_model(page.pay_picker, pay_rows(page.pay));
  set_model(page.receive_picker, receive_rows(page.receive));
  if (!page.pay.empty()) gtk_drop_down_set_selected(page.pay_picker, static_cast<guint>(f.pay_row));
  if (!page.receive.empty()) gtk_drop_down_set_selected(page.receive_picker, static_cast<guint>(f.receive_row));
  page.guard = false;
  if (f.amount) gtk_editable_set_text(GTK_EDITABLE(page.amount), f.amount->c_str());
  update_balance_label(page.balance, page.pay, gtk_drop_down_get_selected(page.pay_picker));
  drop_quote(page);
}

// The balances of a newer snapshot, with the tokens and the amount the user
// chose kept where the new lists still have them.
void refill_if_stale(Page& page) {
  if (snapshot_key(page.ctx) == page.filled_from) return;
  const Asset* pay = selected(page.pay, page.pay_picker);
  const Asset* receive = selected(page.receive, page.receive_picker);
  const std::string pay_mint = pay ? pay->mint : std::string();
  const std::string receive_mint = receive ? receive->mint : std::string();
  const std::string amount = gtk_editable_get_text(GTK_EDITABLE(page.amount));
  fill_pickers(page);
  page.guard = true;
  if (auto row = row_of(page.pay, pay_mint)) gtk_drop_down_set_selected(page.pay_picker, static_cast<guint>(*row));
  if (auto row = row_of(page.receive, receive_mint)) {
    gtk_drop_down_set_selected(page.receive_picker, static_cast<guint>(*row));
  }
  page.guard = false;
  gtk_editable_set_text(GTK_EDITABLE(page.amount), amount.c_str());
  update_balance_label(page.balance, page.pay, gtk_drop_down_get_selected(page.pay_picker));
  drop_quote(page);
}

// Both pickers on the same token: the receive picker moves to another one.
void keep_tokens_apart(Page& page, const char* message) {
  if (page.guard) return;
  const Asset* pay = selected(page.pay, page.pay_picker);
  const Asset* receive = selected(page.receive, page.receive_picker);
  if (!pay || !receive || pay->mint != receive->mint) return;
  page.guard = true;
  if (auto other = first_other(page.receive, pay->mint)) {
    gtk_drop_down_set_selected(page.receive_picker, static_cast<guint>(*other));
  }
  page.guard = false;
  task::toast(page.ctx.toasts.get(), message);
}

void flip(Page& page) {
  const Asset* pay = selected(page.pay, page.pay_picker);
  const Asset* receive = selected(page.receive, page.receive_picker);
  if (!pay || !receive) return;
  const std::string pay_mint = pay->mint;
  const std::string receive_mint = receive->mint;
  if (auto row = row_of(page.pay, receive_mint)) gtk_drop_down_set_selected(page.pay_picker, static_cast<guint>(*row));
  if (auto row = row_of(page.receive, pay_mint)) {
    gtk_drop_down_set_selected(page.receive_picker, static_cast<guint>(*row));
  }
}

void max(Page& page) {
  const Asset* pay = selected(page.pay, page.pay_picker);
  if (pay && pay->decimals && pay->balance_known) {
    gtk_editable_set_text(GTK_EDITABLE(page.amount),
                          tarn_core::format::format_ui_amount(pay->amount_raw, *pay->decimals).c_str());
  }
}

bool on_mainnet(const ctx::Ctx& ctx) {
  return ctx.state->settings.selected_cluster().kind == tarn_core::cluster::Cluster::Kind::Mainnet;
}

jupiter::Client swap_client(const ctx::Ctx& ctx, std::optional<std::uint16_t>& slippage) {
  const auto& settings = ctx.state->settings;
  slippage.reset();
  if (settings.slippage_bps != 0) slippage = settings.slippage_bps;
  return jupiter::Client::from_env_or(settings.jupiter_api_key);
}

// One order request at a time: the button holds until its answer.
void set_quoting(Page& page, bool quoting) {
  page.quoting = quoting;
  gtk_widget_set_sensitive(page.quote_button, !quoting);
  gtk_button_set_label(GTK_BUTTON(page.quote_button), quoting ? i18n::tr("Getting quote\u2026") : i18n::tr("Get quote"));
}

void get_quote(const std::shared_ptr<Page>& page) {
  if (page->quoting) return;
  const ctx::Ctx& ctx = page->ctx;
  const std::optional<std::string> taker = ctx.active_address();
  const Asset* pay = selected(page->pay, page->pay_picker);
  const Asset* receive = selected(page->receive, page->receive_picker);
  auto key = check_quote(on_mainnet(ctx), taker.has_value(), pay, receive,
                         gtk_editable_get_text(GTK_EDITABLE(page->amount)));
  if (!key) {
    task::toast(ctx.toasts.get(), key.error().text());
    return;
  }
  std::optional<std::uint16_t> slippage;
  jupiter::Client client = swap_client(ctx, slippage);
  gtk_label_set_text(page->details, i18n::tr("Fetching Jupiter V2 order\u2026"));
  gtk_widget_set_sensitive(page->review, FALSE);
  set_quoting(*page, true);
  const std::uint64_t generation = page->generation;
  const std::string symbol = receive->symbol;
  std::weak_ptr<Page> weak = page;
  task::spawn(
      [client = std::move(client), node = ctx.rpc(), key = *key, taker = *taker, slippage,
       decimals = receive->decimals]() { return ask_quote(client, node, key, taker, slippage, decimals); },
      [weak, generation, key = *key, symbol](tarn_core::Result<Quoted> answer) {
        auto page = weak.lock();
        if (!page) return;
        set_quoting(*page, false);
        // The tokens or amount changed while the service answered.
        if (page->generation != generation) return;
        if (!answer) {
          // The sentence, with the words behind it under it; the toast only
          // draws the eye to it.
          const std::string text = answer.error().text();
          gtk_label_set_text(page->details, text.c_str());
          task::toast(page->ctx.toasts.get(), text.substr(0, text.find('\n')));
          gtk_widget_set_sensitive(page->review, FALSE);
          return;
        }
        const QuoteView view = quote_view(*answer, symbol);
        gtk_label_set_text(page->receive_label, view.receive.c_str());
        gtk_label_set_text(page->details, view.details.c_str());
        gtk_widget_set_sensitive(page->review, view.reviewable && !page->looking && !page->running);
        if (view.toast) task::toast(page->ctx.toasts.get(), *view.toast);
        if (view.reviewable) page->quote = Quote{key, std::move(answer->order), answer->out_decimals, *answer->shown};
      });
}

// Review can be pressed again once nothing of the page runs or is looked up.
void settle_review(Page& page) {
  gtk_widget_set_sensitive(page.review, page.quote.has_value() && !page.running && !page.looking);
}

void say(Page& page, const std::string& text) { gtk_label_set_text(page.details, text.c_str()); }

PageOpen page_open(const Page& page) {
  return [open = page.open] { return open->load(); };
}

// The page's swaps a look-up found landed and settled first, each told once.
void tell_found(const ctx::Ctx& ctx, const std::vector<tarn_core::outbound::Settled>& landed) {
  for (const auto& found : landed) {
    const std::string& signature = found.landing.signature.empty() ? found.note.sent.signature : found.landing.signature;
    tell_landed(ctx, signature, found.note.activity->pay, found.note.activity->recv);
  }
}

// The noted swap that may have gone looked up on the chain: Review holds
// until the look-up ends, and a landing it settles is told as any landed swap.
void look_up_swap(const std::shared_ptr<Page>& page, const tarn_core::outbound::Noter& noter, const std::string& why,
                  bool wallet_pays_fee) {
  const std::optional<tarn_core::outbound::Note> note = noter.noted();
  if (!note) return;
  page->looking = true;
  settle_review(*page);
  say(*page, why + "\n" + i18n::tr("Looking the last swap up on the chain before anything is signed again\u2026"));
  std::weak_ptr<Page> weak = page;
  task::spawn([rpc = page->ctx.rpc(), noter, wallet_pays_fee, open = page_open(*page)] {
                return look_up(rpc, noter, wallet_pays_fee, {}, open);
              },
              [weak, why, activity = *note->activity](LookedUp found) {
                auto p = weak.lock();
                if (!p) return;
                p->looking = false;
                say(*p, why + "\n" + found.text);
                settle_review(*p);
                if (found.landed && found.first) tell_landed(p->ctx, *found.landed, activity.pay, activity.recv);
                if (found.landed && !found.first) p->ctx.refresh();
              });
}

// What holds the wallet looked up before a confirmation is shown: what it
// settles is said on the page, a landing told, and Review pressed again
// goes on once nothing may still land.
void settle_holding_first(const std::shared_ptr<Page>& page, const std::vector<tarn_core::outbound::Note>& held,
                          const std::string& wallet, const QuoteKey& key) {
  page->looking = true;
  settle_review(*page);
  say(*page, waiting_text(held));
  std::weak_ptr<Page> weak = page;
  task::spawn([rpc = page->ctx.rpc(), wallet, request = request_of(key)] { return settle_first(rpc, wallet, request); },
              [weak](tarn_core::Result<BeforeSigning> before) {
                auto p = weak.lock();
                if (!p) return;
                p->looking = false;
                settle_review(*p);
                if (!before) {
                  say(*p, std::string(i18n::tr(before.error().text())));
                  return;
                }
                // Empty when another look-up settled it all meanwhile.
                const std::string& text = before->held ? *before->held : before->text;
                say(*p, text.empty() ? details_intro() : text);
                tell_found(p->ctx, before->landed);
              });
}

// What a confirmation shows and signs: the order, the quote's or a fresh
// one that showed other fees, with what it shows.
struct Confirmation {
  SwapOrder swap;
  jupiter::Order order;
  std::string pay_text;
  std::string receive_symbol;
  std::optional<std::uint64_t> earlier_fee;
};

void confirm(const std::shared_ptr<Page>& page, Confirmation c, std::shared_ptr<const ctx::Unlocked> wallet);

// What "Sign and swap" knows of its swap when it ends on the main loop.
struct Started {
  Confirmation confirmation;
  std::string receive_text;
  std::shared_ptr<const ctx::Unlocked> wallet;
  // Its note in the record, made as it starts, through the node it goes to.
  std::optional<tarn_core::outbound::Noter> noter;
};

// The end of a swap's worker on the page: what held it, or the swap's own
// outcome; a swap that may have gone is looked up at once.
void finish_swap(const std::shared_ptr<Page>& page, Started started, Signed signed_swap) {
  const ctx::Ctx& ctx = page->ctx;
  page->running = false;
  settle_review(*page);
  if (!signed_swap.before) {
    const std::string text(i18n::tr(signed_swap.before.error().text()));
    say(*page, text);
    task::toast(ctx.toasts.get(), text);
    return;
  }
  const BeforeSigning& before = *signed_swap.before;
  tell_found(ctx, before.landed);
  if (!signed_swap.run) {
    say(*page, before.held ? *before.held : before.text);
    return;
  }
  tarn_core::Result<SwapOutcome>& run = *signed_swap.run;
  if (!run) {
    // Stays on the page, where the person looks next; the toast goes.
    say(*page, run.error().text());
    task::toast(ctx.toasts.get(), run.error().text());
    return;
  }
  Confirmation& c = started.confirmation;
  if (auto* landed = std::get_if<SwapLanded>(&*run)) {
    if (landed->first) {
      tell_landed(ctx, landed->signature, c.pay_text, started.receive_text);
    } else {
      say(*page, tarn_core::outbound::landing_text({tarn_core::outbound::Landing::Landed, {}, landed->signature}));
      ctx.refresh();
    }
    return;
  }
  if (auto* again = std::get_if<Repriced>(&*run)) {
    const std::uint64_t earlier = c.swap.shown.fee_lamports;
    c.swap.shown = again->shown;
    c.swap.confirmed = again->order;
    c.order = std::move(again->order);
    c.earlier_fee = earlier;
    confirm(page, std::move(c), std::move(started.wallet));
    return;
  }
  const MayHaveGone& gone = std::get<MayHaveGone>(*run);
  say(*page, gone.text);
  task::toast(ctx.toasts.get(), gone.text);
  if (gone.look_up) look_up_swap(page, *started.noter, gone.text, !c.swap.shown.gasless);
}

// "Sign and swap": on a worker, what holds the wallet settled first, then a
// fresh order for exactly the reviewed key (or the order confirmed again),
// checked, signed by the wallet, noted in the record before it leaves, and
// taken to the chain.
void start_swap(const std::shared_ptr<Page>& page, Started started) {
  page->running = true;
  settle_review(*page);
  say(*page, i18n::tr("Swapping\u2026"));
  const ctx::Ctx& ctx = page->ctx;
  auto client = jupiter::Client::from_env_or(ctx.state->settings.jupiter_api_key);
  tarn_core::rpc::Rpc rpc = ctx.rpc();
  const Confirmation& c = started.confirmation;
  started.noter.emplace(swap_note(c.swap.key, started.wallet->address, rpc.url(), ctx.state->settings.selected_cluster(),
                                  c.pay_text, started.receive_text));
  // Copied before `started` moves to the completion.
  SwapOrder order = c.swap;
  std::shared_ptr<const ctx::Unlocked> wallet = started.wallet;
  tarn_core::outbound::Noter noter = *started.noter;
  std::weak_ptr<Page> weak = page;
  task::spawn(
      [client = std::move(client), rpc = std::move(rpc), order = std::move(order), wallet = std::move(wallet),
       noter = std::move(noter), open = page_open(*page)]() -> Signed {
        auto taker = wallet->public_bytes();
        if (!taker) return Signed{std::move(taker).error(), std::nullopt};
        return sign_swap(
            client, order, rpc, *taker,
            [&wallet](std::span<const std::uint8_t> message) { return wallet->sign_message(message); }, noter, {},
            open);
      },
      [weak, started = std::move(started)](Signed signed_swap) mutable {
        if (auto p = weak.lock()) finish_swap(p, std::move(started), std::move(signed_swap));
      });
}

void confirm(const std::shared_ptr<Page>& page, Confirmation c, std::shared_ptr<const ctx::Unlocked> wallet) {
  const std::uint8_t decimals = c.swap.out_decimals;
  std::string receive_text =
      amount_text(tarn_core::format::parse_raw_u64(c.order.out_amount), decimals, c.receive_symbol);
  const ConfirmLines lines{c.pay_text, receive_text, amount_text(c.swap.shown.output.least, decimals, c.receive_symbol),
                           c.order.route_summary(), c.order.price_impact};
  const dialogs::SwapReview review{
      confirm_body(lines, c.swap.shown, c.earlier_fee), mint_line(i18n::tr("Pay mint"), c.swap.key.in_mint),
      mint_line(i18n::tr("Receive mint"), c.swap.key.out_mint), impact_level(c.order.price_impact) == Impact::VeryHigh};
  Started started{std::move(c), std::move(receive_text), std::move(wallet), std::nullopt};
  dialogs::confirm_swap(page->ctx, review, [weak = std::weak_ptr<Page>(page), started = std::move(started)]() mutable {
    if (auto p = weak.lock()) start_swap(p, std::move(started));
  });
}

void review(const std::shared_ptr<Page>& page) {
  const ctx::Ctx& ctx = page->ctx;
  if (!on_mainnet(ctx)) {
    task::toast(ctx.toasts.get(), i18n::tr("Switch to Mainnet to swap."));
    return;
  }
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  if (!wallet) {
    task::toast(ctx.toasts.get(), i18n::tr("Unlock a wallet first"));
    return;
  }
  // One swap of the page at a time, and none while the last one may land.
  if (page->running) {
    task::toast(ctx.toasts.get(), i18n::tr("The last swap is still under way."));
    return;
  }
  if (page->looking) {
    task::toast(ctx.toasts.get(), i18n::tr("The last swap is being looked up on the chain first."));
    return;
  }
  const Asset* pay = selected(page->pay, page->pay_picker);
  const Asset* receive = selected(page->receive, page->receive_picker);
  if (!pay || !receive || !pay->decimals) return;
  auto raw = tarn_core::format::parse_ui_amount(gtk_editable_get_text(GTK_EDITABLE(page->amount)), *pay->decimals);
  if (!raw || *raw == 0) {
    task::toast(ctx.toasts.get(), i18n::tr("Enter an amount"));
    return;
  }
  const QuoteKey key{pay->mint, receive->mint, *raw};
  // Only a quote for exactly these tokens and this amount is reviewed.
  if (!page->quote || page->quote->key != key) {
    drop_quote(*page);
    task::toast(ctx.toasts.get(), i18n::tr("Get a quote for this swap first"));
    return;
  }
  const tarn_core::swap_order::Shown& shown = page->quote->shown;
  // A quote read for another wallet says nothing of this one's fees.
  if (shown.wallet.text() != wallet->address) {
    drop_quote(*page);
    task::toast(ctx.toasts.get(), i18n::tr("Get a quote for this swap first"));
    return;
  }
  // Nothing new while a transaction of this wallet may still land.
  auto held = holding_now(ctx.rpc().url(), wallet->address);
  if (!held) {
    say(*page, std::string(i18n::tr(held.error().text())));
    return;
  }
  if (!held->empty()) {
    settle_holding_first(page, *held, wallet->address, key);
    return;
  }
  // What the quote showed (the fees, who pays them, the least) binds what the
  // signed transaction may take and must give.
  SwapOrder swap_order{key, wallet->address, slippage_of(ctx.state->settings), shown, page->quote->out_decimals,
                       std::nullopt};
  confirm(page,
          Confirmation{std::move(swap_order), page->quote->order, amount_text(*raw, *pay->decimals, pay->symbol),
                       receive->symbol, std::nullopt},
          std::make_shared<const ctx::Unlocked>(std::move(*wallet)));
}

}  // namespace

void update_balance_label(GtkLabel* label, const std::vector<Asset>& pay, std::size_t selected_row) {
  if (selected_row < pay.size()) gtk_label_set_text(label, balance_text(pay[selected_row]).c_str());
}

GtkWidget* build(const ctx::Ctx& ctx) {
  auto page = std::make_shared<Page>(ctx);

  const PageColumn layout = scrolled_page_column(520, 14);
  GtkWidget* column = layout.column;
  gtk_box_append(GTK_BOX(column), left_label("JUPITER SWAP V2", "mb-hero-kicker"));
  gtk_box_append(GTK_BOX(column), field::heading(i18n::tr("Swap"), "mb-page-title", 2));
  GtkWidget* refresh = ghost_button(i18n::tr("Refresh tokens"));
  gtk_box_append(GTK_BOX(column), refresh);

  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(card, "mb-card");
  gtk_box_append(GTK_BOX(column), card);
  gtk_box_append(GTK_BOX(card), left_label(i18n::tr("You pay"), "mb-muted"));
  GtkWidget* pay_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  const char* first_pay[] = {"SOL", nullptr};
  page->pay_picker = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(first_pay));
  gtk_widget_set_hexpand(GTK_WIDGET(page->pay_picker), TRUE);
  field::name(GTK_WIDGET(page->pay_picker), i18n::tr("You pay"));
  gtk_box_append(GTK_BOX(pay_row), GTK_WIDGET(page->pay_picker));
  page->amount = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_placeholder_text(page->amount, "0.0");
  field::name(GTK_WIDGET(page->amount), i18n::tr("Amount to pay"));
  gtk_box_append(GTK_BOX(pay_row), GTK_WIDGET(page->amount));
  GtkWidget* max_button = ghost_button(i18n::tr("Max"));
  gtk_box_append(GTK_BOX(pay_row), max_button);
  gtk_box_append(GTK_BOX(card), pay_row);
  page->balance = GTK_LABEL(left_label(i18n::tr("Balance: \u2014"), "mb-muted"));
  gtk_box_append(GTK_BOX(card), GTK_WIDGET(page->balance));
  GtkWidget* flip_button = ghost_button(i18n::tr("\u2195 Flip"));
  gtk_box_append(GTK_BOX(card), flip_button);
  gtk_box_append(GTK_BOX(card), left_label(i18n::tr("You receive"), "mb-muted"));
  GtkWidget* receive_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  const char* first_receive[] = {"USDC", nullptr};
  page->receive_picker = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(first_receive));
  gtk_widget_set_hexpand(GTK_WIDGET(page->receive_picker), TRUE);
  field::name(GTK_WIDGET(page->receive_picker), i18n::tr("You receive"));
  gtk_box_append(GTK_BOX(receive_row), GTK_WIDGET(page->receive_picker));
  gtk_box_append(GTK_BOX(card), receive_row);
  page->receive_label = GTK_LABEL(left_label(i18n::tr(kReceiveNone), "mb-heading"));
  gtk_label_set_wrap(page->receive_label, TRUE);
  gtk_box_append(GTK_BOX(card), GTK_WIDGET(page->receive_label));
  page->quote_button = ghost_button(i18n::tr("Get quote"));
  gtk_box_append(GTK_BOX(card), page->quote_button);
  page->details = GTK_LABEL(left_label(details_intro().c_str(), "mb-muted"));
  gtk_label_set_wrap(page->details, TRUE);
  // Service texts can carry long words (addresses, codes).
  gtk_label_set_wrap_mode(page->details, PANGO_WRAP_WORD_CHAR);
  wrap::no_hyphens(GTK_WIDGET(page->details));
  gtk_box_append(GTK_BOX(card), GTK_WIDGET(page->details));
  page->review = gtk_button_new_with_label(i18n::tr("Review swap"));
  gtk_widget_add_css_class(page->review, "mb-primary");
  gtk_widget_set_sensitive(page->review, FALSE);
  gtk_box_append(GTK_BOX(card), page->review);

  const std::string hint = std::string(i18n::tr("Mainnet. Optional free API key: Settings \u2192 Jupiter, from ")) +
                           std::string(tarn_core::service_hosts::kSwapPortal) +
                           i18n::tr(". Keyless works at a low rate limit.");
  GtkWidget* hint_label = left_label(hint.c_str(), "mb-muted");
  gtk_label_set_wrap(GTK_LABEL(hint_label), TRUE);
  gtk_box_append(GTK_BOX(column), hint_label);

  // The handlers belong to the page's widgets and hold the shared page data.
  gtk::connect(refresh, "clicked", [page](GtkButton*) { fill_pickers(*page); });
  gtk::connect(page->pay_picker, "notify::selected", [page](GtkDropDown*, GParamSpec*) {
    update_balance_label(page->balance, page->pay, gtk_drop_down_get_selected(page->pay_picker));
    drop_quote(*page);
    keep_tokens_apart(*page, i18n::tr("Pick two different tokens"));
  });
  gtk::connect(page->receive_picker, "notify::selected", [page](GtkDropDown*, GParamSpec*) {
    drop_quote(*page);
    keep_tokens_apart(*page, i18n::tr("Can't swap a token for itself"));
  });
  gtk::connect(page->amount, "changed", [page](GtkEditable*) { drop_quote(*page); });
  gtk::connect(max_button, "clicked", [page](GtkButton*) { max(*page); });
  gtk::connect(flip_button, "clicked", [page](GtkButton*) { flip(*page); });
  gtk::connect(page->quote_button, "clicked", [page](GtkButton*) { get_quote(page); });
  gtk::connect(page->review, "clicked", [page](GtkButton*) { review(page); });

  fill_pickers(*page);
  // Shown, and while shown, the page lists the balances of the last snapshot.
  gtk::connect(layout.page, "map", [page](GtkWidget*) { refill_if_stale(*page); });
  {
    std::weak_ptr<Page> weak = page;
    GtkWidget* root = layout.page;
    ctx.on_repaint([weak, root] {
      auto p = weak.lock();
      if (p && gtk_widget_get_mapped(root)) refill_if_stale(*p);
    });
  }
  return layout.page;
}

}  // namespace tarn_vault::pages::swap
