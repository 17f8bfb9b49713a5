/*
 * Checks when a finished refresh may still paint: begin hands out a ticket, and accept later
 * weighs it against newer begins, invalidations and the address active at that moment.
 */
#include "ui/shell/refresh_gate.hpp"

#include <gtest/gtest.h>

namespace tarn_vault::refresh {
namespace {

const std::string kA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

TEST(RefreshGate, OnlyTheNewestRefreshOfTheActiveAddressPaints) {
  struct Case {
    const char* what;
    // Empty means no wallet is active, as when the vault is locked.
    std::optional<std::string> active_when_done;
    bool newer_started;
    bool locked_meanwhile;
    bool paints;
  } cases[] = {
      {"newest, same wallet", kA, false, false, true},
      {"an older refresh", kA, true, false, false},
      {"wallet switched meanwhile", kB, false, false, false},
      {"vault locked", std::nullopt, false, false, false},
      {"locked and unlocked again", kA, false, true, false},
  };
  for (const auto& c : cases) {
    Gate gate;
    Ticket ticket = gate.begin(kA);
    if (c.newer_started) gate.begin(kA);
    // The address still matches in this row, so only the invalidation can turn the ticket down.
    if (c.locked_meanwhile) gate.invalidate();
    EXPECT_EQ(gate.accept(ticket, c.active_when_done), c.paints) << c.what;
  }
}

TEST(RefreshGate, ALateAnswerForTheOldWalletLosesToTheNewOne) {
  Gate gate;
  Ticket first = gate.begin(kA);
  Ticket second = gate.begin(kB);
  // The new wallet's answer comes first; the old one arrives after it.
  EXPECT_TRUE(gate.accept(second, kB));
  // Here the address differs as well; the last check passes the matching address, leaving the
  // newer begin as the sole reason to refuse.
  EXPECT_FALSE(gate.accept(first, kB));
  // Switching back to A does not revive A's stale answer either.
  EXPECT_FALSE(gate.accept(first, kA));
}

}  // namespace
}  // namespace tarn_vault::refresh
