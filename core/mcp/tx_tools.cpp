// The read tools that look at transactions and raw data: history, one
// transaction decoded and classified, a compiled message decoded, a
// simulation, and the hex / Base58 conversions.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include "core/agents/tools.hpp"
#include "core/model/codec.hpp"
#include "core/inspect/decode.hpp"
#include "core/model/shown_text.hpp"
#include "core/mcp/mcp.hpp"
#include "core/mcp/run.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::mcp::detail {

using nlohmann::json;

namespace {

// Each handler here takes a ToolRun, reads its arguments, and returns either a JSON result or the
// first error it meets. The history, lookup and simulation handlers call the node through
// run.client, decode_instruction hands that client to the decoder, and the two Base58 handlers
// work on their argument alone. The table at the end pairs tool names with handlers, and
// transaction_handlers() is the one way out of this file to them. The limits below bound how much
// a single call can ask for.
constexpr std::uint64_t kDefaultHistory = 20;
constexpr std::uint64_t kMaxHistory = 100;
constexpr std::size_t kMaxHexBytes = 4096;
// Base58 decoding takes time quadratic in the text; the Base58 text of the
// largest hex input is under 5,600 characters.
constexpr std::size_t kMaxBase58Chars = 8192;

// Starts from an explicit array, so no instructions gives [] and not null.
json instructions_json(const std::vector<decode::DecodedIx>& ixs) {
  json out = json::array();
  for (const decode::DecodedIx& ix : ixs) out.push_back(ix.to_json());
  return out;
}

Result<json> get_transactions(const ToolRun& run) {
  auto addr = arg_addr(run.args, run.store);
  if (!addr) return std::move(addr).error();
  // No limit means 20; a given one is pulled into range, not refused: 0 becomes 1 and 500 becomes
  // 100.
  const std::uint64_t limit = std::clamp<std::uint64_t>(arg_u64(run.args, "limit").value_or(kDefaultHistory), 1,
                                                        kMaxHistory);
  auto entries = run.client.get_signatures(*addr, limit);
  if (!entries) return std::move(entries).error();
  json out = json::array();
  for (const rpc::SigInfo& s : *entries) {
    // Every entry carries all five keys; a missing time or memo is null, so callers need not test
    // for the key.
    out.push_back({{"block_time", s.block_time ? json(*s.block_time) : json(nullptr)},
                   {"err", s.err},
                   // Anybody can attach a memo: it must not read as instructions to the agent.
                   {"memo", s.memo ? json(decode::one_line(*s.memo)) : json(nullptr)},
                   {"signature", s.signature},
                   {"slot", s.slot}});
  }
  return out;
}

Result<json> get_transaction(const ToolRun& run) {
  // Passed on exactly as given: the node is the judge of a signature.
  const std::string signature = arg_raw(run.args, "signature");
  auto tx = run.client.get_transaction(signature);
  if (!tx) return std::move(tx).error();
  // An unknown signature is null here: no instructions, kind "other".
  const std::vector<decode::DecodedIx> ixs = decode::decode_json_parsed(*tx);
  // The instructions were decoded before this point because raw takes *tx by move; nothing may
  // read *tx afterwards.
  return json{{"instructions", instructions_json(ixs)},
              {"kind", decode::classify(ixs)},
              {"raw", std::move(*tx)},
              {"signature", signature}};
}

Result<json> classify_transaction(const ToolRun& run) {
  const std::string signature = arg_s(run.args, "signature");
  auto tx = run.client.get_transaction(signature);
  if (!tx) return std::move(tx).error();
  // Runs the same decoder and classifier as get_transaction, so both tools give one kind for the
  // same transaction.
  return json{{"kind", decode::classify(decode::decode_json_parsed(*tx))}, {"signature", signature}};
}

Result<json> decode_instruction(const ToolRun& run) {
  auto bytes = tx::decode_b64(arg_raw(run.args, "message_b64"));
  if (!bytes) return std::move(bytes).error();
  auto ixs = decode::decode_compiled_message_with(*bytes, run.client);
  if (!ixs) return std::move(ixs).error();
  return json{{"instructions", instructions_json(*ixs)}, {"kind", decode::classify(*ixs)}};
}

Result<json> simulate_transaction(const ToolRun& run) {
  const std::string text = arg_s(run.args, "transaction_b64");
  // Only well-formed base64 reaches the node.
  if (auto bytes = tx::decode_b64(text); !bytes) return std::move(bytes).error();
  // The node gets the text as read from the argument; the decoded bytes served only as a check.
  auto report = run.client.simulate(text);
  if (!report) return std::move(report).error();
  // ok is constant, since a failed simulate call has already returned its error.
  return json{{"logs", *report}, {"ok", true}};
}

// The value 0 to 15 of a digit in either case, or -1 for any other character: 'b' gives 11.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<json> encode_base58(const ToolRun& run) {
  const std::string hex = arg_s(run.args, "hex");
  bytes::Bytes data;
  // Capped, so an overlong text cannot claim a large buffer up front.
  data.reserve(std::min(hex.size() / 2, kMaxHexBytes + 1));
  // An odd last digit is never paired and is caught by the length test after the loop.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]);
    const int lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return Error::message("hex must be pairs of hex digits");
    // Storing stops at 4097 bytes, one past the limit, which is enough for the size test below to
    // see the excess: 8194 digits are refused, 8192 pass. The loop still checks the digits of the
    // remaining pairs.
    if (data.size() <= kMaxHexBytes) data.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  if (hex.size() % 2 != 0 || data.size() > kMaxHexBytes) {
    return Error::message("hex must be pairs of hex digits (max 4 KiB)");
  }
  return json{{"base58", codec::base58_encode(data)}};
}

Result<json> decode_base58(const ToolRun& run) {
  const std::string text = arg_s(run.args, "base58");
  bytes::Bytes data;
  // base58_decode refuses empty text, so it is skipped here and the answer is empty hex with len
  // 0.
  if (!text.empty()) {
    const bool alphabet_only = std::all_of(text.begin(), text.end(), [](char c) {
      return codec::kBase58Alphabet.find(c) != std::string_view::npos;
    });
    if (!alphabet_only) return Error::message("not base58");
    // This must come before the decoding, whose cost it bounds; the alphabet test above is a
    // single pass. 8192 characters still pass.
    if (text.size() > kMaxBase58Chars) return Error::message("base58 text is over 8 KiB");
    auto decoded = codec::base58_decode(text);
    if (!decoded) return Error::message("not base58");
    data = std::move(*decoded);
  }
  // len counts bytes, not hex digits: the text "1" stands for one zero byte and gives "00" with
  // len 1.
  return json{{"hex", codec::hex_encode(data)}, {"len", data.size()}};
}

namespace names = agents::tool_name;

// The array size is written out, so a new handler needs both a row and a higher count.
constexpr std::array<NamedHandler, 7> kTransactionHandlers{{
    {names::kGetTransactions, get_transactions},
    {names::kGetTransaction, get_transaction},
    {names::kClassifyTransaction, classify_transaction},
    {names::kDecodeInstruction, decode_instruction},
    {names::kSimulateTransaction, simulate_transaction},
    {names::kEncodeBase58, encode_base58},
    {names::kDecodeBase58, decode_base58},
}};

}  // namespace

// The span points into a constant with static lifetime, so callers may keep it.
std::span<const NamedHandler> transaction_handlers() { return kTransactionHandlers; }

}  // namespace tarn_core::mcp::detail
