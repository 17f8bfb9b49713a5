// The mass send's recipient list and plan: what is parsed once and then
// shown, capped and paid.
#include "ui/pages/signer/plans/mass_model.hpp"

#include <gtest/gtest.h>


#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;

namespace {

const std::string kA = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
const std::string kB = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const std::string kC = "So11111111111111111111111111111111111111112";
// Shaped like an address (44 base58 characters) but 33 bytes once decoded.
const std::string kLong = "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";

// The recipients as the person reads them.
std::vector<std::string> texts(const std::vector<tc::tx::PublicKey>& keys) {
  std::vector<std::string> out;
  for (const auto& key : keys) out.push_back(key.text());
  return out;
}

sg::SignerRequest mass_request(signer_test::Vars vars) {
  vars.emplace(sv::kMass, "1");
  return signer_test::request_of(std::move(vars));
}

TEST(MassRecipients, EverySeparatorCutsAndEveryAddressCountsOnce) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> addresses;
    std::size_t left_out, repeats;
  } cases[] = {
      {"commas", kA + "," + kB + "," + kC, {kA, kB, kC}, 0, 0},
      {"any mix", " " + kA + " ;\n" + kB + "\r\n\t,," + kC + ";", {kA, kB, kC}, 0, 0},
      {"a repeat is paid once, in first order", kB + "\n" + kA + " " + kB, {kB, kA}, 0, 1},
      {"what is not an address is left out", kA + ", bob, 0.5, " + kLong, {kA}, 3, 0},
      {"nothing", " ,; \n", {}, 0, 0},
  };
  for (const auto& c : cases) {
    const auto list = sg::parse_recipients(c.list);
    EXPECT_EQ(texts(list.addresses), c.addresses) << c.what;
    EXPECT_EQ(list.left_out, c.left_out) << c.what;
    EXPECT_EQ(list.repeats, c.repeats) << c.what;
  }
}

TEST(MassRecipients, AFileIsReadOnceWithTheRequest) {
  tarn_test::TempDir dir;
  tarn_test::write_text(dir / "payees.txt", kA + "\n" + kB + "\n");
  const auto request = mass_request({{sv::kMassDests, (dir / "payees.txt").string()}, {sv::kSendAmount, "1"}});
  // Changed after the request was read: the sheet, the caps and the run keep the list they saw.
  tarn_test::write_text(dir / "payees.txt", kA + "\n" + kB + "\n" + kC + "\n");
  auto plan = sg::mass_plan(request);
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(texts(plan->list.addresses), (std::vector{kA, kB}));

  // A value with a slash names a file even when it holds addresses too.
  auto missing = sg::read_mass_list(kA + "/" + kB);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("does not exist"), std::string::npos) << missing.error().text();
  // An unreadable list is an error, never an empty list.
  std::filesystem::create_directory(dir / "list.txt");
  const auto unreadable = mass_request({{sv::kMassDests, (dir / "list.txt").string()}, {sv::kSendAmount, "1"}});
  auto refused = sg::mass_plan(unreadable);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text().rfind("Could not read the recipient list ", 0), 0u) << refused.error().text();
}

TEST(MassPlan, ReadsTheListAndTheAmountOnce) {
  const std::string list = kA + "," + kB + "," + kA + "\n" + kC;
  auto sol = sg::mass_plan(mass_request({{sv::kMassDests, list}, {sv::kSendAmount, "0.5"}, {sv::kMassCount, "9"}}));
  ASSERT_TRUE(sol) << sol.error().text();
  EXPECT_EQ(sol->list.addresses.size(), 3u);
  EXPECT_TRUE(sol->native);
  EXPECT_EQ(sol->raw_amount, 500'000'000u);
  EXPECT_EQ(sol->total_raw(), 1'500'000'000u);
  EXPECT_EQ(sg::mass_total_text(*sol), "1.5");
  EXPECT_EQ(sg::mass_lamports(*sol), std::optional<std::uint64_t>(1'500'000'000));
  EXPECT_EQ(sol->symbol, "SOL");
  EXPECT_EQ(sol->batches(), 1u);
  // The launcher's count is kept only to be compared with the list.
  EXPECT_EQ(sol->claimed_count, std::optional<std::uint32_t>(9));
  for (const auto& [claimed, read] : {std::pair{" +12 ", std::optional<std::uint32_t>(12)},
                                      std::pair{"1,000", std::optional<std::uint32_t>()},
                                      std::pair{"4294967296", std::optional<std::uint32_t>()}}) {
    auto plan = sg::mass_plan(mass_request({{sv::kMassDests, kA}, {sv::kSendAmount, "1"}, {sv::kMassCount, claimed}}));
    ASSERT_TRUE(plan) << claimed;
    EXPECT_EQ(plan->claimed_count, read) << claimed;
  }

  // SOL is counted in lamports whatever decimals the request names.
  auto scaled = sg::mass_plan(mass_request({{sv::kMassDests, kA}, {sv::kSendAmount, "1"}, {sv::kSendDecimals, "6"}}));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->raw_amount, 1'000'000'000u);

  auto token = sg::mass_plan(mass_request({{sv::kMassDests, list},
                                           {sv::kSendAmount, "2.5"},
                                           {sv::kSendMint, kB},
                                           {sv::kSendDecimals, "+6"},
                                           {sv::kSendSymbol, "USDC"}}));
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_FALSE(token->native);
  // The launcher's symbol is not the token's: that comes from the chain.
  EXPECT_EQ(token->symbol, "");
  EXPECT_EQ(sg::mass_unit(*token), "tokens");
  EXPECT_EQ(token->raw_amount, 2'500'000u);
  EXPECT_EQ(sg::mass_total_text(*token), "7.5");
  EXPECT_EQ(sg::mass_lamports(*token), std::optional<std::uint64_t>(0));
  EXPECT_EQ(token->batch_size(), 4u);
}

// With the chain: the token's symbol, program and decimals from its mint, as
// a single send reads them, the amounts counted in them; SOL is SOL whatever
// the launcher calls it.
TEST(MassPlan, ReadsTheTokenFromItsMint) {
  const auto lookup = [](const std::string& mint) -> tc::Result<tc::rpc::MintFacts> {
    if (mint != kB) return tc::Error::message("no such account");
    return tc::rpc::MintFacts{std::string(sg::kToken2022Program), 6, "GOLD"};
  };
  struct Case {
    const char* what;
    signer_test::Vars vars;
    std::string unit_or_error;
    std::string program;
    std::uint64_t raw;
  } cases[] = {
      {"SOL called USDC", {{sv::kSendSymbol, "USDC"}}, "SOL", "", 2'000'000'000},
      {"a token called SOL", {{sv::kSendSymbol, "SOL"}, {sv::kSendMint, kB}, {sv::kSendDecimals, "6"}}, "GOLD",
       std::string(sg::kToken2022Program), 2'000'000},
      // Unnamed decimals are the mint's, never a guess.
      {"a token without decimals", {{sv::kSendMint, kB}}, "GOLD", std::string(sg::kToken2022Program), 2'000'000},
      {"other decimals than the mint's", {{sv::kSendMint, kB}, {sv::kSendDecimals, "9"}},
       "The request gives 9 decimals, but the token's mint on chain has 6. Nothing was signed.", "", 0},
      {"a mint the chain does not hold", {{sv::kSendMint, kA}, {sv::kSendDecimals, "6"}},
       "Can't read the token " + kA + ": no such account", "", 0},
      {"more places than the mint's decimals", {{sv::kSendMint, kB}, {sv::kSendAmount, "0.0000001"}},
       "Invalid amount", "", 0},
  };
  for (auto& c : cases) {
    c.vars.emplace(sv::kMassDests, kA + " " + kB);
    c.vars.emplace(sv::kSendAmount, "2");
    auto plan = sg::mass_plan(mass_request(c.vars), lookup);
    if (!plan) {
      EXPECT_EQ(plan.error().text(), c.unit_or_error) << c.what;
      continue;
    }
    EXPECT_EQ(sg::mass_unit(*plan), c.unit_or_error) << c.what;
    EXPECT_EQ(plan->program ? plan->program->text() : std::string(), c.program) << c.what;
    EXPECT_EQ(plan->raw_amount, c.raw) << c.what;
    EXPECT_EQ(plan->total_raw(), 2 * c.raw) << c.what;
    EXPECT_EQ(sg::mass_total_text(*plan), "4") << c.what;
  }
}

TEST(MassPlan, RefusesBeforeAnythingIsSigned) {
  struct Case {
    const char* what;
    signer_test::Vars vars;
    std::string error;
  } cases[] = {
      {"no address", {{sv::kMassDests, "alice, bob"}, {sv::kSendAmount, "1"}}, "No valid addresses"},
      {"zero", {{sv::kMassDests, kA}, {sv::kSendAmount, "0"}}, "Invalid amount"},
      {"not a number", {{sv::kMassDests, kA}, {sv::kSendAmount, "lots"}}, "Invalid amount"},
      {"a total past 64 bits", {{sv::kMassDests, kA + " " + kB}, {sv::kSendAmount, "10000000000"}},
       "The total is too large"},
      // A token's decimals are never guessed from an unreadable text.
      {"a token with unreadable decimals",
       {{sv::kMassDests, kA}, {sv::kSendAmount, "1"}, {sv::kSendMint, kB}, {sv::kSendDecimals, "6.0"}},
       "The request's decimals \u201c6.0\u201d are not a whole number from 0 to 255"},
  };
  for (const auto& c : cases) {
    auto plan = sg::mass_plan(mass_request(c.vars));
    ASSERT_FALSE(plan) << c.what;
    EXPECT_EQ(plan.error().text(), c.error) << c.what;
  }
}

// A list holding the paying wallet pays it like the others, once however
// often it is written, and the total that leaves the wallet leaves its share out.
TEST(MassPlan, TheWalletsOwnShareDoesNotLeaveIt) {
  const struct {
    const char* what;
    std::string list, amount, wallet, total, leaving;
    bool itself;
  } cases[] = {
      {"the wallet once", kA + " " + kB, "0.5", kB, "1", "0.5", true},
      {"the wallet twice", kB + "," + kA + ";" + kB, "0.5", kB, "1", "0.5", true},
      {"only the wallet", kB, "2", kB, "2", "0", true},
      {"not the wallet", kA + " " + kB, "0.5", kC, "1", "1", false},
  };
  for (const auto& c : cases) {
    auto plan = sg::mass_plan(mass_request({{sv::kMassDests, c.list}, {sv::kSendAmount, c.amount}}));
    ASSERT_TRUE(plan) << c.what << ": " << plan.error().text();
    EXPECT_EQ(sg::pays_itself(*plan, c.wallet), c.itself) << c.what;
    EXPECT_EQ(sg::mass_total_text(*plan), c.total) << c.what;
    EXPECT_EQ(sg::mass_leaving_text(*plan, c.wallet), c.leaving) << c.what;
  }
}

}  // namespace
