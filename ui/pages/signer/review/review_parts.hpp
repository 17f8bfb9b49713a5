#pragma once
// What the kinds' review files share with the review's common steps.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/review/review_kind.hpp"

namespace tarn_vault::pages::signer {

inline constexpr std::size_t kAnchorTransactions = 8;
inline constexpr std::uint64_t kAnchorTimeoutSeconds = 6;

// Texts from a node, a file or a program go on one line each, cut where a
// node's explained error has made its point.
std::string shown(std::string_view text);

void add_unique(std::vector<std::string>& out, std::string address);

// A token mint's fact accounts (the mint, its metadata); nothing for SOL or
// a text that is no key.
void add_mint(std::vector<std::string>& out, const std::string& mint);

// An account among those read; an address missing from the read (a path the
// list did not foresee) is read on its own.
tarn_core::Result<std::optional<tarn_core::rpc::Account>> account_in(const tarn_core::Result<Accounts>& read,
                                                                     const std::string& address,
                                                                     const tarn_core::rpc::Rpc& rpc);

// A dApp's accounts are read together as a guess at what its review looks
// at: one that the read did not bring, also when the read failed as a whole
// (an account too large for one answer), is read on its own.
tarn_core::rpc::AccountFetch read_from(const tarn_core::Result<Accounts>& read, const tarn_core::rpc::Rpc& rpc);

}  // namespace tarn_vault::pages::signer
