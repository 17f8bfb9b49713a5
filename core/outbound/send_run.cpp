/*
 * Takes a transaction from its instructions to the node's answer, and words a failure for the
 * person. run picks the lifetime, builds and signs the wire bytes and hands them to submit, which
 * simulates, lets the caller note the transaction and only then sends. A step that fails returns
 * at once with a Failure naming its Step, and failure_told later chooses the wording by that Step.
 */
#include "core/outbound/send_run.hpp"

#include "core/model/codec.hpp"
#include "core/model/i18n.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"

namespace tarn_core::send_run {

// The step and the transaction's own signature are dropped on failure; a caller that needs them
// reads failure().
Result<std::string> Outcome::signature() const {
  if (*this) return (**this).signature;
  return failure().error;
}

Outcome run(const rpc::Rpc& node, Transaction transaction, const Signers& signers, const BeforeSend& before_send) {
  tx::PublicKey blockhash;
  std::uint64_t last_valid_height = 0;
  if (transaction.nonce) {
    auto nonce = node.get_nonce(transaction.nonce->text());
    if (!nonce) return Failure{Step::Lifetime, std::move(nonce).error(), {}};
    // The nonce advance has to be in the list before the message is built, since the signatures
    // cover it. last_valid_height stays 0 on this path: a durable nonce does not expire by block
    // height.
    transaction.instructions =
        tx::with_durable_nonce(*transaction.nonce, signers.payer, std::move(transaction.instructions));
    blockhash = nonce->blockhash;
  } else {
    auto latest = node.get_latest_blockhash_and_height();
    if (!latest) return Failure{Step::Lifetime, std::move(latest).error(), {}};
    auto hash = tx::parse_blockhash(latest->first);
    if (!hash) return Failure{Step::Lifetime, std::move(hash).error(), {}};
    blockhash = *hash;
    last_valid_height = latest->second;
  }
  // The callback below dereferences signers.fresh for any slot but 0, so two signatures are asked
  // for only when that key is there.
  const std::size_t count = signers.fresh ? 2 : 1;
  auto wire = tx::build_signed_legacy_with(
      signers.payer, blockhash, transaction.instructions, count,
      [&signers](std::size_t slot, std::span<const std::uint8_t> message) -> Result<tx::Signature> {
        if (slot == 0) return signers.sign(message);
        return signers.fresh->sign(message);
      });
  if (!wire) return Failure{Step::Sign, std::move(wire).error(), {}};
  return submit(node, *wire, last_valid_height, before_send);
}

Outcome submit(const rpc::Rpc& node, std::span<const std::uint8_t> wire, std::uint64_t last_valid_height,
               const BeforeSend& before_send) {
  // Taken before the trial run so that each later failure can name the transaction; it stays empty
  // when no first signature can be read from the bytes.
  std::string own;
  if (auto first = tx::first_signature(wire)) own = codec::base58_encode(*first);
  // Simulated before before_send runs, so a transaction refused here leaves no note behind.
  auto report = node.simulate(codec::base64_encode(wire));
  if (!report) return Failure{Step::TrialRun, std::move(report).error(), own};
  if (before_send) {
    constexpr std::string_view kNotNoted = "The transaction could not be noted before sending, so it was not sent: ";
    auto sent = outbound::sent_transaction(wire, last_valid_height);
    if (!sent) return Failure{Step::Note, Error::message(std::string(kNotNoted) + sent.error().text()), own};
    // Read before it leaves: it cannot land in this slot or an older one.
    auto slot = node.get_finalized_slot();
    if (!slot) return Failure{Step::Note, Error::message(std::string(kNotNoted) + slot.error().text()), own};
    sent->noted_slot = *slot;
    // Once this succeeds the note exists even if the send below fails, so the caller has to settle
    // or forget it.
    if (auto noted = before_send(*sent); !noted) {
      return Failure{Step::Note, Error::message(std::string(kNotNoted) + noted.error().text()), own};
    }
  }
  // The client takes only the transaction's own signature as an answer.
  auto answered = node.send_transaction(wire);
  if (!answered) return Failure{Step::Send, std::move(answered).error(), own};
  return Sent{std::move(*answered), std::move(*report)};
}

std::uint64_t minimum_delegation(const rpc::Rpc& node) {
  auto minimum = node.get_stake_minimum_delegation();
  return minimum ? *minimum : tx::kFallbackMinimumDelegation;
}

Error told(std::string sentence, std::string_view details) {
  if (!details.empty()) sentence.append("\n").append(details);
  return Error::message(std::move(sentence));
}

Error trial_run_told(const Error& error, std::string_view what) {
  const std::string nothing_sent(kNothingSent);
  if (error.kind() == error::Kind::Rpc) {
    return told("Could not reach the network to check " + std::string(what) + "." + nothing_sent, error.text());
  }
  // The client's explanation ends with the failing log lines in parentheses.
  const std::string text = error.text();
  const std::size_t logs = text.find(" (Program ");
  const bool has_logs = logs != std::string::npos && text.back() == ')';
  const std::string explained = has_logs ? text.substr(0, logs) : text;
  // For "No funds (Program A failed)" logs is 8 and the size 27: substr(10, 16) gives "Program A
  // failed", without the space and both parentheses.
  const std::string log_lines = has_logs ? text.substr(logs + 2, text.size() - logs - 3) : std::string();
  // An instruction named by its number and the program's error name, or the
  // node's answer as it came, is no sentence a person reads: those are the
  // details of one.
  if (explained.starts_with("Instruction ") || explained.starts_with("simulation failed")) {
    const std::string details = log_lines.empty() ? explained : explained + "\n" + log_lines;
    return told("The network refused " + std::string(what) + " in its trial run." + nothing_sent, details);
  }
  return told(explained + nothing_sent, log_lines);
}

Error read_told(const Error& error) {
  const std::string nothing_sent(kNothingSent);
  if (error.kind() == error::Kind::Rpc) return told("Could not reach the network." + nothing_sent, error.text());
  return told("The network's answer could not be read." + nothing_sent, error.text());
}

Error failure_told(const Failure& failure, const PageWords& words) {
  const Error& error = failure.error;
  switch (failure.step) {
    case Step::Lifetime: return read_told(error);
    // A Note error already got its sentence and reason in submit.
    case Step::Sign:
    case Step::Note: return error;
    case Step::TrialRun: return trial_run_told(error, words.what);
    case Step::Send: break;
  }
  if (rpc::is_already_sent(error) && !words.already_sent.empty()) {
    return told(std::string(words.already_sent),
                failure.signature.empty() ? std::string()
                                          : "The network already has this transaction: " + failure.signature);
  }
  // Already "{sentence}\n{what the node said}".
  if (rpc::is_already_sent(error) || rpc::is_unconfirmed(error)) return error;
  // An unreachable node leaves open whether the transaction went, so kNothingSent must not be
  // added here.
  if (error.kind() == error::Kind::Rpc) return told(std::string(words.maybe_sent), error.text());
  return told("The network did not take " + std::string(words.what) + ".", error.text());
}

// Pass the sentence without its detail lines: text after kNothingSent fails the ends_with test,
// and only the whole-sentence lookup is left.
std::string in_language(std::string_view sentence) {
  const std::string_view whole = i18n::tr(sentence);
  if (whole != sentence || !sentence.ends_with(kNothingSent)) return std::string(whole);
  sentence.remove_suffix(kNothingSent.size());
  // kNothingSent is looked up with its leading space, and nothing else separates the two parts, so
  // its translation needs that space too.
  return std::string(i18n::tr(sentence)) + std::string(i18n::tr(kNothingSent));
}

}  // namespace tarn_core::send_run
