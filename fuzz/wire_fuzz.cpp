// Wire transactions, messages and lookup-table accounts arrive from dApps,
// swap services and RPC nodes: every reader must survive any bytes.
//
// A version-0 message starts with 0x80 and a lookup table with 01 00 00 00,
// so one input can never be both: served as its own lookup table, a message
// never resolves a loaded account. The input is therefore also read as two
// parts, a message and the table data, cut where its first two bytes say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/inspect/wire.hpp"

using namespace tarn_core;

namespace {

// A parsed message never holds the same key twice.
void check_keys(const txcheck::ParsedMessage& msg) {
  const auto& keys = msg.account_keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (keys[i] == keys[j]) __builtin_trap();
    }
  }
}

// Each resolved instruction is its compiled form read over the account list.
void check_instructions(const txcheck::ResolvedMessage& r) {
  const auto& compiled = r.message.instructions;
  if (r.instructions.size() != compiled.size()) __builtin_trap();
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    const auto& c = compiled[i];
    const auto& ix = r.instructions[i];
    if (ix.program_id != r.accounts.at(c.program_index).key) __builtin_trap();
    if (ix.accounts.size() != c.accounts.size()) __builtin_trap();
    for (std::size_t a = 0; a < c.accounts.size(); ++a) {
      const auto& acc = r.accounts.at(c.accounts[a]);
      if (ix.accounts[a] != tx::AccountMeta{acc.key, acc.signer, acc.writable}) __builtin_trap();
    }
    if (!std::equal(ix.data.begin(), ix.data.end(), c.data.begin(), c.data.end())) __builtin_trap();
  }
}

void resolve_against(const txcheck::ParsedMessage& msg, std::span<const std::uint8_t> table) {
  check_keys(msg);
  rpc::AccountFetch fetch = [&](const tx::PublicKey&) -> Result<std::optional<rpc::Account>> {
    return std::optional<rpc::Account>(
        rpc::Account{std::string(txcheck::kLookupTableProgram), 0, {table.begin(), table.end()}});
  };
  auto resolved = txcheck::resolve(msg, fetch);
  if (resolved) {
    (void)resolved->fee_payer();
    check_instructions(*resolved);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  auto parts = txcheck::split_wire(in);
  if (parts) (void)txcheck::parse_message(parts->message);
  auto alt = txcheck::parse_alt_account("AddressLookupTab1e1111111111111111111111111",
                                        txcheck::kLookupTableProgram, in);
  (void)txcheck::message_payload_is_transaction(in);
  if (auto msg = txcheck::parse_message(in)) resolve_against(*msg, in);

  if (size >= 2) {
    const std::size_t cut = std::min<std::size_t>(size - 2, data[0] | (std::size_t{data[1]} << 8));
    const auto message = in.subspan(2, cut);
    const auto table = in.subspan(2 + cut);
    if (auto msg = txcheck::parse_message(message)) resolve_against(*msg, table);
    // The same message inside a wire transaction.
    if (auto wire = txcheck::split_wire(message)) {
      if (auto msg = txcheck::parse_message(wire->message)) resolve_against(*msg, table);
    }
  }
  return 0;
}
