// The Swap page from Review to what became of the swap: the look-up first,
// the confirmation, "Sign and swap" on a worker, and the swap's end, told
// once by whichever window marks it told.
#include <adwaita.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/outbound/words.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/swap_confirm.hpp"
#include "ui/pages/look_first.hpp"
#include "ui/pages/swap/swap_page.hpp"

namespace tarn_vault::pages::swap {

namespace i18n = tarn_core::i18n;
namespace jupiter = tarn_core::jupiter;
namespace outbound = tarn_core::outbound;
namespace words = tarn_core::outbound::words;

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

// An end of the page's own swap, told by this window as it marks it told:
// a landing as any landed swap, another end in a toast.
void tell_end(const ctx::Ctx& ctx, const outbound::Note& note) {
  if (note.end == outbound::End::Landed && note.activity) {
    const std::string& signature = note.end_signature.empty() ? note.sent.signature : note.end_signature;
    tell_landed(ctx, signature, note.activity->pay, note.activity->recv);
    return;
  }
  task::toast(ctx.toasts.get(), words::told_later(note));
  ctx.refresh();
}

// Marks the swap's end told; true for this window alone, which tells it.
bool marked_told(const outbound::Note& note) {
  auto marked = outbound::mark_told(note.id);
  return marked && *marked;
}

// The noted swap that may have gone looked up on the chain: Review holds
// until the look-up ends, and a landing it settles is told as any landed swap.
void look_up_swap(const std::shared_ptr<Page>& page, const outbound::Noter& noter, const std::string& why,
                  bool wallet_pays_fee) {
  if (!noter.noted()) return;
  page->looking = true;
  settle_review(*page);
  say(*page, why + "\n" + words::waiting({*noter.noted()}));
  task::spawn([rpc = page->ctx.rpc(), noter, wallet_pays_fee] { return settle_swap(rpc, noter, wallet_pays_fee); },
              [weak = std::weak_ptr<Page>(page), why](LookedUp found) {
                auto p = weak.lock();
                if (!p) return;
                p->looking = false;
                say(*p, why + "\n" + found.text);
                settle_review(*p);
                if (!found.settled) return;
                // An end shown here is told; a landing as any landed swap.
                const bool told_here = marked_told(found.note);
                if (found.landed && told_here) return tell_end(p->ctx, found.note);
                if (found.landed) p->ctx.refresh();
              });
}

// The look-up before the confirmation and its answer, through the pages'
// one wiring; Review goes on once nothing holds the wallet.
LookFirst look_for(const std::shared_ptr<Page>& page, const QuoteKey& key, const std::string& wallet,
                   const tarn_core::rpc::Rpc& node) {
  const std::weak_ptr<Page> weak = page;
  LookFirst look{asked_of(key, wallet), node, shown_network(page->ctx), page};
  look.wait = [weak](bool waiting) {
    if (auto p = weak.lock()) {
      p->looking = waiting;
      settle_review(*p);
    }
  };
  look.say = [weak](const std::string& text) {
    if (auto p = weak.lock()) say(*p, text);
  };
  look.go_on = [weak] {
    if (auto p = weak.lock()) review(p, true);
  };
  // Told or not, this swap is done; told here only by the window that marks it.
  look.landed = [weak](const outbound::Note& landed, bool news) {
    auto p = weak.lock();
    if (!p) return;
    say(*p, words::already_landed(landed));
    if (news) return tell_end(p->ctx, landed);
    p->ctx.refresh();
  };
  look.tell = [weak](const outbound::Note& ended) {
    if (auto p = weak.lock()) tell_end(p->ctx, ended);
  };
  return look;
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

void confirm(const std::shared_ptr<Page>& page, Confirmation c, std::shared_ptr<const ctx::Unlocked> wallet,
             LookFirst look);

// What "Sign and swap" knows of its swap when it ends on the main loop.
struct Started {
  Confirmation confirmation;
  std::string receive_text;
  std::shared_ptr<const ctx::Unlocked> wallet;
  LookFirst look;
  // Its note in the record, made as it starts, through the node it goes to.
  std::optional<outbound::Noter> noter;
};

// The end of a swap's worker on the page: what held it, or the swap's own
// outcome; a swap that may have gone is looked up at once.
void finish_swap(const std::shared_ptr<Page>& page, Started started, Signed signed_swap) {
  const ctx::Ctx& ctx = page->ctx;
  page->running = false;
  settle_review(*page);
  if (signed_swap.before.state != Clearance::Clear) {
    say(*page, "");
    return answer(ctx, started.look, signed_swap.before);
  }
  if (!signed_swap.run) return;
  tarn_core::Result<SwapOutcome>& run = *signed_swap.run;
  if (!run) {
    // Stays on the page, where the person looks next; the toast goes. An
    // end the chain told is told here.
    if (auto ended = started.noter->noted()) (void)outbound::mark_told(ended->id);
    say(*page, run.error().text());
    task::toast(ctx.toasts.get(), run.error().text());
    return;
  }
  Confirmation& c = started.confirmation;
  if (auto* landed = std::get_if<SwapLanded>(&*run)) {
    if (marked_told(landed->note)) return tell_landed(ctx, landed->signature, c.pay_text, started.receive_text);
    say(*page, outbound::landing_text({outbound::Landing::Landed, {}, landed->signature}));
    ctx.refresh();
    return;
  }
  if (auto* again = std::get_if<Repriced>(&*run)) {
    const std::uint64_t earlier = c.swap.shown.fee_lamports;
    c.swap.shown = again->shown;
    c.swap.confirmed = again->order;
    c.order = std::move(again->order);
    c.earlier_fee = earlier;
    confirm(page, std::move(c), std::move(started.wallet), std::move(started.look));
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
  const tarn_core::rpc::Rpc rpc = started.look.node;
  const Confirmation& c = started.confirmation;
  started.noter.emplace(swap_note(c.swap.key, started.wallet->address, rpc.url(), ctx.state->settings.selected_cluster(),
                                  c.pay_text, started.receive_text));
  // Copied before `started` moves to the completion.
  SwapOrder order = c.swap;
  std::shared_ptr<const ctx::Unlocked> wallet = started.wallet;
  outbound::Noter noter = *started.noter;
  task::spawn(
      [client = std::move(client), rpc, order = std::move(order), wallet = std::move(wallet),
       noter = std::move(noter)]() -> Signed {
        auto taker = wallet->public_bytes();
        if (!taker) {
          Signed refused;
          refused.before.state = Clearance::Unknown;
          refused.before.text = taker.error().text();
          return refused;
        }
        return sign_swap(client, order, rpc, *taker,
                         [&wallet](std::span<const std::uint8_t> message) { return wallet->sign_message(message); },
                         noter);
      },
      [weak = std::weak_ptr<Page>(page), started = std::move(started)](Signed signed_swap) mutable {
        if (auto p = weak.lock()) finish_swap(p, std::move(started), std::move(signed_swap));
      });
}

void confirm(const std::shared_ptr<Page>& page, Confirmation c, std::shared_ptr<const ctx::Unlocked> wallet,
             LookFirst look) {
  const std::uint8_t decimals = c.swap.out_decimals;
  std::string receive_text =
      amount_text(tarn_core::format::parse_raw_u64(c.order.out_amount), decimals, c.receive_symbol);
  const ConfirmLines lines{c.pay_text, receive_text, amount_text(c.swap.shown.output.least, decimals, c.receive_symbol),
                           c.order.route_summary(), c.order.price_impact};
  const dialogs::SwapReview review{
      confirm_body(lines, c.swap.shown, c.earlier_fee), mint_line(i18n::tr("Pay mint"), c.swap.key.in_mint),
      mint_line(i18n::tr("Receive mint"), c.swap.key.out_mint), impact_level(c.order.price_impact) == Impact::VeryHigh};
  Started started{std::move(c), std::move(receive_text), std::move(wallet), std::move(look), std::nullopt};
  dialogs::confirm_swap(page->ctx, review, [weak = std::weak_ptr<Page>(page), started = std::move(started)]() mutable {
    if (auto p = weak.lock()) start_swap(p, std::move(started));
  });
}

// Only a quote for exactly these tokens and this amount, read for this
// wallet, is reviewed: its key, or nothing and the toast said why.
std::optional<QuoteKey> reviewable(Page& page, const ctx::Unlocked& wallet) {
  const ctx::Ctx& ctx = page.ctx;
  const Asset* pay = selected(page.pay, page.pay_picker);
  const Asset* receive = selected(page.receive, page.receive_picker);
  if (!pay || !receive || !pay->decimals) return std::nullopt;
  auto raw = tarn_core::format::parse_ui_amount(gtk_editable_get_text(GTK_EDITABLE(page.amount)), *pay->decimals);
  if (!raw || *raw == 0) {
    task::toast(ctx.toasts.get(), i18n::tr("Enter an amount"));
    return std::nullopt;
  }
  const QuoteKey key{pay->mint, receive->mint, *raw};
  // A quote read for another wallet says nothing of this one's fees.
  if (!page.quote || page.quote->key != key || page.quote->shown.wallet.text() != wallet.address) {
    drop_quote(page);
    task::toast(ctx.toasts.get(), i18n::tr("Get a quote for this swap first"));
    return std::nullopt;
  }
  return key;
}

}  // namespace

void review(const std::shared_ptr<Page>& page, bool looked_up) {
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
  const std::optional<QuoteKey> key = reviewable(*page, *wallet);
  if (!key) return;
  // Nothing new while a transaction of this wallet may still land, and not
  // this swap again once it landed.
  LookFirst look = look_for(page, *key, wallet->address, ctx.rpc());
  if (!looked_up && look_up_first(ctx, look)) return;
  const Asset* pay = selected(page->pay, page->pay_picker);
  const Asset* receive = selected(page->receive, page->receive_picker);
  // What the quote showed (the fees, who pays them, the least) binds what the
  // signed transaction may take and must give.
  SwapOrder swap_order{*key, wallet->address, slippage_of(ctx.state->settings), page->quote->shown,
                       page->quote->out_decimals, std::nullopt};
  confirm(page,
          Confirmation{std::move(swap_order), page->quote->order, amount_text(key->amount, *pay->decimals, pay->symbol),
                       receive->symbol, std::nullopt},
          std::make_shared<const ctx::Unlocked>(std::move(*wallet)), std::move(look));
}

}  // namespace tarn_vault::pages::swap
