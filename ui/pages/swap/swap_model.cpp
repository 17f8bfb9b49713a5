/*
 * Does the widget-free work of a Jupiter swap. A snapshot and optional presets become the token
 * lists; check_quote turns the chosen rows and typed amount into a QuoteKey in raw units;
 * ask_quote fetches the order and reads what it shows the wallet; quote_view and confirm_body put
 * that into words. sign_swap looks for an earlier swap with the same request before run_swap
 * compares the order with what the user reviewed and sends it. The noter keeps a note of a swap
 * that may have gone, and settle_swap follows that note to its end.
 */
#include "core/model/signer_vars.hpp"
#include "ui/pages/swap/swap_model.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/inspect/swap_order.hpp"
#include "core/outbound/swap_run.hpp"
#include "core/outbound/words.hpp"
#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/net/parallel.hpp"
#include "core/net/token_facts.hpp"
#include "ui/base/env.hpp"
#include "ui/base/refresh_failure.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "ui/widgets/holdings_model.hpp"

namespace tarn_vault::pages::swap {

namespace format = tarn_core::format;
using tarn_core::Error;
using tarn_core::Result;
using tarn_core::i18n::said;
using tarn_core::i18n::tr;

namespace {

// SOL is listed under the wrapped SOL mint, because an order request names both tokens by mint.
// The balance is the native lamports: 1500000000 at 9 decimals is 1.5 SOL.
Asset sol_asset(const tarn_core::rpc::Snapshot& snapshot) {
  return Asset{std::string(kWrappedSolMint), "SOL", snapshot.lamports, format::kSolDecimals};
}

Asset held_asset(const tarn_core::rpc::Snapshot& snapshot, const tarn_core::rpc::TokenBalance& t) {
  return Asset{t.mint, holdings::token_symbol(snapshot, t.mint), format::parse_raw_u64(t.amount_raw), t.decimals};
}

// A core sentence as the page shows it: in the catalog's words when it has them.
std::string core_text(const Error& error) { return std::string(tr(error.text())); }

// An order the service did not give, told as the page shows it: the
// window's sentence, then the service's or the network library's words.
Error quote_refused(const Error& error) {
  using tarn_vault::paint::FailureCause;
  // Indexed by the number of the FailureCause, so the rows must stay in that enum's order and a
  // new cause needs its own row.
  static constexpr const char* kSaid[] = {
      "No quote: the swap service could not be reached.",
      "No quote: the swap service did not answer in time.",
      "No quote: the swap service answered with an error.",
      "No quote: the swap service's answer could not be read.",
      "No quote: the swap service could not be asked.",
  };
  const FailureCause cause = tarn_vault::paint::failure_cause(error);
  return Error::message(std::string(tr(kSaid[static_cast<int>(cause)])) + "\n" + error.text());
}

using tarn_core::outbound::Landing;
using tarn_core::outbound::Note;
namespace words = tarn_core::outbound::words;

// What an order shows the wallet `taker` for this key, as the core reads it.
Result<tarn_core::swap_order::Shown> shown_of(const tarn_core::jupiter::Order& order, const QuoteKey& key,
                                              std::string_view taker, std::uint8_t out_decimals,
                                              std::optional<std::uint16_t> slippage_bps) {
  auto wallet = tarn_core::tx::PublicKey::parse(taker);
  auto in_mint = tarn_core::tx::PublicKey::parse(key.in_mint);
  auto out_mint = tarn_core::tx::PublicKey::parse(key.out_mint);
  if (!in_mint) return Error::message(tr("The token you pay has an unreadable mint address. Nothing was signed."));
  if (!out_mint) return Error::message(tr("The token you receive has an unreadable mint address. Nothing was signed."));
  if (!wallet) return Error::message(tr("Unlock a wallet first"));
  return tarn_core::swap_order::shown_for(order, *wallet,
                                         {*in_mint, key.amount, *out_mint, out_decimals, std::nullopt, slippage_bps});
}

}  // namespace

// Puts SOL at row 0 of both lists, which fill uses as its fallback. Pay then has the held tokens;
// receive has the known tokens, then the held ones not yet listed.
AssetLists build_asset_lists(const tarn_core::rpc::Snapshot& snapshot, bool of_active_wallet) {
  // Another wallet's snapshot (kept through a switch whose refresh failed)
  // says nothing of this one.
  if (!of_active_wallet) {
    // The one-argument call takes the default for of_active_wallet, which must be true or this
    // would call itself without end.
    AssetLists lists = build_asset_lists(tarn_core::rpc::Snapshot{});
    // The blank snapshot would show SOL as 0. Marking its balance unknown shows a dash instead,
    // while its decimals stay, so an amount can still be parsed.
    for (auto* list : {&lists.pay, &lists.receive}) {
      for (Asset& a : *list) {
        if (a.mint == kWrappedSolMint) a.balance_known = false;
      }
    }
    return lists;
  }
  AssetLists lists;
  lists.pay.push_back(sol_asset(snapshot));
  for (const auto& t : snapshot.tokens) {
    // SOL already has a row under this mint, and row_of would find only the first of two. A
    // wrapped SOL balance is not added to the SOL row.
    if (t.mint.empty() || t.mint == kWrappedSolMint) continue;
    lists.pay.push_back(held_asset(snapshot, t));
  }
  lists.receive.push_back(sol_asset(snapshot));
  for (const auto& known : tarn_core::tokens::kKnownTokens) {
    if (known.mint == kWrappedSolMint) continue;
    // A known token the wallet does not hold keeps amount 0 and no decimals; the empty decimals
    // later make ask_quote read them from the mint.
    Asset a{std::string(known.mint), std::string(known.symbol), 0, std::nullopt};
    for (const auto& t : snapshot.tokens) {
      if (t.mint != known.mint) continue;
      a.amount_raw = format::parse_raw_u64(t.amount_raw);
      a.decimals = t.decimals;
      break;
    }
    lists.receive.push_back(std::move(a));
  }
  for (const auto& t : snapshot.tokens) {
    // Checked against the list as it grows, so a mint the snapshot has twice is still added once.
    if (t.mint == kWrappedSolMint || row_of(lists.receive, t.mint)) continue;
    lists.receive.push_back(held_asset(snapshot, t));
  }
  return lists;
}

std::string env_trim(const char* name) { return pages::signer::request_value(name); }

Presets presets_from_env() {
  namespace sv = tarn_core::signer_vars;
  return Presets{env_trim(sv::kSwapIn), env_trim(sv::kSwapOut), env_trim(sv::kSwapAmount), env_trim(sv::kSwapOutSymbol)};
}

Filled fill(const tarn_core::rpc::Snapshot& snapshot, const Presets& presets, bool of_active_wallet) {
  Filled f;
  f.lists = build_asset_lists(snapshot, of_active_wallet);
  auto& receive = f.lists.receive;
  // A preset token not yet listed goes to the end, so the earlier rows keep their places. Its
  // decimals are left open for ask_quote to read.
  if (!presets.out_mint.empty() && !row_of(receive, presets.out_mint)) {
    receive.push_back(Asset{presets.out_mint,
                            presets.out_symbol.empty() ? tarn_core::tokens::display_symbol(presets.out_mint)
                                                       : presets.out_symbol,
                            0, std::nullopt});
  }
  // A preset pay token the wallet does not hold falls back to row 0, SOL.
  if (!presets.in_mint.empty()) f.pay_row = row_of(f.lists.pay, presets.in_mint).value_or(0);
  if (presets.out_mint.empty()) {
    f.receive_row = 0;
    for (std::size_t i = 0; i < receive.size(); ++i) {
      if (receive[i].symbol == "USDC") {
        f.receive_row = i;
        break;
      }
    }
  } else {
    f.receive_row = row_of(receive, presets.out_mint).value_or(0);
  }
  if (!presets.amount.empty()) f.amount = presets.amount;
  // Presets can put one token on both sides: with held USDC to pay and nothing set to receive,
  // USDC is also the receive default. first_other then moves receive to row 0, SOL.
  if (f.pay_row < f.lists.pay.size() && f.receive_row < receive.size() &&
      f.lists.pay[f.pay_row].mint == receive[f.receive_row].mint) {
    if (auto other = first_other(receive, f.lists.pay[f.pay_row].mint)) f.receive_row = *other;
  }
  return f;
}

// Gives one row for each asset in the list's order, because the picker's row number is used as an
// index into that list; receive_rows must do the same. Unknown decimals or balance show a dash,
// since a zero would read as a real balance.
std::vector<std::string> pay_rows(const std::vector<Asset>& pay) {
  std::vector<std::string> rows;
  for (const auto& a : pay) {
    rows.push_back(a.symbol + "  " +
                   (a.decimals && a.balance_known ? format::format_ui_amount(a.amount_raw, *a.decimals) : "\u2014"));
  }
  return rows;
}

std::vector<std::string> receive_rows(const std::vector<Asset>& receive) {
  std::vector<std::string> rows;
  for (const auto& a : receive) rows.push_back(a.symbol);
  return rows;
}

std::string balance_text(const Asset& asset) {
  if (!asset.decimals || !asset.balance_known) return tr("Balance: \u2014");
  return said("Balance: {amount} {symbol}", {{"{amount}", format::format_ui_amount(asset.amount_raw, *asset.decimals)},
                                             {"{symbol}", asset.symbol}});
}

// In rows A, B, C it gives 1 for A and 0 for B; with A alone it gives nothing for A.
std::optional<std::size_t> first_other(const std::vector<Asset>& receive, std::string_view mint) {
  for (std::size_t i = 0; i < receive.size(); ++i) {
    if (receive[i].mint != mint) return i;
  }
  return std::nullopt;
}

// The empty result keeps "not listed" apart from row 0. Mints are compared, not symbols, since two
// tokens can share a symbol. For a mint that is there twice the first row is given.
std::optional<std::size_t> row_of(const std::vector<Asset>& assets, std::string_view mint) {
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (assets[i].mint == mint) return i;
  }
  return std::nullopt;
}

// The first failed test gives the sentence the page toasts. The null test must stand before the
// mints are read, and the decimals test before the amount is parsed.
Result<QuoteKey> check_quote(bool mainnet, bool have_wallet, const Asset* pay, const Asset* receive,
                             std::string_view amount_text) {
  if (!mainnet) return Error::message(tr("Jupiter Swap V2 is mainnet-only. Switch the header to Mainnet."));
  if (!have_wallet) return Error::message(tr("Unlock a wallet first"));
  if (!pay || !receive) return Error::message(tr("Pick tokens to swap"));
  if (pay->mint == receive->mint) return Error::message(tr("Pick two different tokens"));
  // Only SOL and held tokens are paid, whose decimals are known.
  if (!pay->decimals) return Error::message(tr("Pick tokens to swap"));
  // Typed text becomes raw units here: "1.5" at 6 decimals is 1500000. run_swap later compares
  // that exact figure with the order's amount.
  auto raw = format::parse_ui_amount(amount_text, *pay->decimals);
  if (!raw) return std::move(raw).error();
  if (*raw == 0) return Error::message(tr("Enter an amount greater than 0"));
  return QuoteKey{pay->mint, receive->mint, *raw};
}

// Fetches the order and, when the caller does not know them, the mint's decimals side by side. If
// either fails there is no quote. An order that came but cannot be reviewed is still returned,
// with the reason held in shown.
Result<Quoted> ask_quote(const tarn_core::jupiter::Client& client, const tarn_core::rpc::Rpc& node,
                         const QuoteKey& key, const std::string& taker, std::optional<std::uint16_t> slippage_bps,
                         std::optional<std::uint8_t> out_decimals) {
  std::optional<Result<tarn_core::jupiter::Order>> order;
  std::optional<Result<tarn_core::rpc::MintFacts>> mint;
  // The jobs write through references into the locals above, each to its own optional, so run_all
  // must be done with them before the results are read.
  std::vector<tarn_core::parallel::Job> jobs{
      [&] { order = client.order(key.in_mint, key.out_mint, key.amount, taker, slippage_bps); }};
  if (!out_decimals) jobs.push_back([&] { mint = tarn_core::rpc::mint_facts(node, key.out_mint); });
  tarn_core::parallel::run_all(std::move(jobs), 2);
  if (!order) return Error::message(tr("The swap service could not be asked for a quote."));
  if (!*order) return quote_refused(order->error());
  // Without decimals the output cannot be told: 2500000 raw units are 2.5 at 6 decimals but 0.0025
  // at 9. So even a good order is refused when this read failed.
  if (!out_decimals) {
    if (!mint || !*mint) {
      const std::string why = mint ? mint->error().text() : std::string(tr("the read did not finish"));
      return Error::message(said(
          "No quote is shown: the decimals of the token you receive could not be read from the network ({why}).",
          {{"{why}", why}}));
    }
    out_decimals = (*mint)->decimals;
  }
  Quoted quoted{std::move(**order), *out_decimals};
  // Reads quoted.order, as the local order was moved from just above. A failure is stored, not
  // returned, so quote_view can still show the quote's lines beside the reason.
  quoted.shown = shown_of(quoted.order, key, taker, *out_decimals, slippage_bps);
  return quoted;
}

std::string amount_text(std::uint64_t raw, std::uint8_t decimals, std::string_view symbol) {
  return format::format_ui_amount(raw, decimals) + " " + std::string(symbol);
}

QuoteView quote_view(const Quoted& quoted, std::string_view out_symbol) {
  const tarn_core::jupiter::Order& order = quoted.order;
  const std::uint8_t out_decimals = quoted.out_decimals;
  std::vector<std::string> lines;
  lines.push_back(said("Router: {route}", {{"{route}", order.route_summary()}}));
  lines.push_back(said("Mode: {mode}", {{"{mode}", order.mode.empty() ? std::string("ultra") : order.mode}}));
  if (order.price_impact) {
    lines.push_back(said("Price impact: {percent}%", {{"{percent}", format::fixed_decimal(*order.price_impact, 4)}}));
  }
  if (order.in_usd_value && order.out_usd_value) {
    lines.push_back(format::format_usd(*order.in_usd_value) + " \u2192 " + format::format_usd(*order.out_usd_value));
  }
  // A fee below the limit gets no line; one exactly at it does.
  if (order.fee_bps && *order.fee_bps >= kSmallestFeeShownBps) {
    lines.push_back(said("App fee: {bps} bps", {{"{bps}", format::shortest_decimal(*order.fee_bps)}}));
  }
  // Who pays and the least output as the bytes and the order say them, never the order's mark alone.
  if (quoted.shown && quoted.shown->gasless) lines.push_back(tr("Gasless: yes"));
  if (quoted.shown) {
    lines.push_back(said("Min received: {amount}",
                         {{"{amount}", amount_text(quoted.shown->output.least, out_decimals, out_symbol)}}));
  }
  if (!order.error.empty()) lines.push_back(order.error);
  // An order that has a transaction the wallet cannot review says why at the quote.
  if (order.wire && !quoted.shown) lines.push_back(core_text(quoted.shown.error()));

  QuoteView view;
  view.receive = said("You receive {amount}",
                      {{"{amount}", amount_text(format::parse_raw_u64(order.out_amount), out_decimals, out_symbol)}});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) view.details += '\n';
    view.details += lines[i];
  }
  // Review needs both the transaction bytes and a reading of them. get_quote relies on this when
  // it dereferences shown.
  view.reviewable = order.wire && quoted.shown;
  // The toast takes the first cause that fits: bytes that could not be shown, an unreadable order,
  // the service's own words, then a general sentence. With wire present only shown can have
  // failed, so its error may be read.
  if (!view.reviewable) {
    if (order.wire) {
      view.toast = core_text(quoted.shown.error());
    } else if (order.unreadable) {
      view.toast = std::string(tr(tarn_core::swap_order::kUnreadable));
    } else {
      view.toast = order.error.empty() ? std::string(tr("Quote ok, but Jupiter could not build a transaction")) : order.error;
    }
  }
  return view;
}

// A missing impact counts as Normal and gives no warning, though impact_text shows a dash for it.
// A value equal to a limit belongs to that level. The very high limit is tested first, so a value
// past both is not told as merely elevated.
Impact impact_level(std::optional<double> price_impact) {
  if (!price_impact) return Impact::Normal;
  if (*price_impact >= kVeryHighImpact) return Impact::VeryHigh;
  if (*price_impact >= kElevatedImpact) return Impact::Elevated;
  return Impact::Normal;
}

std::string impact_text(std::optional<double> price_impact) {
  return price_impact ? format::fixed_decimal(*price_impact, 4) + "%" : std::string("\u2014");
}

std::string confirm_body(const ConfirmLines& lines, const tarn_core::swap_order::Shown& shown,
                         std::optional<std::uint64_t> earlier_fee) {
  std::string body = said("Pay {pay}\nReceive about {receive}\nAt least {least}\nRoute {route}\nPrice impact "
                          "{impact}\nFees up to {fees} SOL",
                          {{"{pay}", lines.pay},
                           {"{receive}", lines.receive},
                           {"{least}", lines.least},
                           {"{route}", lines.route},
                           {"{impact}", impact_text(lines.price_impact)},
                           {"{fees}", format::format_sol(shown.fee_lamports)}});
  // Who pays as the bytes say it, never the order's mark alone.
  // Appended, not "\n" + text: GCC 12 warns falsely about an insert at the front.
  if (shown.gasless) {
    body += '\n';
    body += tr("Gasless: yes");
  }
  body += '\n';
  body += tr("Cluster Mainnet");
  body += "\n\n";
  body += tr("Signing stays in this vault. The swap cannot be reversed once it lands.");
  switch (impact_level(lines.price_impact)) {
    case Impact::VeryHigh: body += std::string("\n\n") + tr("Price impact is very high. You may receive far less than expected."); break;
    case Impact::Elevated: body += std::string("\n\n") + tr("Price impact is elevated. Check the destination mint before signing."); break;
    case Impact::Normal: break;
  }
  // With an earlier fee given, the body names it beside the new one, so the user can see what
  // changed since the first confirmation.
  if (earlier_fee) {
    body += "\n\n" + said("The fresh order's fees differ from the {fees} SOL you confirmed before. Nothing was signed: "
                           "confirm these to swap.",
                           {{"{fees}", format::format_sol(*earlier_fee)}});
  }
  return body;
}

std::string mint_line(std::string_view label, std::string_view mint) {
  return std::string(label) + "  " + std::string(mint);
}

// Two texts are joined by an arrow. With one side empty the other stands alone, and two empty ones
// give an empty text.
std::string swap_summary(std::string_view pay, std::string_view receive) {
  if (!pay.empty() && !receive.empty()) return std::string(pay) + " \u2192 " + std::string(receive);
  return std::string(pay.empty() ? receive : pay);
}

std::string notification_id(std::string_view kind, std::string_view signature) {
  return "tarn-" + std::string(kind) + "-" + std::string(signature);
}

// Tokens A and B with 1500000 raw units give "A>B:1500000". swap_note and asked_of both use this,
// so a note and a look-up for the same swap carry equal text; a changed form would not match notes
// written before.
std::string request_of(const QuoteKey& key) {
  return key.in_mint + ">" + key.out_mint + ":" + std::to_string(key.amount);
}

tarn_core::outbound::Note swap_note(const QuoteKey& key, std::string_view wallet, std::string_view node_url,
                                    const tarn_core::cluster::Cluster& cluster, std::string pay_text,
                                    std::string receive_text) {
  tarn_core::outbound::Note note;
  note.holder = std::string(kSwapPage);
  note.request = request_of(key);
  note.node = std::string(node_url);
  note.cluster = cluster;
  note.wallet = std::string(wallet);
  // The summary must be made before the next statement, which moves both texts away.
  note.paid = swap_summary(pay_text, receive_text);
  note.activity = tarn_core::outbound::Activity{std::string(kSwapKind), std::move(pay_text), std::move(receive_text),
                                                key.in_mint, key.out_mint};
  return note;
}

Asked asked_of(const QuoteKey& key, std::string_view wallet) {
  return Asked{std::string(kSwapPage), request_of(key), std::string(wallet)};
}

// Errors are for a swap that was refused or whose failure is known; the outcomes are landed, given
// back with new fees, or possibly gone. The signer is used only by swap_run::run, so a return
// before that call leaves nothing signed.
Result<SwapOutcome> run_swap(const tarn_core::jupiter::Client& client, const SwapOrder& order,
                             const tarn_core::rpc::Rpc& node, const tarn_core::bytes::Pubkey& taker_key,
                             const tarn_core::tx::MessageSigner& sign, const tarn_core::outbound::Noter& noter,
                             const tarn_core::outbound::Wait& wait) {
  // An order already confirmed is used as it is; asking again could bring yet another fee and
  // another confirmation.
  auto fresh = order.confirmed ? Result<tarn_core::jupiter::Order>(*order.confirmed)
                               : client.order(order.key.in_mint, order.key.out_mint, order.key.amount, order.taker,
                                              order.slippage_bps);
  if (!fresh) return std::move(fresh).error();
  if (!fresh->wire) {
    if (fresh->unreadable) return Error::message(std::string(tr(tarn_core::swap_order::kUnreadable)));
    return Error::message(fresh->error.empty() ? std::string(tr("Jupiter could not build a swap transaction"))
                                               : fresh->error);
  }
  // What is signed must be the swap the user reviewed; an answer that names
  // other tokens or another amount is not signed.
  const bool other_tokens = (!fresh->in_mint.empty() && fresh->in_mint != order.key.in_mint) ||
                            (!fresh->out_mint.empty() && fresh->out_mint != order.key.out_mint);
  // An empty field is no mismatch here. For a key of 1500000, an in_amount of "1500000" or ""
  // passes and "1500001" is refused.
  const bool other_amount = !fresh->in_amount.empty() && format::parse_raw_u64(fresh->in_amount) != order.key.amount;
  if (other_tokens || other_amount) {
    return Error::message(
        tr("The swap service answered with an order for other tokens or another amount. Nothing was signed."));
  }
  auto shown = shown_of(*fresh, order.key, order.taker, order.out_decimals, order.slippage_bps);
  if (!shown) return Error::message(core_text(shown.error()));
  // The signing key is handed in apart from the taker text, so the two could name different
  // wallets; this test ties them together.
  if (tarn_core::tx::PublicKey(taker_key) != shown->wallet) {
    return Error::message(tr("The unlocked wallet is not the one the swap was quoted for. Nothing was signed."));
  }
  // The trial run gives at least the least the quote showed, and the fresh order's own.
  shown->output.least = std::max(shown->output.least, order.shown.output.least);
  // The user agreed to one fee and one payer, so a change in either goes back for consent: 5000
  // lamports reviewed and 7000 now ends in Repriced, and so would 4000. The least was raised just
  // above, so 990 reviewed against a fresh 980 is carried on as 990.
  if (shown->fee_lamports != order.shown.fee_lamports || shown->gasless != order.shown.gasless) {
    // Held to its own fees, it must pass everything else before it is shown:
    // an order refused for another reason is refused now, not asked again.
    if (auto checked = tarn_core::swap_order::check(*fresh->wire, *shown, node); !checked) {
      return Error::message(core_text(checked.error()));
    }
    return SwapOutcome{Repriced{std::move(*fresh), *shown}};
  }
  // The run's outcome is the page's: landed only once the chain says so.
  auto done = tarn_core::swap_run::run(client, *fresh, *shown, node, sign, noter.before_send(), wait);
  if (done) {
    const std::optional<Note> noted = noter.noted();
    // The run's own answer, which the page shows: not a landing found later.
    if (noted) (void)noter.accepted(noted->sent);
    // A landed swap is reported as landed with or without a note. If ending the note failed, the
    // outcome carries it as it was read; if there was none, a blank one.
    auto ended = noted ? tarn_core::outbound::end_note(*noted, Landing{Landing::Landed, {}, done->signature})
                       : Result<tarn_core::outbound::Settled>(Error::message("not noted"));
    return SwapOutcome{SwapLanded{done->signature, ended ? ended->note : noted.value_or(Note{})}};
  }
  const tarn_core::swap_run::Failure& failure = done.failure();
  // The end is known in this branch, so a plain error goes back. The returns after it give
  // MayHaveGone, because there the end is still open.
  if (!failure.noted) {
    const std::optional<Note> noted = noter.noted();
    if (failure.step == tarn_core::swap_run::Step::Landing && noted) {
      // The chain told its end (failed, or expired): recorded as every end is.
      (void)tarn_core::outbound::settle_one(node, *noted, wait);
    } else {
      // Refused before it left: it never can land.
      (void)noter.forget();
    }
    return Error::message(tarn_core::swap_run::failure_text(failure));
  }
  // It may have gone: the note stays until the chain settles it. A look-up
  // that waited as long as it may is not started again at once.
  if (failure.step == tarn_core::swap_run::Step::Landing) {
    return SwapOutcome{MayHaveGone{words::not_known({{noter.noted().value_or(Note{}), failure.error.text()}}), false}};
  }
  // Unlike the case above, the wait for the landing was not the step that failed, so a look-up may
  // start at once.
  return SwapOutcome{MayHaveGone{tarn_core::swap_run::failure_text(failure), true}};
}

Signed sign_swap(const tarn_core::jupiter::Client& client, const SwapOrder& order, const tarn_core::rpc::Rpc& node,
                 const tarn_core::bytes::Pubkey& taker_key, const tarn_core::tx::MessageSigner& sign,
                 const tarn_core::outbound::Noter& noter, const tarn_core::outbound::Wait& wait) {
  Signed out;
  // The look-up must come before the run. Unless it finds the way clear, run stays empty and
  // nothing new is signed, which keeps one request from going out twice.
  out.before = look_up(node, asked_of(order.key, order.taker), wait);
  if (out.before.state != Clearance::Clear) return out;
  out.run = run_swap(client, order, node, taker_key, sign, noter, wait);
  return out;
}

// The last field of LookedUp is true when nothing is left to settle, as with no note at all, and
// false when settle_one failed and the end is still unknown.
LookedUp settle_swap(const tarn_core::rpc::Rpc& node, const tarn_core::outbound::Noter& noter, bool wallet_pays_fee,
                     const tarn_core::outbound::Wait& wait) {
  const std::optional<Note> note = noter.noted();
  if (!note) return LookedUp{std::nullopt, {}, {}, true};
  auto settled = tarn_core::outbound::settle_one(node, *note, wait);
  if (!settled) return LookedUp{std::nullopt, *note, words::not_known({{*note, settled.error().text()}}), false};
  const Landing& landing = settled->landing;
  const std::string text = tarn_core::outbound::landing_text(landing, wallet_pays_fee);
  // An end without a landing carries a text but no signature, so it cannot be taken for a swap
  // that went through.
  if (landing.state != Landing::Landed) return LookedUp{std::nullopt, settled->note, text, true};
  // When the landing names no signature, the one noted at sending serves instead.
  return LookedUp{landing.signature.empty() ? note->sent.signature : landing.signature, settled->note, text, true};
}

}  // namespace tarn_vault::pages::swap
