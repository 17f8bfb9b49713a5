#pragma once
// A send's instructions, built from keys and raw units: the one builder of
// the wallet window's Send page and the signer's send run, so "send X to Y"
// moves the same funds from either. The bytes signed differ: the signer puts
// its compute budget in front (the limit and the priority price, unless the
// price is 0), an advance-nonce instruction before that when the request
// names a durable nonce, and its memo after; the Send page adds nothing.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::tx {

// What a token send needs besides the two owners and the amount.
struct TokenSend {
  PublicKey mint;
  // The token program that owns the mint. It is never guessed: the two
  // programs derive different accounts, and a wrong guess pays elsewhere.
  std::optional<PublicKey> program;
  std::uint8_t decimals = 0;
  // The account the tokens leave; the sender's associated account when none.
  std::optional<PublicKey> source;

  bool operator==(const TokenSend&) const = default;
};

struct Send {
  PublicKey sender;
  PublicKey destination;  // the recipient's wallet, never its token account
  std::uint64_t raw_amount = 0;
  std::optional<TokenSend> token;  // none for SOL

  bool operator==(const Send&) const = default;
};

inline constexpr std::string_view kUnknownTokenProgram = "The token's program is not known; nothing was signed";

// SOL: one System transfer. A token: the recipient's associated account,
// created only when missing, then a checked transfer into it. A token whose
// program is missing or is neither token program is refused.
Result<std::vector<Instruction>> send_instructions(const Send& send);

}  // namespace tarn_core::tx
