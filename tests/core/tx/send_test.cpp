/*
 * Checks which instructions a send turns into, for SOL and for tokens under either token program,
 * and which sends are refused. One table drives it all: each row's token description goes through
 * send_instructions, and the result is compared by program order first, then by the accounts at
 * fixed positions.
 */
#include "core/tx/send.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/tx/system.hpp"

namespace {

using namespace tarn_core;

constexpr tx::PublicKey kSender("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
constexpr tx::PublicKey kRecipient("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
constexpr tx::PublicKey kMint("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
constexpr tx::PublicKey kHeld("7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU");
constexpr tx::PublicKey kSystem = tx::ids::kSystemProgram;
constexpr tx::PublicKey kToken = tx::ids::kTokenProgram;
constexpr tx::PublicKey kToken2022 = tx::ids::kToken2022Program;
constexpr tx::PublicKey kAta = tx::ids::kAssociatedTokenProgram;

// The recipient's associated account under each program, as @solana/spl-token
// derives it.
constexpr tx::PublicKey kRecipientAccount("F4YA4H7HeXLCvjLRKdh56FgE4cyHpPqLP1VCM6fEqEmX");
// Differs from the account above for the same recipient and mint because the token program is part
// of the address derivation.
constexpr tx::PublicKey kRecipientAccount2022("D8jEyFGKCYMSSieSQykhVgbZRZunSditY2PQa7oJt1tu");

TEST(SendBuilder, EachKindOfSendAndItsRefusals) {
  const tx::TokenSend classic{kMint, kToken, 6, std::nullopt};
  // The last field names the account to send from. It must not affect the destination, so this
  // case expects the same recipient account as the classic one.
  const tx::TokenSend from_held{kMint, kToken, 6, kHeld};
  const tx::TokenSend t2022{kMint, kToken2022, 6, std::nullopt};
  const tx::TokenSend no_program{kMint, std::nullopt, 6, std::nullopt};
  const tx::TokenSend system_program{kMint, kSystem, 6, std::nullopt};
  const tx::TokenSend stake_program{kMint, tx::ids::kStakeProgram, 6, std::nullopt};
  struct Case {
    const char* name;
    std::optional<tx::TokenSend> token;
    // Also gives the order: the associated account program comes before the token program, because
    // the recipient's account has to exist before tokens can move into it.
    std::vector<tx::PublicKey> programs;  // empty: refused
    tx::PublicKey recipient_account;      // for a token
  } cases[] = {
      {"SOL", std::nullopt, {kSystem}, {}},
      {"classic token", classic, {kAta, kToken}, kRecipientAccount},
      {"from a held account", from_held, {kAta, kToken}, kRecipientAccount},
      {"Token-2022", t2022, {kAta, kToken2022}, kRecipientAccount2022},
      {"no program", no_program, {}, {}},
      {"the System program", system_program, {}, {}},
      {"another program", stake_program, {}, {}},
  };
  for (const auto& c : cases) {
    const tx::Send send{kSender, kRecipient, 1'500'000, c.token};
    auto ixs = tx::send_instructions(send);
    if (c.programs.empty()) {
      ASSERT_FALSE(ixs) << c.name;
      // A missing program, the System program and any other non-token program all give this same
      // text.
      EXPECT_EQ(ixs.error().text(), tx::kUnknownTokenProgram) << c.name;
      continue;
    }
    ASSERT_TRUE(ixs) << c.name << ": " << ixs.error().text();
    std::vector<tx::PublicKey> programs;
    for (const auto& ix : *ixs) programs.push_back(ix.program_id);
    // Must stop the test on a mismatch: the two-element list matched here is what makes indexes 0
    // and 1 below valid.
    ASSERT_EQ(programs, c.programs) << c.name;
    if (!c.token) {
      EXPECT_EQ(ixs->front(), tx::system_transfer(kSender, kRecipient, 1'500'000));
      continue;
    }
    // The account created for the recipient is the one the tokens go to,
    // under the mint's own program; the sender pays and signs.
    const tx::Instruction& create = (*ixs)[0];
    const tx::Instruction& transfer = (*ixs)[1];
    // A checked transfer lists source, mint, destination and owner, in that order.
    ASSERT_EQ(transfer.accounts.size(), 4u) << c.name;
    EXPECT_EQ(create.accounts[0].pubkey, kSender) << c.name;
    EXPECT_EQ(create.accounts[2].pubkey, kRecipient) << c.name;
    EXPECT_EQ(create.accounts[5].pubkey, *c.token->program) << c.name;
    EXPECT_EQ(create.accounts[1].pubkey, c.recipient_account) << c.name;
    EXPECT_EQ(transfer.accounts[2].pubkey, c.recipient_account) << c.name;
    EXPECT_EQ(transfer.accounts[3].pubkey, kSender) << c.name;
    EXPECT_TRUE(transfer.accounts[3].is_signer) << c.name;
    // Compared only when the send names a source; otherwise this test leaves the transfer's first
    // account unchecked.
    if (c.token->source) {
      EXPECT_EQ(transfer.accounts[0].pubkey, *c.token->source) << c.name;
    }
  }
}

}  // namespace
