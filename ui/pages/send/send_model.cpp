/*
 * Turns a wallet's holdings and the texts of a form into a checked transfer, carries it out, and
 * words how it ended. send_assets makes the list whose positions picker_rows and preset_row share.
 * check_review reads the typed amount into raw units (lamports for SOL), and parse_send joins that
 * number with the addresses, read as keys, into a tx::Send. clear_and_send settles earlier
 * transactions before run_send hands the transfer to the shared send run. The result travels as
 * text whose first line is the signature or a sentence, so signature_of, failure_text and
 * sent_texts depend on that layout. No state is kept here between calls.
 */
#include "ui/pages/send/send_model.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/model/digits.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "core/outbound/send_run.hpp"
#include "core/tx/fees.hpp"
#include "ui/base/env.hpp"
#include "ui/widgets/holdings_model.hpp"

namespace tarn_vault::pages::send {

namespace sv = tarn_core::signer_vars;
namespace fees = tarn_core::fees;
namespace format = tarn_core::format;
namespace tx = tarn_core::tx;
namespace send_run = tarn_core::send_run;
using tarn_core::Error;
using tarn_core::Result;
using tarn_core::i18n::said;
using tarn_core::i18n::tr;

namespace {

// Text that cannot be read as an 8-bit number gives kPresetDecimals instead of an error. The
// result scales the typed amount to raw units, so it decides how much a typed "1" is.
std::uint8_t preset_decimals(std::string_view text) {
  return tarn_core::text::plus_digits<std::uint8_t>(text).value_or(kPresetDecimals);
}

}  // namespace

// The empty ui_amount makes balance_text say "Sending SOL" rather than show a balance.
SendAsset fallback_sol() { return SendAsset{"native", "SOL", "", "", "", 9}; }


std::string env_trim(const char* name) { return pages::signer::request_value(name); }

Preset preset_from_env() {
  // The values are matched to Preset's fields by position: mint, decimals, symbol, program. They
  // are all strings, so a swapped pair would still compile.
  return Preset{env_trim(sv::kSendMint), env_trim(sv::kSendDecimals), env_trim(sv::kSendSymbol),
                env_trim(sv::kSendProgram)};
}

// The list is never empty and SOL is always row 0, which is what makes 0 a usable fallback in
// preset_row.
std::vector<SendAsset> send_assets(const tarn_core::rpc::Snapshot& snapshot, const Preset& preset,
                                   bool of_active_wallet) {
  std::vector<SendAsset> out;
  // Another wallet's snapshot (kept through a switch whose refresh failed)
  // says nothing of this one: no balance and none of its tokens.
  if (!of_active_wallet) {
    out.push_back(SendAsset{"native", "SOL", "", std::string(kUnknownAmount), "", 9});
  } else {
    // For SOL the account is the wallet's own address; parse_send returns before it would read it
    // as a token account.
    out.push_back(SendAsset{"native", "SOL", "", format::format_sol(snapshot.lamports), snapshot.address, 9});
    for (const auto& t : snapshot.tokens) {
      // A token without a mint is left out because parse_send needs the mint as a key.
      if (t.mint.empty() || t.mint == kWrappedSolMint) continue;
      // A token whose program the snapshot leaves empty is taken to belong to the classic token
      // program, since parse_send passes an empty program on as none.
      out.push_back(SendAsset{t.mint, holdings::token_symbol(snapshot, t.mint),
                              t.program.empty() ? std::string(kSplTokenProgram) : t.program, t.ui_amount, t.account,
                              t.decimals});
    }
  }
  // A preset that is_sol accepts adds no row, as the native row already stands for it; preset_row
  // finds that row by the same test.
  if (!preset.mint.empty() && !tarn_core::tokens::is_sol(preset.mint)) {
    bool listed = false;
    for (const auto& a : out) listed = listed || a.mint == preset.mint;
    if (!listed) {
      // The balance and the source account stay empty: the picker then shows the symbol alone, and
      // parse_send leaves the source unset.
      out.push_back(SendAsset{preset.mint,
                              preset.symbol.empty() ? tarn_core::tokens::display_symbol(preset.mint) : preset.symbol,
                              preset.program.empty() ? std::string(kSplTokenProgram) : preset.program, "", "",
                              preset_decimals(preset.decimals)});
    }
  }
  return out;
}

std::vector<std::string> picker_rows(const std::vector<SendAsset>& assets) {
  std::vector<std::string> rows;
  // A balance not known is a dash, not an empty text, so its row still has the separator: "SOL ·
  // —".
  for (const auto& a : assets) rows.push_back(a.ui_amount.empty() ? a.symbol : a.symbol + " \u00b7 " + a.ui_amount);
  return rows;
}

// Looks for the exact mint first, then for the native row when the mint is another spelling of
// SOL. A mint that is not listed gives 0, and so does an empty list, where 0 is no valid index.
std::size_t preset_row(const std::vector<SendAsset>& assets, std::string_view preset_mint) {
  if (preset_mint.empty()) return 0;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (assets[i].mint == preset_mint) return i;
  }
  if (tarn_core::tokens::is_sol(preset_mint)) {
    for (std::size_t i = 0; i < assets.size(); ++i) {
      if (assets[i].mint == "native") return i;
    }
  }
  return 0;
}

// An empty amount means not held and the dash means not known. The dash stands without a symbol,
// while a known balance reads like "Balance: 1.5 SOL".
std::string balance_text(const SendAsset& asset) {
  if (asset.ui_amount.empty()) return said("Sending {symbol}", {{"{symbol}", asset.symbol}});
  if (asset.ui_amount == kUnknownAmount) return said("Balance: {amount}", {{"{amount}", asset.ui_amount}});
  return said("Balance: {amount} {symbol}", {{"{amount}", asset.ui_amount}, {"{symbol}", asset.symbol}});
}

std::string amount_placeholder(const SendAsset& asset) {
  return said("Amount in {symbol}", {{"{symbol}", asset.symbol}});
}

namespace {

// A refusal carries a raw amount of 0, so raw means something only while refused is empty.
ReviewCheck refuse(Field field, std::string text) { return ReviewCheck{0, Refusal{field, std::move(text)}}; }

}  // namespace

// Recognises the parser's refusals by their exact English words. If the parser's wording changes,
// the comparison here must change with it, or the text falls through to the last line and is shown
// as the parser wrote it.
std::string amount_sentence(const Error& error, std::string_view amount_text, const SendAsset& asset) {
  const std::string words = error.text();
  if (words == "enter an amount") return said("Enter the amount to send.");
  if (words == "amount must be a number") return said("Write the amount as a number, such as 0.5 or 1,000.");
  if (words == "use commas only between groups of three digits") {
    // A decimal comma, as many languages write it: say how to write it here.
    const std::string typed = tarn_core::text::trim(amount_text);
    // One comma and no point, as in "0,5", may be a decimal comma; "1,00,0" has two and gets the
    // general advice.
    if (std::count(typed.begin(), typed.end(), ',') == 1 && typed.find('.') == std::string::npos) {
      const std::string pointed = tarn_core::text::replace_all(typed, ",", ".");
      // The rewritten amount is suggested only if the parser takes it. "0,5" becomes "0.5" for
      // SOL, but seven digits after the comma are too many for a token with six decimals.
      if (format::parse_ui_amount(pointed, asset.decimals)) {
        return said("Write {amount} with a point: a comma only separates thousands, as in 1,000.",
                    {{"{amount}", pointed}});
      }
    }
    return said("Use commas only between groups of three digits, as in 1,000.");
  }
  if (words == "remove the leading zeros") return said("Write the amount without leading zeros.");
  if (words == "amount too large") return said("That amount is too large.");
  // Only the start is compared, because the rest of the parser's text varies; the count shown is
  // taken from the asset.
  if (words.starts_with("max ")) {
    return said("{symbol} has at most {count} decimal places.",
                {{"{symbol}", asset.symbol}, {"{count}", std::to_string(asset.decimals)}});
  }
  return words;
}

// Stops at the first refusal, so the order decides which one the person sees: address, wallet,
// amount, then balance.
ReviewCheck check_review(std::string_view destination, bool have_wallet, std::string_view amount_text,
                         const SendAsset& asset, std::optional<std::uint64_t> sol_balance) {
  if (tarn_core::text::trim(destination).empty()) return refuse(Field::Destination, said("Enter the address to send to."));
  // Only a first look at the address. parse_send reads it as a key later, and send_refusal words a
  // failure there.
  if (!format::looks_like_pubkey(destination))
    return refuse(Field::Destination, said("That does not look like a Solana address"));
  if (!have_wallet) return refuse(Field::None, said("Unlock a wallet first"));
  // Gives raw units: 0.5 with 9 decimals is 500,000,000.
  auto raw = format::parse_ui_amount(amount_text, asset.decimals);
  if (!raw) return refuse(Field::Amount, amount_sentence(raw.error(), amount_text, asset));
  if (*raw == 0) return refuse(Field::Amount, said("Enter an amount greater than 0"));
  // Without a known balance the amount passes here with no check of funds.
  if (!sol_balance) return ReviewCheck{*raw, std::nullopt};
  // A send pays the network the base fee of its one signature; the wallet
  // adds no priority fee.
  const std::string fee = format::format_sol(fees::kLamportsPerSignature);
  const std::string held = format::format_sol(*sol_balance);
  if (!tarn_core::tokens::is_sol(asset.mint)) {
    // The fee is paid in SOL even when a token is sent, so the wallet needs lamports besides the
    // token.
    if (*sol_balance < fees::kLamportsPerSignature) {
      return refuse(Field::Amount,
                    said("Not enough SOL for the network fee: this wallet holds {held} SOL, and sending {symbol} "
                         "needs {fee} SOL.",
                         {{"{held}", held}, {"{symbol}", asset.symbol}, {"{fee}", fee}}));
    }
    return ReviewCheck{*raw, std::nullopt};
  }
  const std::string amount = format::format_sol(*raw);
  // The first comparison must come first: these are unsigned numbers, and subtracting a larger
  // amount from the balance would wrap to a huge value and pass.
  if (*raw > *sol_balance || *sol_balance - *raw < fees::kLamportsPerSignature) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    // Stops at the largest 64-bit value, because a typed amount near it plus the fee would wrap
    // and the sentence would name a tiny sum as needed.
    const std::uint64_t needed =
        *raw > kMost - fees::kLamportsPerSignature ? kMost : *raw + fees::kLamportsPerSignature;
    return refuse(Field::Amount,
                  said("Not enough SOL: this wallet holds {held} SOL, and sending {amount} SOL with the {fee} SOL "
                       "network fee needs {needed} SOL.",
                       {{"{held}", held}, {"{amount}", amount}, {"{fee}", fee}, {"{needed}", format::format_sol(needed)}}));
  }
  // Cannot wrap, since the check above has shown that the balance covers the amount and the fee.
  const std::uint64_t left = *sol_balance - *raw - fees::kLamportsPerSignature;
  // Leaving exactly 0 is allowed, and so is leaving the rent minimum or more. With a fee of 5,000
  // lamports, a balance of 2,000,000 and an amount of 1,500,000, 495,000 would be left, which is
  // refused.
  if (left > 0 && left < kRentExemptLamports) {
    // What can leave the wallet after the fee. In the same example that is 1,995,000 to empty it,
    // or at most 1,104,120 to keep the minimum of 890,880.
    const std::uint64_t all = *sol_balance - fees::kLamportsPerSignature;
    // A balance of 800,000 is below the minimum even before the send, so emptying the account is
    // the only choice offered.
    const bool room_to_keep = all >= kRentExemptLamports;
    return refuse(Field::Amount,
                  said(room_to_keep ? "That would leave {left} SOL, and a Solana account must keep at least {rent} SOL "
                                      "or be emptied. Send {all} SOL to empty it, or at most {most} SOL."
                                    : "That would leave {left} SOL, and a Solana account must keep at least {rent} SOL "
                                      "or be emptied. Send {all} SOL to empty it.",
                       {{"{left}", format::format_sol(left)},
                        {"{rent}", format::format_sol(kRentExemptLamports)},
                        {"{all}", format::format_sol(all)},
                        {"{most}", room_to_keep ? format::format_sol(all - kRentExemptLamports) : std::string()}}));
  }
  return ReviewCheck{*raw, std::nullopt};
}

Refusal send_refusal(std::string_view destination, const Error& error) {
  // The error does not say which text failed to parse, so the destination is parsed again to find
  // out.
  if (!tx::PublicKey::parse(destination)) {
    return Refusal{Field::Destination,
                   said("This address is cut short or mistyped: it is not a Solana address. Copy it again in full.")};
  }
  return Refusal{Field::Asset, error.text()};
}

Result<tx::Send> parse_send(std::string_view sender, std::string_view destination, std::uint64_t amount,
                            const SendAsset& asset) {
  auto from = tx::PublicKey::parse(sender);
  if (!from) return from.error();
  auto to = tx::PublicKey::parse(destination);
  if (!to) return to.error();
  tx::Send send{*from, *to, amount, std::nullopt};
  // A send without a token is a SOL send; request_key tells the two apart by the same field.
  if (tarn_core::tokens::is_sol(asset.mint)) return send;
  auto mint = tx::PublicKey::parse(asset.mint);
  if (!mint) return mint.error();
  tx::TokenSend token{*mint, std::nullopt, asset.decimals, std::nullopt};
  // No program stays none, which the builder refuses.
  if (!asset.program.empty()) {
    auto program = tx::PublicKey::parse(asset.program);
    if (!program) return program.error();
    token.program = *program;
  }
  // A token that is not held has no account here, so the source is left unset rather than refused
  // at this point.
  if (!asset.account.empty()) {
    auto source = tx::PublicKey::parse(asset.account);
    if (!source) return source.error();
    token.source = *source;
  }
  send.token = token;
  // What the builder would refuse is refused before the confirmation shows it.
  if (auto ixs = tx::send_instructions(send); !ixs) return std::move(ixs).error();
  return send;
}

std::vector<ReviewRow> review_rows(std::string_view sender, std::string_view destination, std::uint64_t raw_amount,
                                   const SendAsset& asset, std::string_view cluster_name) {
  std::vector<ReviewRow> rows = {
      {tr("From"), std::string(sender), true},
      {tr("To"), std::string(destination), true},
      {tr("Amount"), format::format_ui_amount(raw_amount, asset.decimals) + " " + asset.symbol, false},
      {tr("Network fee"), format::format_sol(fees::kLamportsPerSignature) + " SOL", false},
  };
  if (!tarn_core::tokens::is_sol(asset.mint)) {
    // Says "up to" because nothing here looks up whether the recipient already has an account for
    // the token. The sum is 0.00203928 SOL.
    rows.push_back({tr("Account rent"),
                    said("up to {rent} SOL, when the recipient has no {symbol} account yet",
                         {{"{rent}", format::format_sol(kTokenAccountRentLamports)}, {"{symbol}", asset.symbol}}),
                    false});
  }
  rows.push_back({tr("Cluster"), std::string(cluster_name), false});
  return rows;
}

std::string paid_text(std::string_view destination, std::uint64_t raw_amount, const SendAsset& asset) {
  return said("{amount} to {address}",
              {{"{amount}", format::format_ui_amount(raw_amount, asset.decimals) + " " + asset.symbol},
               {"{address}", std::string(destination)}});
}

// Uses raw units, so "0.1" and "0.10" typed for SOL both give "SOL 100000000 {address}". A token
// goes by its mint, as two tokens may share a symbol. The sender is not part of the key.
std::string request_key(const tx::Send& send) {
  const std::string asset = send.token ? send.token->mint.text() : std::string("SOL");
  return asset + " " + std::to_string(send.raw_amount) + " " + send.destination.text();
}

Result<std::string> run_send(const tarn_core::rpc::Rpc& rpc, const tx::Send& send, const tx::MessageSigner& sign,
                             const PageNote& note) {
  // A send that gives no instructions ends here, before the note or the network is involved.
  auto ixs = tx::send_instructions(send);
  if (!ixs) return ixs.error();
  const auto sent = note.run(
      [&](const send_run::BeforeSend& before) {
        // The instructions are moved out, so this function can serve for one run only.
        return send_run::run(rpc, {std::move(*ixs), std::nullopt}, {send.sender, sign, nullptr}, before);
      },
      rpc);
  // signature_of reads the signature back as the text before the first line break, so nothing may
  // be put in front of it.
  if (sent) return sent->signature + "\n\n" + sent->report;
  return send_run::failure_told(sent.failure(),
                                {"this send",
                                 "The network could not be reached while sending. Look at Activity before trying "
                                 "again: the send may have gone through.",
                                 kAlreadySentTransfer});
}

SendEnd clear_and_send(const tarn_core::rpc::Rpc& rpc, const tx::Send& send, const tx::MessageSigner& sign,
                       const PageNote& note, const tarn_core::outbound::Wait& wait) {
  SendEnd end{note.clear(rpc, wait)};
  // In any other state sent keeps its default error, "nothing was signed". That error tells of a
  // send that never began, so the clearance has to be read along with it.
  if (end.clearance.state == Clearance::Clear) end.sent = run_send(rpc, send, sign, note);
  return end;
}

// A text without a line break is taken whole and an empty one gives an empty signature. A carriage
// return before the break is dropped.
std::string signature_of(std::string_view success_text) {
  std::string_view head = success_text.substr(0, success_text.find('\n'));
  if (!head.empty() && head.back() == '\r') head.remove_suffix(1);
  return std::string(head);
}

FailureText failure_text(std::string_view error_text) {
  // The sentence is the run's, in English; the node's own words stay as said.
  const std::size_t end = error_text.find('\n');
  if (end == std::string_view::npos) return FailureText{send_run::in_language(error_text), ""};
  // Splits at the first line break only, so later breaks stay in the details: "A\nB\nC" gives "A"
  // and "B\nC".
  return FailureText{send_run::in_language(error_text.substr(0, end)), std::string(error_text.substr(end + 1))};
}

SentTexts sent_texts(std::string_view success_text, const tarn_core::cluster::Cluster& cluster,
                     const std::optional<std::string>& save_error, std::string_view earlier) {
  std::string signature = signature_of(success_text);
  // The toast is a line across the window: the signature shortened, the
  // explorer a button beside it rather than a link cut off.
  // A node of one's own is known to no public explorer: no button for it.
  const bool custom = cluster.kind == tarn_core::cluster::Cluster::Kind::Custom;
  // The full signature goes into its own field and the explorer link; only the toast has it
  // shortened.
  SentTexts out{earlier.empty() ? std::string(tr("Sent.")) : std::string(earlier),
                signature, said("Sent {signature}", {{"{signature}", format::shorten_address(signature)}}),
                custom ? std::string() : cluster.explorer_tx_url(signature), {}};
  // The send itself has succeeded, so the failed save is added after the success and does not
  // replace it.
  if (save_error) {
    // The save's sentence in both, the library's words under "Details".
    const FailureText unsaved = failure_text(*save_error);
    out.status += " " + unsaved.headline;
    out.toast += " \u2014 " + unsaved.headline;
    out.details = unsaved.details;
  }
  return out;
}

// Splits as failure_text does, but leaves out in_language, which is for the send run's English
// sentences.
FailureText sentence_text(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return FailureText{std::string(text), ""};
  return FailureText{std::string(text.substr(0, end)), std::string(text.substr(end + 1))};
}

LedgerEntry ledger_entry(const SendAsset& asset, std::uint64_t raw_amount) {
  // SOL is written under one name and with 9 decimals whatever the asset says: 100,000,000
  // lamports are recorded as 0.1.
  if (tarn_core::tokens::is_sol(asset.mint)) return LedgerEntry{"SOL", format::format_ui_amount(raw_amount, 9)};
  return LedgerEntry{asset.mint, format::format_ui_amount(raw_amount, asset.decimals)};
}

}  // namespace tarn_vault::pages::send
