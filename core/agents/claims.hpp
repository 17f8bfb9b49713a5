#pragma once
// The agent tasks a wallet window has started a run for, kept in
// "agent-runs.json" beside the wallets file so that one task is never signed
// twice: not when recording its outcome fails after a send, not when the
// answer to a send is lost. What a task's run hands to the network is noted
// in the one record of what left (core/outbound/settle.hpp) under the task's
// holder; a claim reads it from there. Earlier versions kept it in the claim
// itself: such a claim still reads, and its transaction moves to the record.
// Every change runs under the store lock; claims of tasks that can no longer
// be signed are pruned on every change, so the record stays small.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/agents.hpp"
#include "core/model/error.hpp"
#include "core/outbound/landing.hpp"
#include "core/outbound/settle.hpp"

namespace tarn_core::agents {

struct RunClaim {
  std::string task_id;
  std::uint64_t claimed = 0;                  // unix seconds; 0 for claims of earlier versions
  // What the task's run handed to the network and the chain has not settled
  // yet: its newest note in the record, else what an earlier version's claim
  // kept. An empty signature: the id was not known when it left (another
  // party signs the first slot); it is found by the wallet's own signature.
  std::optional<outbound::SentTransaction> sent;

  bool operator==(const RunClaim&) const = default;
};

// The most the record may hold once pruned, and the most that is read (an
// earlier version let it grow without a bound; such a file is read once,
// pruned and written small).
inline constexpr std::size_t kMaxRunClaimBytes = 1u << 20;
inline constexpr std::size_t kMaxRunClaimReadBytes = 16u << 20;

std::filesystem::path run_claims_path();

// The file text: a list of {"task","claimed"}, and of an earlier version's
// claim that kept its transaction, [,"signature","blockhash",
// "last_valid_height"[,"nonce_account"][,"created"][,"wallet_signature","wallet"]].
// The reader also takes the bare task ids that earlier versions wrote;
// anything else fails the whole text.
std::string run_claims_text(const std::vector<RunClaim>& claims);
Result<std::vector<RunClaim>> parse_run_claims(std::string_view text);

// Keeps only the claims whose task is in the book and still open (and the
// claim of `keep`): a task that is finished, expired or gone can never pass
// the task check again.
void prune_run_claims(std::vector<RunClaim>& claims, const TaskBook& book, std::string_view keep = {});

// Claims the task for a run. Nothing when it was free and is claimed now;
// the earlier claim when there is one (the task is then not claimed again).
// Fails when the record cannot be read or written: a run that cannot be
// remembered is not started.
Result<std::optional<RunClaim>> claim_run(std::string_view task_id);
// Forgets the claim: after a run that sent nothing, or whose transaction a
// look at the chain found expired or failed, so that Sign may run again.
Status release_run(std::string_view task_id);

// A task's note reached its end (the record's end hook calls this): the
// task's book learns how its run ended, and a run that paid nothing frees
// the task for another Sign. Nothing for other notes.
void record_note_end(const outbound::Note& note);

// An earlier version's claim that kept its transaction itself: the
// transaction becomes the task's note in the record (`base` gives the node,
// the cluster and the wallet it was sent from), and the claim keeps none.
// Nothing for any other claim.
Status move_claim_to_record(std::string_view task_id, const outbound::Note& base);

}  // namespace tarn_core::agents
