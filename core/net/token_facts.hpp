#pragma once
// What a token is, read from the chain rather than taken from whoever asks
// for a transfer: the program that owns its mint, its decimals, and the
// symbol a person knows it by.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"

namespace tarn_core::rpc {

// The symbol kept in a Token-2022 mint's own token-metadata extension.
std::optional<std::string> token_2022_symbol(const Account& mint_account);
// The symbol of a Token Metadata program record.
std::optional<std::string> metaplex_symbol(std::span<const std::uint8_t> record);

struct MintFacts {
  std::string program;     // the token program that owns the mint
  std::uint8_t decimals = 0;
  std::string symbol;      // empty when none is known
  enum class Source { None, KnownList, Metadata, Holdings } source = Source::None;
};

// One mint as the chain holds it. The symbol comes from the well-known list,
// else the mint's metadata (its Token-2022 extension, else its Token
// Metadata record), else the market names learnt for the wallet's holdings;
// a symbol from outside the well-known list is made safe to show on one
// line. Fails when the address holds no initialised mint, and when the
// chain cannot be read (a lookup of the Token Metadata record that fails
// only leaves the symbol to the next source).
Result<MintFacts> mint_facts(const Rpc& rpc, const std::string& mint);

// The longest symbol shown, in characters.
inline constexpr std::size_t kShownSymbolChars = 16;

}  // namespace tarn_core::rpc
