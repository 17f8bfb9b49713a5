// What a token is, read from the local chain: its program, its decimals and
// the symbol from the well-known list, its metadata or the holdings' names.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/net/coingecko.hpp"
#include "core/net/token_facts.hpp"
#include "core/store/paths.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"

namespace tarn_core::rpc {
namespace {

using nlohmann::json;
using tarn_test::shared_chain;

constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

void put_text(bytes::Bytes& out, const std::string& text, std::size_t padded_to) {
  std::string value = text;
  value.resize(std::max(padded_to, text.size()), '\0');
  const auto n = static_cast<std::uint32_t>(value.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), value.begin(), value.end());
}

// A Token Metadata record as the program writes it: texts padded with NULs.
bytes::Bytes metaplex_record(const std::string& symbol) {
  bytes::Bytes data{4};
  data.resize(1 + 64, 0);
  put_text(data, "Some Name", 32);
  put_text(data, symbol, 10);
  put_text(data, "https://example.invalid/x.json", 200);
  return data;
}

// An 82-byte mint: no authorities, a supply of 0.
bytes::Bytes plain_mint(std::uint8_t decimals, bool initialized = true) {
  bytes::Bytes data(82, 0);
  data[44] = decimals;
  data[45] = initialized ? 1 : 0;
  return data;
}

class TokenFactsChain : public ::testing::Test {
 protected:
  void SetUp() override { chain.control("reset"); }

  std::string spl_mint(int decimals) {
    return chain.control("createMint", {{"decimals", decimals}})["mint"].get<std::string>();
  }
  void set_account(const std::string& address, std::string_view owner, const bytes::Bytes& data) {
    chain.control("setAccount", {{"address", address},
                                 {"lamports", 10'000'000},
                                 {"owner", owner},
                                 {"data", codec::base64_encode(data)}});
  }
  MintFacts facts(const std::string& mint) {
    auto got = mint_facts(rpc, mint);
    EXPECT_TRUE(got) << got.error().text();
    return got ? *got : MintFacts{};
  }

  tarn_test::TempDir home;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::LocalChain& chain = shared_chain();
  Rpc rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
};

TEST_F(TokenFactsChain, DecimalsAndProgramComeFromTheMintAccount) {
  const MintFacts classic = facts(spl_mint(3));
  EXPECT_EQ(classic.decimals, 3);
  EXPECT_EQ(classic.program, tx::kTokenProgram);
  EXPECT_EQ(classic.symbol, "");
  EXPECT_EQ(classic.name, "");
  EXPECT_EQ(classic.source, MintFacts::Source::None);

  const json extended = chain.control("createMint", {{"decimals", 9},
                                                     {"program", "token-2022"},
                                                     {"extensions", {"metadataPointer", "tokenMetadata"}}});
  const MintFacts with_metadata = facts(extended["mint"]);
  EXPECT_EQ(with_metadata.decimals, 9);
  EXPECT_EQ(with_metadata.program, tx::kToken2022Program);
  EXPECT_EQ(with_metadata.symbol, "LOCL");
  EXPECT_EQ(with_metadata.name, "Local Token");
  EXPECT_EQ(with_metadata.source, MintFacts::Source::Metadata);
}

TEST_F(TokenFactsChain, ThereIsNoTokenWhereNoInitialisedMintIs) {
  const std::string wallet = keypair::Keypair::generate().address();
  chain.control("fund", {{"address", wallet}, {"lamports", 1'000'000}});
  const std::string uninitialised = keypair::Keypair::generate().address();
  set_account(uninitialised, tx::kTokenProgram, plain_mint(6, false));
  const std::string token_account = keypair::Keypair::generate().address();
  set_account(token_account, tx::kTokenProgram, bytes::Bytes(165, 0));
  const std::string foreign = keypair::Keypair::generate().address();
  set_account(foreign, "Stake11111111111111111111111111111111111111", plain_mint(6));
  // A classic multisig (355 bytes) whose bytes 44, 45 and 165 would read as a
  // mint's: the tool server refuses the same account.
  bytes::Bytes multisig_bytes(355, 0);
  multisig_bytes[44] = 6;
  multisig_bytes[45] = 1;
  multisig_bytes[165] = 1;
  const std::string multisig = keypair::Keypair::generate().address();
  set_account(multisig, tx::kTokenProgram, multisig_bytes);
  for (const std::string& address : {wallet, uninitialised, token_account, foreign, multisig,
                                     keypair::Keypair::generate().address(), std::string("sol")}) {
    auto got = mint_facts(rpc, address);
    EXPECT_FALSE(got) << address;
  }
}

TEST_F(TokenFactsChain, TheSymbolComesFromTheListThenMetadataThenHoldings) {
  // The well-known list wins over whatever else the chain says.
  set_account(kUsdc, tx::kTokenProgram, plain_mint(6));
  auto pda = tx::metaplex_metadata_pda(kUsdc);
  ASSERT_TRUE(pda);
  set_account(*pda, tx::kTokenMetadataProgram, metaplex_record("FAKE"));
  const MintFacts usdc = facts(kUsdc);
  EXPECT_EQ(usdc.symbol, "USDC");
  EXPECT_EQ(usdc.source, MintFacts::Source::KnownList);

  const std::string recorded = spl_mint(6);
  auto recorded_pda = tx::metaplex_metadata_pda(recorded);
  ASSERT_TRUE(recorded_pda);
  set_account(*recorded_pda, tx::kTokenMetadataProgram, metaplex_record("ABC"));
  EXPECT_EQ(facts(recorded).symbol, "ABC");
  EXPECT_EQ(facts(recorded).name, "Some Name") << "the record's padding is not part of its name";
  EXPECT_EQ(facts(recorded).source, MintFacts::Source::Metadata);

  // A record under another program is not the mint's metadata.
  const std::string forged = spl_mint(6);
  auto forged_pda = tx::metaplex_metadata_pda(forged);
  ASSERT_TRUE(forged_pda);
  set_account(*forged_pda, tx::kSystemProgram, metaplex_record("USDC"));

  coingecko::MintCache cache;
  cache.mints[forged] = coingecko::MintInfo{"held-coin", "HELD", "Held Coin", ""};
  tarn_test::write_text(store::user_data_dir() / coingecko::kMintCacheFile, coingecko::render_mint_cache(cache));
  const MintFacts held = facts(forged);
  EXPECT_EQ(held.symbol, "HELD");
  EXPECT_EQ(held.source, MintFacts::Source::Holdings);
}

TEST_F(TokenFactsChain, AMetadataSymbolIsShownOnOneLineAndShort) {
  struct Case {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"  ABC  ", "ABC"},
      {"AB\nCD", "AB\xEF\xBF\xBD" "CD"},
      {"U\u202eSDC", "U\xEF\xBF\xBD" "SDC"},
      {std::string(40, 'X'), std::string(16, 'X') + "\u2026"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    const std::string mint = spl_mint(6);
    auto pda = tx::metaplex_metadata_pda(mint);
    ASSERT_TRUE(pda);
    set_account(*pda, tx::kTokenMetadataProgram, metaplex_record(c.stored));
    EXPECT_EQ(facts(mint).symbol, c.shown) << c.stored;
  }
}

TEST_F(TokenFactsChain, TheMintAndItsRecordAreReadInOneCall) {
  const std::string mint = spl_mint(6);
  auto pda = tx::metaplex_metadata_pda(mint);
  ASSERT_TRUE(pda);
  set_account(*pda, tx::kTokenMetadataProgram, metaplex_record("ONE"));
  chain.control("clearLog");
  EXPECT_EQ(facts(mint).symbol, "ONE");
  EXPECT_EQ(chain.count("main", "getMultipleAccounts"), 1u);
  EXPECT_EQ(chain.log("main").size(), 1u);
}

// A Token-2022 mint with these extensions after its 82 bytes: type, length, value.
bytes::Bytes token_2022_mint(const std::vector<std::pair<std::uint16_t, bytes::Bytes>>& extensions) {
  bytes::Bytes data = plain_mint(6);
  data.resize(165, 0);
  data.push_back(1);  // the account type: a mint
  for (const auto& [type, value] : extensions) {
    for (std::uint16_t v : {type, static_cast<std::uint16_t>(value.size())}) {
      data.push_back(static_cast<std::uint8_t>(v));
      data.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    data.insert(data.end(), value.begin(), value.end());
  }
  return data;
}

TEST_F(TokenFactsChain, MintRisksFromTheBytesAreTheParsedAccountsRisks) {
  const std::string freezer = chain.keypair();
  std::vector<std::string> mints = {
      spl_mint(6),
      chain.control("createMint", {{"freezeAuthority", freezer}})["mint"],
      chain.control("createMint", {{"program", "token-2022"}, {"freezeAuthority", freezer}})["mint"],
      chain.control("createMint", {{"program", "token-2022"}, {"extensions", {"permanentDelegate"}}})["mint"],
      chain.control("createMint", {{"program", "token-2022"}, {"extensions", {"transferHook"}}})["mint"],
      chain.control("createMint", {{"program", "token-2022"}, {"extensions", {"transferFeeConfig"}}})["mint"],
      chain.control("createMint", {{"program", "token-2022"}, {"extensions", {"metadataPointer", "tokenMetadata"}}})["mint"],
  };
  bytes::Bytes delegate(32, 0);
  const bytes::Bytes frozen_by_default = token_2022_mint({{6, {2}}});
  const bytes::Bytes delegate_cleared = token_2022_mint({{12, delegate}});
  delegate[5] = 7;
  const bytes::Bytes delegate_set = token_2022_mint({{12, delegate}});
  const bytes::Bytes no_authorities = plain_mint(6);
  for (const auto* data : {&frozen_by_default, &delegate_cleared, &delegate_set, &no_authorities}) {
    mints.push_back(keypair::Keypair::generate().address());
    set_account(mints.back(), data == &no_authorities ? tx::kTokenProgram : tx::kToken2022Program, *data);
  }
  // Not mints: no flags either way.
  mints.push_back(chain.control("createTokenAccount", {{"mint", mints[0]}, {"owner", chain.keypair()}})["account"]);
  mints.push_back(chain.keypair());
  chain.control("fund", {{"address", mints.back()}, {"lamports", 1'000'000}});

  policy::MintRisks seen;
  for (const auto& mint : mints) {
    auto account = rpc.get_account(mint);
    auto parsed = rpc.mint_risks(mint);
    ASSERT_TRUE(account && *account && parsed) << mint;
    const policy::MintRisks risks = mint_risks_of(**account);
    EXPECT_EQ(risks, *parsed) << mint << ": " << testing::PrintToString(risks.lines()) << " vs "
                              << testing::PrintToString(parsed->lines());
    for (auto [flag, set] : {std::pair{&seen.freeze_authority, risks.freeze_authority},
                             std::pair{&seen.mint_authority, risks.mint_authority},
                             std::pair{&seen.permanent_delegate, risks.permanent_delegate},
                             std::pair{&seen.transfer_hook, risks.transfer_hook},
                             std::pair{&seen.transfer_fee, risks.transfer_fee}}) {
      *flag = *flag || set;
    }
  }
  // Every flag was raised by some case.
  EXPECT_EQ(seen, (policy::MintRisks{true, true, true, true, true}));
  EXPECT_FALSE(mint_risks_of(Account{std::string(tx::kToken2022Program), 0, bytes::Bytes(81, 0)}).mint_authority);
}

TEST(TokenFactsRecords, TruncatedOrForeignRecordsGiveNoSymbol) {
  const bytes::Bytes good = metaplex_record("ABC");
  EXPECT_EQ(metaplex_symbol(good), std::string("ABC") + std::string(7, '\0'));
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{70}, std::size_t{110}, std::size_t{113}}) {
    EXPECT_FALSE(metaplex_symbol(std::span(good).first(cut))) << cut;
  }
  bytes::Bytes other_key = good;
  other_key[0] = 5;
  EXPECT_FALSE(metaplex_symbol(other_key));
  bytes::Bytes huge_length = good;
  huge_length[65] = 0xff;
  huge_length[68] = 0x7f;
  EXPECT_FALSE(metaplex_symbol(huge_length));
}

}  // namespace
}  // namespace tarn_core::rpc
