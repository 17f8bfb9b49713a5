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

void resolve_against(const txcheck::ParsedMessage& msg, std::span<const std::uint8_t> table) {
  rpc::AccountFetch fetch = [&](const tx::PublicKey&) -> Result<std::optional<rpc::Account>> {
    return std::optional<rpc::Account>(
        rpc::Account{std::string(txcheck::kLookupTableProgram), 0, {table.begin(), table.end()}});
  };
  auto resolved = txcheck::resolve(msg, fetch);
  if (resolved) (void)resolved->fee_payer();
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
