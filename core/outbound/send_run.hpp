#pragma once
// A transaction the wallet builds taken to the network: its lifetime (a
// recent blockhash or a durable nonce), the signatures, a trial run, a note
// before it leaves when the caller asks, the send, and the node's answer,
// which must be the transaction's own signature. The one run of the wallet
// window's Send and Staking pages and of every signer kind that builds its
// own transaction; a dApp's transaction, signed elsewhere, takes the steps
// from the trial run on (`submit`).
//
//   auto sent = send_run::run(node, {instructions}, {wallet_key, wallet_signer});
//   if (!sent) show(sent.failure().error.text());  // failure().step says where it stopped
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/outbound/landing.hpp"
#include "core/outbound/outcome.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/message.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::send_run {

// What is sent: the instructions as the caller made them (the signer puts
// its compute budget in front, the pages add none), and where its lifetime
// comes from.
struct Transaction {
  std::vector<tx::Instruction> instructions;
  // A durable nonce account, advanced first with the payer as its authority;
  // none: a recent blockhash.
  std::optional<tx::PublicKey> nonce;
};

// Who signs: the payer first, through its message signer (a software key,
// a Ledger or a Trezor), then the new account's key when one is made.
struct Signers {
  tx::PublicKey payer;
  tx::MessageSigner sign;
  const keypair::Keypair* fresh = nullptr;
};

// Runs once the transaction is signed and its trial run passed, before it is
// sent; an error keeps it from being sent. A signer notes it here so that a
// lost answer can be looked up later.
using BeforeSend = std::function<Status(const outbound::SentTransaction&)>;

// The step a run stopped at. Nothing was sent before Send; at Send the
// error says whether the transaction may have gone (rpc::is_unconfirmed,
// an unreachable node) or surely did not.
enum class Step { Lifetime, Sign, TrialRun, Note, Send };

struct Sent {
  std::string signature;  // the transaction's own, which the node answered
  std::string report;     // the trial run's
};

struct Failure {
  Step step = Step::Lifetime;
  Error error;
  std::string signature;  // the transaction's own once it was signed, else empty
};

// The run's end; `signature()` gives the signature, or the error as it is.
class [[nodiscard]] Outcome : public outbound::Outcome<Sent, Failure> {
 public:
  using outbound::Outcome<Sent, Failure>::Outcome;
  Result<std::string> signature() const;
};

// The steps in their order. A nonce account that cannot be read, or is not
// initialized, fails the run: a recent blockhash instead would give the
// transaction a lifetime nobody asked for.
Outcome run(const rpc::Rpc& node, Transaction transaction, const Signers& signers,
            const BeforeSend& before_send = {});

// The same from the trial run on, for a transaction signed elsewhere;
// `last_valid_height` is what the note carries (0: unknown).
Outcome submit(const rpc::Rpc& node, std::span<const std::uint8_t> wire, std::uint64_t last_valid_height = 0,
               const BeforeSend& before_send = {});

// The network's smallest delegation, or tx::kFallbackMinimumDelegation when
// it cannot be read.
std::uint64_t minimum_delegation(const rpc::Rpc& node);

// A failure as the window's pages show it: one sentence, then the node's or
// the library's own words on the lines after it.
Error told(std::string sentence, std::string_view details = {});
inline constexpr std::string_view kNothingSent = " Nothing was sent.";
// A failed trial run so told: an unreachable node, or the node's explanation
// with the failing log lines it ends with as the details; an explanation
// that only names an instruction and its error goes to the details of "The
// network refused {what} in its trial run.". `what` names what was checked
// ("this send").
Error trial_run_told(const Error& error, std::string_view what);
// A read before anything was signed, failed so told: an unreachable node, or
// an answer that could not be read.
Error read_told(const Error& error);

// The words a page has for its own run; the rest of a failure is told alike.
struct PageWords {
  std::string_view what;          // what was checked and sent ("this send")
  std::string_view maybe_sent;    // the node could not be reached while sending: where to look first
  std::string_view already_sent;  // the node already has the transaction; empty: its own words
};
// A failed run as the window's pages show it.
Error failure_told(const Failure& failure, const PageWords& words);

// A told sentence in the user's language, for the window that shows it: the
// catalog's whole sentence, else its parts (a sentence and kNothingSent)
// each translated; what no catalog holds stays as it is.
std::string in_language(std::string_view sentence);

}  // namespace tarn_core::send_run
