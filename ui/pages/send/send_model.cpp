#include "ui/pages/send/send_model.hpp"

#include <limits>

#include "core/model/digits.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "core/inspect/send_run.hpp"
#include "core/tx/fees.hpp"
#include "ui/base/env.hpp"

namespace tarn_vault::pages::send {

namespace sv = tarn_core::signer_vars;
namespace fees = tarn_core::fees;
namespace format = tarn_core::format;
namespace tx = tarn_core::tx;
namespace send_run = tarn_core::send_run;
using tarn_core::Error;
using tarn_core::Result;

namespace {

std::uint8_t preset_decimals(std::string_view text) {
  return tarn_core::text::plus_digits<std::uint8_t>(text).value_or(kPresetDecimals);
}

}  // namespace

SendAsset fallback_sol() { return SendAsset{"native", "SOL", "", "", "", 9}; }


std::string env_trim(const char* name) { return pages::signer::request_value(name); }

Preset preset_from_env() {
  return Preset{env_trim(sv::kSendMint), env_trim(sv::kSendDecimals), env_trim(sv::kSendSymbol),
                env_trim(sv::kSendProgram)};
}

std::vector<SendAsset> send_assets(const tarn_core::rpc::Snapshot& snapshot, const Preset& preset) {
  std::vector<SendAsset> out;
  out.push_back(SendAsset{"native", "SOL", "", format::format_sol(snapshot.lamports), snapshot.address, 9});
  for (const auto& t : snapshot.tokens) {
    if (t.mint.empty() || t.mint == kWrappedSolMint) continue;
    out.push_back(SendAsset{t.mint, tarn_core::tokens::display_symbol(t.mint),
                            t.program.empty() ? std::string(kSplTokenProgram) : t.program, t.ui_amount, t.account,
                            t.decimals});
  }
  if (!preset.mint.empty() && !tarn_core::tokens::is_sol(preset.mint)) {
    bool listed = false;
    for (const auto& a : out) listed = listed || a.mint == preset.mint;
    if (!listed) {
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
  for (const auto& a : assets) rows.push_back(a.ui_amount.empty() ? a.symbol : a.symbol + " \u00b7 " + a.ui_amount);
  return rows;
}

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

std::string balance_text(const SendAsset& asset) {
  if (asset.ui_amount.empty()) return "Sending " + asset.symbol;
  return "Balance: " + asset.ui_amount + " " + asset.symbol;
}

std::string amount_placeholder(const SendAsset& asset) { return "Amount in " + asset.symbol; }

Result<std::uint64_t> check_review(std::string_view destination, bool have_wallet, std::string_view amount_text,
                                   const SendAsset& asset, std::optional<std::uint64_t> sol_balance) {
  if (!format::looks_like_pubkey(destination)) return Error::message("That does not look like a Solana address");
  if (!have_wallet) return Error::message("Unlock a wallet first");
  auto raw = format::parse_ui_amount(amount_text, asset.decimals);
  if (!raw) return raw.error();
  if (*raw == 0) return Error::message("Enter an amount greater than 0");
  if (!sol_balance) return *raw;
  // A send pays the network the base fee of its one signature; the wallet
  // adds no priority fee.
  const std::string fee = format::format_sol(fees::kLamportsPerSignature);
  const std::string held = format::format_sol(*sol_balance);
  if (!tarn_core::tokens::is_sol(asset.mint)) {
    if (*sol_balance < fees::kLamportsPerSignature) {
      return Error::message("Not enough SOL for the network fee: this wallet holds " + held +
                            " SOL, and sending " + asset.symbol + " needs " + fee + " SOL.");
    }
    return *raw;
  }
  const std::string amount = format::format_sol(*raw);
  if (*raw > *sol_balance || *sol_balance - *raw < fees::kLamportsPerSignature) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t needed =
        *raw > kMost - fees::kLamportsPerSignature ? kMost : *raw + fees::kLamportsPerSignature;
    return Error::message("Not enough SOL: this wallet holds " + held + " SOL, and sending " + amount +
                          " SOL with the " + fee + " SOL network fee needs " + format::format_sol(needed) + " SOL.");
  }
  const std::uint64_t left = *sol_balance - *raw - fees::kLamportsPerSignature;
  if (left > 0 && left < kRentExemptLamports) {
    const std::uint64_t all = *sol_balance - fees::kLamportsPerSignature;
    std::string text = "That would leave " + format::format_sol(left) + " SOL, and a Solana account must keep at least " +
                       format::format_sol(kRentExemptLamports) + " SOL or be emptied. Send " + format::format_sol(all) +
                       " SOL to empty it";
    if (all >= kRentExemptLamports) text += ", or at most " + format::format_sol(all - kRentExemptLamports) + " SOL";
    return Error::message(text + ".");
  }
  return *raw;
}

Result<tx::Send> parse_send(std::string_view sender, std::string_view destination, std::uint64_t amount,
                            const SendAsset& asset) {
  auto from = tx::PublicKey::parse(sender);
  if (!from) return from.error();
  auto to = tx::PublicKey::parse(destination);
  if (!to) return to.error();
  tx::Send send{*from, *to, amount, std::nullopt};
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

std::vector<ReviewRow> review_rows(std::string_view sender, std::string_view destination,
                                   std::string_view amount_text, const SendAsset& asset,
                                   std::string_view cluster_name) {
  std::vector<ReviewRow> rows = {
      {"From", std::string(sender), true},
      {"To", std::string(destination), true},
      {"Amount", std::string(amount_text) + " " + asset.symbol, false},
      {"Network fee", format::format_sol(fees::kLamportsPerSignature) + " SOL", false},
  };
  if (!tarn_core::tokens::is_sol(asset.mint)) {
    rows.push_back({"Account rent", "up to " + format::format_sol(kTokenAccountRentLamports) +
                                        " SOL, when the recipient has no " + asset.symbol + " account yet",
                    false});
  }
  rows.push_back({"Cluster", std::string(cluster_name), false});
  return rows;
}

Result<std::string> run_send(const tarn_core::rpc::Rpc& rpc, const tx::Send& send, const tx::MessageSigner& sign) {
  auto ixs = tx::send_instructions(send);
  if (!ixs) return ixs.error();
  const auto sent = send_run::run(rpc, {std::move(*ixs), std::nullopt}, {send.sender, sign, nullptr});
  if (sent) return sent->signature + "\n\n" + sent->report;
  const send_run::Failure& failure = sent.failure();
  const Error& error = failure.error;
  const std::string nothing_sent(send_run::kNothingSent);
  switch (failure.step) {
    case send_run::Step::Lifetime: return send_run::told("Could not reach the network." + nothing_sent, error.text());
    case send_run::Step::Sign:
    case send_run::Step::Note: return error;
    case send_run::Step::TrialRun: return send_run::trial_run_told(error, "this send");
    case send_run::Step::Send: break;
  }
  if (tarn_core::rpc::is_already_sent(error)) {
    return send_run::told(std::string(kAlreadySentTransfer),
                          failure.signature.empty() ? std::string()
                                                    : "The network already has this transaction: " + failure.signature);
  }
  // Already "{sentence}\n{what the node said}".
  if (tarn_core::rpc::is_unconfirmed(error)) return error;
  if (error.kind() == tarn_core::error::Kind::Rpc) {
    return send_run::told("The network could not be reached while sending. Look at Activity before trying again: "
                          "the send may have gone through.",
                          error.text());
  }
  return send_run::told("The network did not take this send.", error.text());
}

std::string signature_of(std::string_view success_text) {
  std::string_view head = success_text.substr(0, success_text.find('\n'));
  if (!head.empty() && head.back() == '\r') head.remove_suffix(1);
  return std::string(head);
}

FailureText failure_text(std::string_view error_text) {
  const std::size_t end = error_text.find('\n');
  if (end == std::string_view::npos) return FailureText{std::string(error_text), ""};
  return FailureText{std::string(error_text.substr(0, end)), std::string(error_text.substr(end + 1))};
}

SentTexts sent_texts(std::string_view success_text, const tarn_core::cluster::Cluster& cluster,
                     const std::optional<std::string>& save_error) {
  std::string signature = signature_of(success_text);
  SentTexts out{"Sent.", signature,
                "Sent " + format::shorten_address(signature) + " \u2014 " + cluster.explorer_tx_url(signature)};
  if (save_error) {
    out.status += " Not saved: " + *save_error;
    out.toast += " \u2014 not saved: " + *save_error;
  }
  return out;
}

LedgerEntry ledger_entry(const SendAsset& asset, std::uint64_t raw_amount) {
  if (tarn_core::tokens::is_sol(asset.mint)) return LedgerEntry{"SOL", format::format_ui_amount(raw_amount, 9)};
  return LedgerEntry{asset.mint, format::format_ui_amount(raw_amount, asset.decimals)};
}

}  // namespace tarn_vault::pages::send
