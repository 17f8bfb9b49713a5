#pragma once
// Small records the wallet keeps about what it has done, in the configuration
// directory: the nonce book, the swap-event log and the last-mint file.
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"

namespace tarn_core::store {

// A durable nonce account the wallet created.
struct NonceRow {
  std::string address;
  std::string authority;
  std::string wallet_id;

  bool operator==(const NonceRow&) const = default;
};

struct NonceBook {
  std::vector<NonceRow> nonces;

  bool operator==(const NonceBook&) const = default;
};

// "nonces.json"; a missing, unreadable or damaged book reads as empty.
NonceBook load_nonces();
Status save_nonces(const NonceBook& book);
// Adds a row unless the address is already listed. A book that exists but
// cannot be read is left alone and the call fails: writing a one-row book
// over it would lose the record of accounts that hold SOL.
Status remember_nonce(std::string_view address, std::string_view authority, std::string_view wallet_id);

// Appends one compact JSON line to "swap-events.jsonl"; a blank kind is "swap".
Status append_swap_event(std::string_view signature, std::string_view solscan, std::string_view pay,
                         std::string_view recv, std::string_view in_mint, std::string_view out_mint,
                         std::string_view kind);

// Overwrites the last-mint file (last_mint_path) with this mint's record.
// One that TARN_LAST_MINT_PATH names goes through write_named_file, so it can
// never be a file of the wallet's own.
Status write_last_mint(std::string_view mint, std::string_view signature, std::string_view name,
                       std::string_view symbol);

}  // namespace tarn_core::store
