// The mass send's recipient list and plan: what is parsed once and then
// shown, capped and paid.
#include "ui/pages/signer/runs/mass_model.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/support.hpp"

namespace sg = tarn_vault::pages::signer;

namespace {

const std::string kA = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
const std::string kB = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const std::string kC = "So11111111111111111111111111111111111111112";
// Shaped like an address (44 base58 characters) but 33 bytes once decoded.
const std::string kLong = "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";

// The returned function owns the map, so it stays usable after the temporary passed in is gone. A
// name the map lacks answers nullopt, as an unset variable would, rather than an empty string.
sg::EnvSource env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(MassRecipients, EverySeparatorCutsAndEveryAddressCountsOnce) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> addresses;
    // left_out counts the pieces that are no address, repeats the further mentions of an address
    // already kept. In the fourth row bob, 0.5 and kLong make 3 left out; blank pieces between
    // separators count as neither.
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
    EXPECT_EQ(list.addresses, c.addresses) << c.what;
    EXPECT_EQ(list.left_out, c.left_out) << c.what;
    EXPECT_EQ(list.repeats, c.repeats) << c.what;
  }
}

TEST(MassRecipients, AFileIsReadWhenTheValueNamesOne) {
  tarn_test::TempDir dir;
  tarn_test::write_text(dir / "payees.txt", kA + "\n" + kB + "\n");
  auto from_file = sg::mass_recipients((dir / "payees.txt").string());
  ASSERT_TRUE(from_file) << from_file.error().text();
  EXPECT_EQ(from_file->addresses, (std::vector{kA, kB}));

  // A value with a slash names a file even when it holds addresses too.
  auto missing = sg::mass_recipients(kA + "/" + kB);
  // The two addresses joined by a slash must not be parsed as a list: the error is about a file,
  // which shows the path rule wins over the content.
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("does not exist"), std::string::npos) << missing.error().text();
  // An unreadable list is an error, never an empty list.
  std::filesystem::create_directory(dir / "list.txt");
  // The path exists but is a directory, so this reaches the read failure and not the "does not
  // exist" one. rfind with position 0 is a prefix test, which leaves the rest of the message free.
  auto unreadable = sg::mass_recipients((dir / "list.txt").string());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text().rfind("Could not read the recipient list ", 0), 0u) << unreadable.error().text();
}

TEST(MassPlan, ReadsTheListAndTheAmountOnce) {
  const std::string list = kA + "," + kB + "," + kA + "\n" + kC;
  // Four entries with kA twice make three recipients. TARN_MASS_COUNT says 9 on purpose: the plan
  // must count from its own list, not from that variable.
  auto sol = sg::mass_plan(env_of({{"TARN_MASS_DESTS", list}, {"TARN_SEND_AMOUNT", "0.5"}, {"TARN_MASS_COUNT", "9"}}));
  ASSERT_TRUE(sol) << sol.error().text();
  EXPECT_EQ(sol->list.addresses.size(), 3u);
  EXPECT_TRUE(sol->native);
  // 0.5 SOL at 1,000,000,000 lamports each is 500,000,000 for one recipient, and three recipients
  // make the 1,500,000,000 below.
  EXPECT_EQ(sol->raw_amount, 500'000'000u);
  EXPECT_EQ(sol->total_raw(), 1'500'000'000u);
  EXPECT_EQ(sg::mass_total_text(*sol), "1.5");
  EXPECT_DOUBLE_EQ(sg::mass_sol_total(*sol), 1.5);
  EXPECT_EQ(sol->symbol, "SOL");
  EXPECT_EQ(sol->batches(), 1u);

  // SOL is counted in lamports whatever decimals the request names.
  auto scaled = sg::mass_plan(env_of({{"TARN_MASS_DESTS", kA}, {"TARN_SEND_AMOUNT", "1"}, {"TARN_SEND_DECIMALS", "6"}}));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->raw_amount, 1'000'000'000u);

  // Naming a mint turns the same list into a token send. "+6" is read as 6 decimals, so 2.5
  // becomes 2,500,000 raw units, and three recipients receive 7.5 in total.
  auto token = sg::mass_plan(env_of({{"TARN_MASS_DESTS", list},
                                     {"TARN_SEND_AMOUNT", "2.5"},
                                     {"TARN_SEND_MINT", kB},
                                     {"TARN_SEND_DECIMALS", "+6"},
                                     {"TARN_SEND_SYMBOL", "USDC"}}));
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_FALSE(token->native);
  EXPECT_EQ(token->raw_amount, 2'500'000u);
  EXPECT_EQ(sg::mass_total_text(*token), "7.5");
  // The 7.5 is an amount of tokens, so it must not count as SOL spent.
  EXPECT_EQ(sg::mass_sol_total(*token), 0.0);
  EXPECT_EQ(token->batch_size(), 4u);
}

TEST(MassPlan, RefusesBeforeAnythingIsSigned) {
  // The last row is about the sum, not the single amount: 10,000,000,000 SOL is 10^19 lamports,
  // which still fits in 64 bits (about 1.84 x 10^19), while two recipients make 2 x 10^19, which
  // does not.
  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    std::string error;
  } cases[] = {
      {"no address", {{"TARN_MASS_DESTS", "alice, bob"}, {"TARN_SEND_AMOUNT", "1"}}, "No valid addresses"},
      {"zero", {{"TARN_MASS_DESTS", kA}, {"TARN_SEND_AMOUNT", "0"}}, "Invalid amount"},
      {"not a number", {{"TARN_MASS_DESTS", kA}, {"TARN_SEND_AMOUNT", "lots"}}, "Invalid amount"},
      {"a total past 64 bits", {{"TARN_MASS_DESTS", kA + " " + kB}, {"TARN_SEND_AMOUNT", "10000000000"}},
       "The total is too large"},
  };
  for (const auto& c : cases) {
    auto plan = sg::mass_plan(env_of(c.vars));
    ASSERT_FALSE(plan) << c.what;
    EXPECT_EQ(plan.error().text(), c.error) << c.what;
  }
}

TEST(MassOutcome, APartialOutcomeNamesWhoWasPaidAndWhereNothingWas) {
  sg::MassPlan plan;
  // Index 20 is recipient 21 in the text, which counts from 1. The other entries get their index
  // appended so that they differ from one another; only kC is expected in the output.
  for (int i = 0; i < 23; ++i) plan.list.addresses.push_back(i == 20 ? kC : kA + std::to_string(i));
  sg::MassOutcome outcome;
  outcome.recipients = 23;
  // Each batch is its first index, its count and its signature, so {10, 10} is shown as recipients
  // 11 to 20.
  outcome.landed = {{0, 10, "sigOne"}, {10, 10, "sigTwo"}};
  outcome.paid = 20;
  outcome.error = "simulation failed: insufficient funds";
  EXPECT_FALSE(outcome.complete());
  EXPECT_EQ(sg::mass_partial_text(outcome, plan),
            "Paid 20 of 23 recipients; nothing was paid from recipient 21 (" + kC + ") on (3 unpaid).\n"
            "A batch failed: simulation failed: insufficient funds\n"
            "A new request for the rest must leave out the paid ones.\n"
            "Paid recipients 1\u201310: sigOne\n"
            "Paid recipients 11\u201320: sigTwo");

  // The outcome is a plain record here: the landed batch, the paid count and the error are each
  // brought up to date by hand before complete() is asked again.
  outcome.landed.push_back({20, 3, "sigThree"});
  outcome.paid = 23;
  outcome.error.reset();
  EXPECT_TRUE(outcome.complete());
  // The success text opens with the last batch's signature on a line of its own, then lists the
  // batches in the order they landed.
  EXPECT_EQ(sg::mass_success_text(outcome),
            "sigThree\nPaid 23 recipients in 3 transactions:\n"
            "recipients 1\u201310: sigOne\nrecipients 11\u201320: sigTwo\nrecipients 21\u201323: sigThree");
}

}  // namespace
