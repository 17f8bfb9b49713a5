// The mass send on the local chain: each address of the list is paid once,
// in the batches of its kind, and a batch the chain refuses ends the run
// with an outcome whose paid and unpaid recipients match the balances. A
// batch whose answer is lost is looked up before the outcome says anything
// of its recipients.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/keys/keypair.hpp"
#include "core/net/token_facts.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "tests/ui/pages/signer/runs/run_chain.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/runs/mass.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using nlohmann::json;

namespace {

// A sysvar: the runtime keeps it read-only, so a transfer to it fails.
const std::string kSysvar = "SysvarRent111111111111111111111111111111111";

sg::SignerRequest mass_request(signer_test::Vars vars) {
  vars.emplace(sv::kMass, "1");
  return signer_test::request_of(std::move(vars));
}

class MassSend : public signer_test::RunChain {
 protected:
  std::string token_balance(const std::string& owner, const std::string& mint) const {
    auto held = rpc().token_accounts(owner, std::string(sg::kSplTokenProgram));
    if (!held) return "error";
    for (const auto& account : *held) {
      if (account.mint == mint) return account.amount_raw;
    }
    return "none";
  }
  // Instructions of a landed transaction that are not compute-budget ones.
  std::size_t payments_in(const std::string& signature) const {
    const auto programs = programs_of(signature);
    return static_cast<std::size_t>(std::count_if(programs.begin(), programs.end(),
                                                  [](const std::string& p) { return p != signer_test::kBudget; }));
  }
  static std::vector<std::string> fresh_addresses(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(tc::keypair::Keypair::generate().address());
    return out;
  }
};

TEST_F(MassSend, TwentyThreeAddressesAnyHowWrittenArePaidOnceInBatchesOfTen) {
  const auto wallet = funded_wallet(100'000'000'000);
  const auto payees = fresh_addresses(23);
  // Mixed separators, and the fifth address once more near the end.
  std::string list;
  const char* seps[] = {",", ";", " ", "\n", "\r\n", " ,\t"};
  for (std::size_t i = 0; i < payees.size(); ++i) {
    list += payees[i] + seps[i % 6];
    if (i == 19) list += payees[4] + ";";
  }
  auto plan = sg::mass_plan(mass_request({{sv::kMassDests, list}, {sv::kSendAmount, "0.25"}}));
  ASSERT_TRUE(plan) << plan.error().text();
  std::vector<std::string> listed;
  for (const auto& key : plan->list.addresses) listed.push_back(key.text());
  ASSERT_EQ(listed, payees);
  EXPECT_EQ(plan->list.repeats, 1u);

  const auto outcome = sg::run_mass(*plan, rpc(), wallet, signer_test::request_of({}));
  ASSERT_TRUE(outcome.complete()) << outcome.error.value_or("");
  ASSERT_EQ(outcome.landed.size(), 3u);
  EXPECT_EQ(payments_in(outcome.landed[0].signature), 10u);
  EXPECT_EQ(payments_in(outcome.landed[1].signature), 10u);
  EXPECT_EQ(payments_in(outcome.landed[2].signature), 3u);
  for (const auto& payee : payees) EXPECT_EQ(balance(payee), 250'000'000u) << payee;
  EXPECT_EQ(sg::signature_line(sg::mass_success_text(outcome)), outcome.landed[2].signature);
}

TEST_F(MassSend, ATokenGoesFourRecipientsToATransaction) {
  const auto wallet = funded_wallet(10'000'000'000);
  const json mint = chain.control("createMint", {{"decimals", 6}});
  chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 100'000'000}});
  const auto payees = fresh_addresses(9);
  // One recipient already holds the token: its account is not made again.
  chain.control("createTokenAccount", {{"mint", mint["mint"]}, {"owner", payees[2]}});
  std::string list;
  for (const auto& p : payees) list += p + "\n";
  auto plan = sg::mass_plan(mass_request({{sv::kMassDests, list},
                                    {sv::kSendAmount, "1.5"},
                                    {sv::kSendMint, mint["mint"]},
                                    {sv::kSendDecimals, "6"},
                                    // The chain knows better: the mint's owner decides.
                                    {sv::kSendProgram, std::string(sg::kToken2022Program)}}),
                             // As the review reads it: the mint's facts from the chain.
                             [this](const std::string& m) { return tarn_core::rpc::mint_facts(rpc(), m); });
  ASSERT_TRUE(plan) << plan.error().text();
  const auto outcome = sg::run_mass(*plan, rpc(), wallet, signer_test::request_of({}));
  ASSERT_TRUE(outcome.complete()) << outcome.error.value_or("");
  ASSERT_EQ(outcome.landed.size(), 3u);
  EXPECT_EQ(payments_in(outcome.landed[0].signature), 8u);
  EXPECT_EQ(payments_in(outcome.landed[2].signature), 2u);
  for (const auto& payee : payees) EXPECT_EQ(token_balance(payee, mint["mint"]), "1500000") << payee;
  EXPECT_EQ(token_balance(wallet.address, mint["mint"]), std::to_string(100'000'000 - 9 * 1'500'000));
}

// The mint as the sheet read it, and as the chain holds it at Sign: a run
// whose mint changed under it pays nobody.
TEST_F(MassSend, AMintThatChangedSinceTheSheetPaysNobody) {
  const auto wallet = funded_wallet(10'000'000'000);
  const json mint = chain.control("createMint", {{"decimals", 6}});
  chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 100'000'000}});
  const auto payees = fresh_addresses(2);
  const auto on_chain = tarn_core::rpc::mint_facts(rpc(), mint["mint"].get<std::string>());
  ASSERT_TRUE(on_chain) << on_chain.error().text();
  struct Case {
    const char* what;
    std::string program;
    std::uint8_t decimals;
    std::string error;
  };
  const Case cases[] = {
      {"other decimals", on_chain->program, 9, "The token's mint on chain has 6 decimals, not the 9 shown. Nothing was paid."},
      {"another program", std::string(sg::kToken2022Program), 6,
       "The token's mint on chain belongs to another program than the one read. Nothing was paid."},
  };
  for (const auto& c : cases) {
    auto plan = sg::mass_plan(mass_request({{sv::kMassDests, payees[0] + " " + payees[1]},
                                            {sv::kSendAmount, "1"},
                                            {sv::kSendMint, mint["mint"]}}),
                              [&](const std::string&) -> tarn_core::Result<tarn_core::rpc::MintFacts> {
                                auto shown = *on_chain;
                                shown.program = c.program;
                                shown.decimals = c.decimals;
                                return shown;
                              });
    ASSERT_TRUE(plan) << c.what << ": " << plan.error().text();
    const std::size_t before = sends();
    const auto outcome = sg::run_mass(*plan, rpc(), wallet, signer_test::request_of({}));
    EXPECT_EQ(outcome.error.value_or(""), c.error) << c.what;
    EXPECT_EQ(outcome.paid, 0u) << c.what;
    EXPECT_EQ(sends(), before) << c.what;
  }
}

TEST_F(MassSend, ABatchTheChainRefusesEndsARunWhosePaidPartIsOnChain) {
  const auto wallet = funded_wallet(100'000'000'000);
  auto payees = fresh_addresses(23);
  payees[14] = kSysvar;  // in the second batch
  std::string list;
  for (const auto& p : payees) list += p + ",";
  auto plan = sg::mass_plan(mass_request({{sv::kMassDests, list}, {sv::kSendAmount, "0.1"}}));
  ASSERT_TRUE(plan) << plan.error().text();
  const std::uint64_t sysvar_before = balance(kSysvar);

  const auto outcome = sg::run_mass(*plan, rpc(), wallet, signer_test::request_of({}));
  ASSERT_FALSE(outcome.complete());
  ASSERT_EQ(outcome.landed.size(), 1u);
  EXPECT_EQ(outcome.paid, 10u);
  ASSERT_TRUE(outcome.error);
  for (std::size_t i = 0; i < payees.size(); ++i) {
    if (payees[i] == kSysvar) continue;
    EXPECT_EQ(balance(payees[i]), i < 10 ? 100'000'000u : 0u) << "recipient " << i + 1;
  }
  EXPECT_EQ(balance(kSysvar), sysvar_before);
  const std::string text = sg::mass_partial_text(outcome, *plan);
  EXPECT_EQ(text.rfind("Paid 10 of 23 recipients; nothing was paid from recipient 11 (" + payees[10] +
                           ") on (13 unpaid).\nA batch failed: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Paid recipients 1\u201310: " + outcome.landed[0].signature), std::string::npos) << text;
}

TEST_F(MassSend, AFaultBeforeTheFirstBatchPaysNobody) {
  const auto wallet = funded_wallet(10'000'000'000);
  const auto payees = fresh_addresses(3);
  auto plan = sg::mass_plan(mass_request({{sv::kMassDests, payees[0] + " " + payees[1] + " " + payees[2]},
                                    {sv::kSendAmount, "0.1"}}));
  ASSERT_TRUE(plan);
  const std::size_t before = sends();
  chain.fault("main", {{"kind", "rpcError"}, {"method", "getLatestBlockhash"}, {"code", -32005}});
  const auto outcome = sg::run_mass(*plan, rpc(), wallet, signer_test::request_of({}));
  chain.control("clearFaults");
  EXPECT_TRUE(outcome.landed.empty());
  EXPECT_EQ(outcome.paid, 0u);
  EXPECT_TRUE(outcome.error);
  EXPECT_EQ(sends(), before);
  for (const auto& payee : payees) EXPECT_EQ(balance(payee), 0u);
}

// Every batch is noted before it leaves. A batch whose answer is lost is
// looked up on the chain: found landed, the run goes on; gone for good, its
// recipients are unpaid; not to be looked up, they may have been paid and are
// never called unpaid. A retry of whoever the outcome calls unpaid pays
// nobody twice.
TEST_F(MassSend, ABatchWhoseAnswerIsLostIsLookedUpAndARetryPaysNobodyTwice) {
  struct Case {
    const char* what;
    bool lands;          // the node carries the second batch out before it drops the answer
    bool look_up_fails;  // every status look-up fails, and so does the transaction's own record
    std::size_t paid;
    bool may_have_paid;
  };
  const Case cases[] = {
      {"landed and found on the chain", true, false, 12, false},
      {"landed, but the chain cannot be asked", true, true, 10, true},
      {"never reached the chain", false, false, 10, false},
  };
  for (const auto& c : cases) {
    const auto wallet = funded_wallet(100'000'000'000);
    const auto payees = fresh_addresses(12);
    std::string list;
    for (const auto& p : payees) list += p + "\n";
    auto plan = sg::mass_plan(mass_request({{sv::kMassDests, list}, {sv::kSendAmount, "0.5"}}));
    ASSERT_TRUE(plan) << plan.error().text();
    ASSERT_EQ(plan->batches(), 2u);
    std::vector<tc::outbound::SentTransaction> noted;
    const sg::BeforeSend note = [&](const tc::outbound::SentTransaction& sent) -> tc::Status {
      noted.push_back(sent);
      return {};
    };
    // The first batch goes through; the second one's answer is lost.
    chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", c.lands}, {"skip", 1}, {"times", 1}});
    if (c.look_up_fails) {
      chain.fault("main", {{"kind", "rpcError"}, {"method", "getSignatureStatuses"}, {"code", -32005}});
      chain.fault("main", {{"kind", "rpcError"}, {"method", "getTransaction"}, {"code", -32005}});
    }
    // Each wait moves the chain on, so a transaction that never arrived expires.
    const tc::outbound::Sleep sleep = [&](std::chrono::milliseconds) { chain.control("warp", {{"slots", 200}}); };
    const auto outcome = sg::run_mass(*plan, rpc(), wallet, signer_test::request_of({}), note, sleep);
    chain.control("clearFaults");

    ASSERT_EQ(noted.size(), 2u) << c.what;
    EXPECT_EQ(outcome.paid, c.paid) << c.what;
    EXPECT_EQ(outcome.complete(), c.paid == payees.size()) << c.what;
    EXPECT_EQ(outcome.unknown.has_value(), c.may_have_paid) << c.what;
    const std::string text =
        outcome.complete() ? sg::mass_success_text(outcome) : sg::mass_partial_text(outcome, *plan);
    if (c.may_have_paid) {
      EXPECT_EQ(outcome.unknown->signature, noted[1].signature) << c.what;
      EXPECT_NE(text.find("recipients 11\u201312 may have been paid"), std::string::npos) << c.what << ": " << text;
    }
    if (c.lands) {
      EXPECT_EQ(text.find("unpaid"), std::string::npos) << c.what << ": " << text;
    }

    // The retry a person makes from the outcome: whoever it says nothing was paid to.
    const std::string unpaid = "nothing was paid from recipient ";
    if (const auto at = text.find(unpaid); at != std::string::npos) {
      const std::size_t from = std::stoul(text.substr(at + unpaid.size())) - 1;
      std::string rest;
      for (std::size_t i = from; i < payees.size(); ++i) rest += payees[i] + "\n";
      auto retry = sg::mass_plan(mass_request({{sv::kMassDests, rest}, {sv::kSendAmount, "0.5"}}));
      ASSERT_TRUE(retry) << c.what;
      const auto again = sg::run_mass(*retry, rpc(), wallet, signer_test::request_of({}));
      EXPECT_TRUE(again.complete()) << c.what << ": " << again.error.value_or("");
    }
    for (std::size_t i = 0; i < payees.size(); ++i) {
      EXPECT_EQ(balance(payees[i]), 500'000'000u) << c.what << ", recipient " << i + 1;
    }
  }
}

}  // namespace
