// The mass send's outcome: who was paid, under which signature, who may have
// been paid, and from which recipient on nothing was.
#include "ui/pages/signer/runs/mass.hpp"

#include <gtest/gtest.h>

namespace sg = tarn_vault::pages::signer;

namespace {

const std::string kC = "So11111111111111111111111111111111111111112";

// 23 recipients, the 21st of them kC.
sg::MassPlan twenty_three_recipients() {
  sg::MassPlan plan;
  for (int i = 0; i < 23; ++i) {
    tarn_core::bytes::Pubkey raw{};
    raw[0] = static_cast<std::uint8_t>(i + 1);
    plan.list.addresses.push_back(i == 20 ? *tarn_core::tx::PublicKey::parse(kC) : tarn_core::tx::PublicKey(raw));
  }
  return plan;
}

TEST(MassOutcome, APartialOutcomeNamesWhoWasPaidAndWhereNothingWas) {
  const sg::MassPlan plan = twenty_three_recipients();
  sg::MassOutcome outcome;
  outcome.recipients = 23;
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

  outcome.landed.push_back({20, 3, "sigThree"});
  outcome.paid = 23;
  outcome.error.reset();
  EXPECT_TRUE(outcome.complete());
  EXPECT_EQ(sg::mass_success_text(outcome),
            "sigThree\nPaid 23 recipients in 3 transactions:\n"
            "recipients 1\u201310: sigOne\nrecipients 11\u201320: sigTwo\nrecipients 21\u201323: sigThree");
}

// A batch whose answer was lost and that could not be looked up is never
// called unpaid: its recipients may have been paid, and a new request is made
// only once its signature has been looked up.
TEST(MassOutcome, ABatchThatCouldNotBeLookedUpMayHavePaid) {
  const sg::MassPlan plan = twenty_three_recipients();
  sg::MassOutcome outcome;
  outcome.recipients = 23;
  outcome.landed = {{0, 10, "sigOne"}};
  outcome.paid = 10;
  outcome.unknown = sg::MassBatch{10, 10, "sigTwo"};
  outcome.error = "no answer; it could not be looked up on the chain (timed out)";
  EXPECT_EQ(sg::mass_partial_text(outcome, plan),
            "Paid 10 of 23 recipients; recipients 11\u201320 may have been paid; nothing was paid from recipient 21 (" +
                kC + ") on (3 unpaid).\n"
                     "A batch's answer was lost: no answer; it could not be looked up on the chain (timed out)\n"
                     "Look up sigTwo in History: a new request must leave out the paid ones, and recipients "
                     "11\u201320 if it landed.\n"
                     "Paid recipients 1\u201310: sigOne");

  // The last batch: nobody is left that surely was not paid.
  outcome.landed.push_back({10, 10, "sigTwo"});
  outcome.paid = 20;
  outcome.unknown = sg::MassBatch{20, 3, "sigThree"};
  const std::string text = sg::mass_partial_text(outcome, plan);
  EXPECT_EQ(text.rfind("Paid 20 of 23 recipients; recipients 21\u201323 may have been paid.\n", 0), 0u) << text;
  EXPECT_EQ(text.find("unpaid"), std::string::npos) << text;
}

}  // namespace
