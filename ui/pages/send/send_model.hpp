#pragma once
// What the Send page and its confirmation decide without a widget: the
// sendable assets, the texts, the checks before review, the transfer's
// instructions, the send itself on a worker, and what the ledger records.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/cluster.hpp"
#include "core/model/error.hpp"
#include "core/model/programs.hpp"
#include "core/model/tokens.hpp"
#include "core/net/rpc.hpp"
#include "core/net/rpc_snapshot.hpp"
#include "core/tx/message.hpp"
#include "core/tx/send.hpp"
#include "core/tx/tx.hpp"
#include "ui/dialogs/send_confirm.hpp"
#include "ui/pages/page_note.hpp"

namespace tarn_vault::pages::send {

inline constexpr std::string_view kWrappedSolMint = tarn_core::tokens::kWrappedSolMint;
inline constexpr std::string_view kSplTokenProgram = tarn_core::programs::kTokenProgram;
inline constexpr std::uint8_t kPresetDecimals = 9;
// What an account holding lamports must keep (the rent exemption of an
// account without data); below it only an emptied account is allowed.
inline constexpr std::uint64_t kRentExemptLamports = 890'880;
// The rent of a classic token account, paid when the recipient has none.
inline constexpr std::uint64_t kTokenAccountRentLamports = 2'039'280;

struct SendAsset {
  std::string mint;     // "native" for SOL
  std::string symbol;
  std::string program;  // empty for SOL
  std::string ui_amount;  // empty for a mint that is not held
  std::string account;    // where the tokens leave from; empty when not held
  std::uint8_t decimals = 9;

  bool operator==(const SendAsset&) const = default;
};

// Sent when nothing is selected.
SendAsset fallback_sol();

// The variable trimmed; unset, not UTF-8 or blank give "".
std::string env_trim(const char* name);

// The token handed in through TARN_SEND_MINT and its companions.
struct Preset {
  std::string mint;
  std::string decimals;
  std::string symbol;
  std::string program;
};
Preset preset_from_env();

// What a balance not known shows, as on the dashboard.
inline constexpr std::string_view kUnknownAmount = "\u2014";

// SOL first, then the snapshot's tokens (wrapped SOL left out), then the
// preset mint when it is a token not held. A snapshot that is not of the
// active wallet (none yet, offline) knows no balance and lists no token.
std::vector<SendAsset> send_assets(const tarn_core::rpc::Snapshot& snapshot, const Preset& preset,
                                   bool of_active_wallet = true);
// "{symbol} · {balance}", or the symbol alone without a balance.
std::vector<std::string> picker_rows(const std::vector<SendAsset>& assets);
// The preset mint's row (the SOL row for a native preset), else 0.
std::size_t preset_row(const std::vector<SendAsset>& assets, std::string_view preset_mint);
std::string balance_text(const SendAsset& asset);
std::string amount_placeholder(const SendAsset& asset);

// The field a refusal is said at; None for the form as a whole.
enum class Field { None, Asset, Destination, Amount };
struct Refusal {
  Field field = Field::None;
  std::string text;  // a sentence for people
  bool operator==(const Refusal&) const = default;
};
// The raw amount to send, or why not.
struct ReviewCheck {
  std::uint64_t raw = 0;
  std::optional<Refusal> refused;
};

// The checks of "Review send" in their order. With the active wallet's SOL
// balance known, a SOL amount is checked against it with the network fee
// (and the rent an account must keep), and a token send against the fee,
// before anything is simulated.
ReviewCheck check_review(std::string_view destination, bool have_wallet, std::string_view amount_text,
                         const SendAsset& asset, std::optional<std::uint64_t> sol_balance = std::nullopt);

// What the amount parser's refusal of `amount_text` says to a person.
std::string amount_sentence(const tarn_core::Error& error, std::string_view amount_text, const SendAsset& asset);

// The send the form asks for, its texts read once into keys: the sender,
// the recipient, and for a token its mint, program and source account. The
// shared builder makes the instructions from it; a send it would refuse (a
// token without a known token program) is refused here.
tarn_core::Result<tarn_core::tx::Send> parse_send(std::string_view sender, std::string_view destination,
                                                  std::uint64_t amount, const SendAsset& asset);

// Where parse_send's refusal is said: a destination that is no key is the
// address's fault, anything else the asset's.
Refusal send_refusal(std::string_view destination, const tarn_core::Error& error);

using dialogs::ReviewRow;
// The confirmation's rows; the amount as parsed, not as typed.
std::vector<ReviewRow> review_rows(std::string_view sender, std::string_view destination, std::uint64_t raw_amount,
                                   const SendAsset& asset, std::string_view cluster_name);

// What a send pays, as its review shows it: "0.1 SOL to {address}".
std::string paid_text(std::string_view destination, std::uint64_t raw_amount, const SendAsset& asset);

// What the page knows a send by: the asset, the amount and the recipient.
// An earlier send of the same that landed is this send done.
std::string request_key(const tarn_core::tx::Send& send);

// Builds the send's instructions and takes them through the one send run
// (core/outbound/send_run.hpp), signed by the sender through `sign`: blockhash,
// signature, trial run, the note and, only when the trial run passed, the
// send; the node must answer with the transaction's own signature.
// "{signature}\n\n{trial run's report}", or why nothing was sent or why the
// send is not known to have happened: the error's first line is a plain
// sentence for people, the lines after it the node's own words.
tarn_core::Result<std::string> run_send(const tarn_core::rpc::Rpc& rpc, const tarn_core::tx::Send& send,
                                        const tarn_core::tx::MessageSigner& sign, const PageNote& note);

// The worker's step after the confirmation: the wallet's earlier
// transactions whose outcome is not known are settled first; only when
// nothing may still land is the send run.
struct SendEnd {
  Clearance clearance;
  tarn_core::Result<std::string> sent = tarn_core::Error::message("nothing was signed");
};
SendEnd clear_and_send(const tarn_core::rpc::Rpc& rpc, const tarn_core::tx::Send& send,
                       const tarn_core::tx::MessageSigner& sign, const PageNote& note,
                       const tarn_core::outbound::Wait& wait = {});

// A send whose signed bytes the network had already taken (the same amount to
// the same address again within one blockhash): nothing new left the wallet.
inline constexpr std::string_view kAlreadySentTransfer = "This exact transfer was already sent; nothing new was paid.";

// The signature at the head of run_send's text.
std::string signature_of(std::string_view success_text);
// A failed send as shown: the sentence in the user's language, and the
// node's words for "Details" (empty when there are none).
struct FailureText {
  std::string headline;
  std::string details;
};
FailureText failure_text(std::string_view error_text);

// The status line, the signature shown under it, the toast after a send the
// node accepted and the explorer's page of it (empty on a custom cluster,
// which no public explorer knows). A failed save of the files afterwards
// (the context's "{sentence}\n{details}") is part of the status and the
// toast, so it is never hidden by the success; its details go under
// "Details".
struct SentTexts {
  std::string status;
  std::string signature;
  std::string toast;
  std::string explorer_link;
  std::string details;
};
// `earlier`: the send was not signed again, as an earlier try of the same
// send was found landed; the sentence that says so stands for "Sent.".
SentTexts sent_texts(std::string_view success_text, const tarn_core::cluster::Cluster& cluster,
                     const std::optional<std::string>& save_error, std::string_view earlier = {});
// A sentence of the page's already in the user's language, as shown: its
// first line, and the lines after it under "Details".
FailureText sentence_text(std::string_view text);

// What the sent ledger records of a send: "SOL" or the token's mint, and the
// amount in the asset's units.
struct LedgerEntry {
  std::string mint;
  std::string amount;
};
LedgerEntry ledger_entry(const SendAsset& asset, std::uint64_t raw_amount);

}  // namespace tarn_vault::pages::send
