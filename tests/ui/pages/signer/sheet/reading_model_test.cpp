// Review lines as the sheet shows them: no rule codes, SOL for lamports, and
// everything else as it was.
#include <gtest/gtest.h>

#include "ui/pages/signer/sheet/reading_model.hpp"

namespace sg = tarn_vault::pages::signer;

namespace {

TEST(PersonLine, DropsRuleCodesAndWritesLamportsInSol) {
  const std::string to = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
  struct Case {
    std::string line, shown;
  } cases[] = {
      {"[R16] Sends 1.5 SOL to " + to + ", an address you've never paid.",
       "Sends 1.5 SOL to " + to + ", an address you've never paid."},
      {"Blocked by the vault: Tx 2 \u00b7 [R3] Closes token account", "Blocked by the vault: Tx 2 \u00b7 Closes token account"},
      {"Blocked by the vault [R14b]: Priority fee 0.0800 SOL", "Blocked by the vault: Priority fee 0.0800 SOL"},
      {"System \u00b7 Transfer SOL \u2014 4kY7\u2026abcd \u2192 9WzD\u2026AWWM  (1500000000 lamports)",
       "System \u00b7 Transfer SOL \u2014 4kY7\u2026abcd \u2192 9WzD\u2026AWWM  (1.5 SOL)"},
      {"Create account \u2014 a \u2192 b  (2039280 lamports, owner Toke\u2026)", "Create account \u2014 a \u2192 b  (0.00203928 SOL, owner Toke\u2026)"},
      {"Transfer  (0 lamports)", "Transfer  (0 SOL)"},
      {"[PENDING] Not checked yet by the vault: simulated balance changes (R8/R9), Token-2022 mint extensions (R12).",
       "Not checked yet by the vault: simulated balance changes, Token-2022 mint extensions."},
      {"Tx 1 \u00b7 [SIGNERS] Needs 2 signatures", "Tx 1 \u00b7 Needs 2 signatures"},
      // Not an amount in lamports, not a rule code: left as they are.
      {"Compute unit price \u2014 5000 \u00b5-lamports/CU", "Compute unit price \u2014 5000 \u00b5-lamports/CU"},
      {"(12 lamportsworth) [R] [Rx] [r16] [R16 [U+202E] (Rx) (R8 or R9) (SOL)", "(12 lamportsworth) [R] [Rx] [r16] [R16 [U+202E] (Rx) (R8 or R9) (SOL)"},
      {"(99999999999999999999999 lamports)", "(99999999999999999999999 lamports)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sg::person_line(c.line), c.shown) << c.line;
}

// A run that ended with nothing sent: a node it could not reach is said as
// such, with the node's words; the run's own refusals stay as they are.
TEST(UnsentLine, SaysTheNetworkWasNotReachedAndKeepsOtherRefusals) {
  namespace te = tarn_core::error;
  const struct {
    te::Error error;
    std::string shown;
  } cases[] = {
      {te::Error::rpc("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"),
       "Not sent: the network could not be reached or did not answer (Failed to connect to 127.0.0.1 port 9 after "
       "0 ms: Couldn't connect to server). Press Sign to try again."},
      {te::Error::message("The stake account now holds 2 SOL, not the 1.5 SOL shown. Nothing was signed."),
       "The stake account now holds 2 SOL, not the 1.5 SOL shown. Nothing was signed."},
  };
  for (const auto& c : cases) EXPECT_EQ(sg::unsent_line(c.error), c.shown);
}

}  // namespace
