#pragma once
// Instructions as short lines for people: the review's summary, the command
// line's and the tool server's decoding answers. Known programs are shown from
// the same typed parse the vault's rules check (core/inspect/instructions/);
// anything unreadable falls back to a generic title. Nothing here feeds a check.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc_account.hpp"
#include "core/inspect/instructions/instructions.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::rpc {
class Rpc;
}
namespace tarn_core::txcheck {
class KeyTexts;
}

namespace tarn_core::decode {

struct DecodedIx {
  std::string program;
  std::string program_id;
  std::string title;
  std::string details;  // empty when there are none

  // {"details", "program", "programId", "title"}: a free value, keys sorted.
  nlohmann::json to_json() const;

  bool operator==(const DecodedIx&) const = default;
};

// The display name of a program id ("Program" for ids it does not know).
std::string program_name(const tx::PublicKey& program_id);
std::string program_name(std::string_view program_id);

DecodedIx decode_instruction(const tx::Instruction& ix);
// The same, taking key texts from (and leaving new ones in) `texts`.
DecodedIx decode_instruction(const tx::Instruction& ix, txcheck::KeyTexts& texts);
// The same, from the instruction's parse already made.
DecodedIx decode_instruction(const tx::Instruction& ix, const instructions::Typed& typed, txcheck::KeyTexts& texts);
// Title and details of a Stake program instruction.
std::pair<std::string, std::string> decode_stake(std::span<const std::uint8_t> data,
                                                 std::span<const tx::AccountMeta> accounts);

// A legacy or version-0 message without signatures. Fails (Message, with the
// parser's text) only when the bytes do not parse; a lookup table that cannot
// be resolved gives a leading "Unresolved lookup table" entry and placeholder
// accounts instead.
Result<std::vector<DecodedIx>> decode_compiled_message(std::span<const std::uint8_t> message,
                                                       const rpc::AccountFetch& fetch);
// The same, reading lookup tables through the client.
Result<std::vector<DecodedIx>> decode_compiled_message_with(std::span<const std::uint8_t> message,
                                                            const rpc::Rpc& client);

// The node's "jsonParsed" forms: one instruction, and a getTransaction result
// (outer instructions, then inner ones titled "inner · …"). Never fail.
DecodedIx decode_json_ix(const nlohmann::json& ix);
std::vector<DecodedIx> decode_json_parsed(const nlohmann::json& tx);

// "swap", "stake", "burn", "mint", "nonce", "send" or "other".
std::string classify(const std::vector<DecodedIx>& ixs);
// "{program} · {title}", with " — {details}" when there are details.
std::vector<std::string> summary_lines(const std::vector<DecodedIx>& ixs);

}  // namespace tarn_core::decode
