#pragma once
// What a token is, read from the chain rather than taken from whoever asks
// for a transfer: the program that owns its mint, its decimals, and the
// symbol a person knows it by.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/model/mint_risks.hpp"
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
  // The name the mint's metadata gives it, made safe to show on one line;
  // empty when it has none.
  std::string name{};
};

// One mint as the chain holds it. The symbol comes from the well-known list,
// else the mint's metadata (its Token-2022 extension, else its Token
// Metadata record), else the market names learnt for the wallet's holdings;
// a symbol from outside the well-known list is made safe to show on one
// line. Fails when the address holds no initialised mint, and when the
// chain cannot be read. The mint and its record come in one getMultipleAccounts.
Result<MintFacts> mint_facts(const Rpc& rpc, const std::string& mint);

// The accounts mint_facts reads: the mint, then its Token Metadata record
// when the mint is address-shaped. A caller reading them with other accounts
// hands them to mint_facts_of.
std::vector<std::string> mint_fact_addresses(const std::string& mint);
// mint_facts over accounts already read: `mint_account` and `record` are the
// accounts at mint_fact_addresses (nothing where no account is).
Result<MintFacts> mint_facts_of(const std::string& mint, const std::optional<Account>& mint_account,
                                const std::optional<Account>& record);

// The risk flags of a mint from its account's bytes, flag for flag as
// policy::mint_risks_from_account reads them from the parsed form; none for
// an account that is not an initialised mint.
policy::MintRisks mint_risks_of(const Account& mint_account);

// The longest symbol and name shown, in characters.
inline constexpr std::size_t kShownSymbolChars = 16;
inline constexpr std::size_t kShownNameChars = 32;

}  // namespace tarn_core::rpc
