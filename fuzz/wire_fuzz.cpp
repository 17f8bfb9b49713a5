// Wire transactions, messages and lookup-table accounts arrive from dApps,
// swap services and RPC nodes: every reader must survive any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/inspect/wire.hpp"

using namespace tarn_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  auto parts = txcheck::split_wire(in);
  if (parts) (void)txcheck::parse_message(parts->message);
  auto alt = txcheck::parse_alt_account("AddressLookupTab1e1111111111111111111111111",
                                        txcheck::kLookupTableProgram, in);
  (void)txcheck::message_payload_is_transaction(in);

  auto msg = txcheck::parse_message(in);
  if (msg) {
    // Serve every table from the same bytes, so resolution walks real indexes.
    rpc::AccountFetch fetch = [&](const std::string&) -> Result<std::optional<rpc::Account>> {
      return std::optional<rpc::Account>(rpc::Account{std::string(txcheck::kLookupTableProgram), 0, {in.begin(), in.end()}});
    };
    auto resolved = txcheck::resolve(*msg, fetch);
    if (resolved) (void)resolved->fee_payer();
  }
  return 0;
}
