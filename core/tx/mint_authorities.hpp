#pragma once
// Every key a mint account names as an authority: its mint and freeze
// authorities and, for a Token-2022 mint, each extension's (the transfer-fee
// and withheld-withdraw authorities, the permanent delegate, the metadata's
// update authority, the close, hook, pointer, group, interest, scaling,
// pause and confidential-transfer authorities). A check that asks "does this
// key hold any power over the mint" reads this list instead of the layout.
//
//   if (auto mint = tx::read_mint(owner, data)) {
//     for (const auto& held : tx::mint_authorities(*mint)) if (held.key == wallet) ...
//   }
#include <vector>

#include "core/model/bytes.hpp"
#include "core/tx/accounts.hpp"

namespace tarn_core::tx {

struct MintAuthority {
  const char* role;  // "mint", "freeze", "transfer fee", ...
  bytes::Pubkey key;
};

// In the account's order: the base's two, then each extension's, unset ones
// (an absent option or the all-zero key) left out.
std::vector<MintAuthority> mint_authorities(const MintLayout& mint);

}  // namespace tarn_core::tx
