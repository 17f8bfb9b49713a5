#pragma once
// The worker bodies of the send, swap and stake runs, and the readers of
// their inputs. Worker-thread code: each gets owned copies and returns the
// signature or an error text; none touches a widget.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct SendInputs {
  std::string mint;  // TARN_SEND_MINT; SOL when it means the native mint
  std::string destination;
  std::string program;  // TARN_SEND_PROGRAM: used when the mint's owner can't be read
  std::uint64_t raw_amount = 0;
  std::uint8_t decimals = 9;
};

struct SwapInputs {
  std::string in_mint;
  std::string out_mint;
  std::uint64_t raw_amount = 0;
  std::optional<std::uint16_t> slippage_bps;
};

enum class StakeAction { CreateAndDelegate, Deactivate, Withdraw };

struct StakeInputs {
  StakeAction action = StakeAction::CreateAndDelegate;
  std::string stake_account;  // TARN_UNSTAKE_ACCOUNT
  std::string amount_text;    // TARN_STAKE_AMOUNT, SOL
  std::string vote_account;   // TARN_STAKE_VOTE
};

// The action a stake request names: empty, "stake" or "delegate" create and
// delegate; "deactivate"/"unstake" and "withdraw" act on an account. The
// known words are matched in any letter case; anything else is refused, so
// a misspelt deactivation can never move SOL into a new stake account.
tarn_core::Result<StakeAction> stake_action(std::string_view text);

// The decimals a swap's input amount is written in: TARN_SWAP_IN_DECIMALS
// when it is a number up to 255, else 9 for native SOL, else the mint's own
// decimals read from the chain. A token's decimals are never
// guessed: "Can't read the input token's decimals".
tarn_core::Result<std::uint8_t> swap_in_decimals(const tarn_core::rpc::Rpc& rpc, const EnvSource& env = process_env());

// The decimals field of a token mint account (SPL Token and Token-2022 alike).
tarn_core::Result<std::uint8_t> mint_decimals(const tarn_core::rpc::Rpc& rpc, const std::string& mint);

// A secret as a JSON list of bytes: every element must be an integer from 0
// to 255, else the whole list is refused (a wrapped or skipped element would
// make another key).
tarn_core::Result<tarn_core::bytes::SecretBytes> secret_byte_list(const nlohmann::json& list);

// The inputs run_tx reads and checks before any worker starts; an error is
// the text the sheet shows.
tarn_core::Result<SendInputs> send_inputs(const EnvSource& env = process_env());
tarn_core::Result<SwapInputs> swap_inputs(const tarn_core::rpc::Rpc& rpc, std::uint16_t settings_slippage_bps,
                                          const EnvSource& env = process_env());
tarn_core::Result<StakeInputs> stake_inputs(const EnvSource& env = process_env());

// The signature of a run's result: its first line, trimmed.
std::string signature_line(std::string_view result);

tarn_core::Result<std::string> run_send(const SendInputs& in, const tarn_core::rpc::Rpc& rpc,
                                        const ctx::Unlocked& wallet, const EnvSource& env = process_env());
// The client carries the fee picked on the sheet, if any; the order's own
// priority fee is held against it before anything is signed.
tarn_core::Result<std::string> run_swap(const SwapInputs& in, const tarn_core::jupiter::Client& client,
                                        const ctx::Unlocked& wallet);
tarn_core::Result<std::string> run_stake(const StakeInputs& in, const tarn_core::rpc::Rpc& rpc,
                                         const ctx::Unlocked& wallet, const EnvSource& env = process_env());

}  // namespace tarn_vault::pages::signer
