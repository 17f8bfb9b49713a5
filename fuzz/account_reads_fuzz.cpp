// What a node answers about accounts and transactions: a durable nonce
// account's raw data, a mint's "jsonParsed" account (its risky powers) and a
// "jsonParsed" transaction decoded into lines. The bytes are read as the raw
// data and, when they parse, as the JSON of both. Nothing throws, the nonce
// fields are the bytes where the layout puts them, and every decoded line is
// one line of valid text that can be written back as JSON.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/inspect/decode.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/mint_risks.hpp"
#include "core/model/text.hpp"
#include "core/tx/system.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

template <class T>
T le(const std::uint8_t* p) {
  T v = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | p[i]);
  return v;
}

void check_nonce(std::span<const std::uint8_t> data) {
  auto nonce = tx::NonceAccount::from_account_data(data);
  if (nonce.ok() != (data.size() >= 80)) __builtin_trap();
  if (!nonce) return;
  if (nonce->version != le<std::uint32_t>(data.data()) || nonce->state != le<std::uint32_t>(data.data() + 4) ||
      std::memcmp(nonce->authority.data(), data.data() + 8, 32) != 0 ||
      std::memcmp(nonce->blockhash.data(), data.data() + 40, 32) != 0 ||
      nonce->lamports_per_signature != le<std::uint64_t>(data.data() + 72)) {
    __builtin_trap();
  }
}

void one_line_text(const std::string& text) {
  if (!text::valid_utf8(text)) __builtin_trap();
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) __builtin_trap();
  }
}

std::size_t list_size(const json* list) { return list != nullptr && list->is_array() ? list->size() : 0; }

void check_transaction(const json& doc) {
  const auto ixs = decode::decode_json_parsed(doc);
  // One line per instruction of the message and of every inner group.
  std::size_t want = 0;
  const json* transaction = jsonio::member(doc, "transaction");
  const json* message = transaction != nullptr ? jsonio::member(*transaction, "message") : nullptr;
  if (message != nullptr) want += list_size(jsonio::member(*message, "instructions"));
  const json* meta = jsonio::member(doc, "meta");
  const json* inner = meta != nullptr ? jsonio::member(*meta, "innerInstructions") : nullptr;
  if (inner != nullptr && inner->is_array()) {
    for (const json& group : *inner) want += list_size(jsonio::member(group, "instructions"));
  }
  if (ixs.size() != want) __builtin_trap();
  for (const auto& ix : ixs) {
    one_line_text(ix.program);
    one_line_text(ix.program_id);
    one_line_text(ix.title);
    one_line_text(ix.details);
    (void)jsonio::compact(ix.to_json());
  }
  for (const std::string& line : decode::summary_lines(ixs)) one_line_text(line);
  (void)decode::classify(ixs);
}

void check_mint(const json& doc) {
  const policy::MintRisks risks = policy::mint_risks_from_account(doc);
  const std::size_t flags = risks.freeze_authority + risks.mint_authority + risks.permanent_delegate +
                            risks.transfer_hook + risks.transfer_fee;
  if (risks.lines().size() != flags) __builtin_trap();
  if (!doc.is_object() && flags != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_nonce({data, size});
  auto doc = jsonio::parse(std::string_view(reinterpret_cast<const char*>(data), size), jsonio::Duplicates::LastWins);
  if (!doc) return 0;
  check_transaction(*doc);
  check_mint(*doc);
  return 0;
}
