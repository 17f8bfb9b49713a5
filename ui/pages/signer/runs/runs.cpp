#include "ui/pages/signer/runs/runs.hpp"

#include <charconv>
#include <limits>

#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/text.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/runs/budget.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::string_view kStakeProgram = "Stake11111111111111111111111111111111111111";
constexpr std::uint64_t kStakeSpace = 200;
constexpr std::uint64_t kFallbackStakeMinimum = 1'000'000'000;
constexpr std::size_t kMintDecimalsOffset = 44;

std::optional<std::uint8_t> decimals_text(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::string token_program(const tc::rpc::Rpc& rpc, const SendInputs& in) {
  if (auto owner = rpc.token_program_for_mint(in.mint)) return *owner;
  if (tc::programs::ProgramIds::is_token_program(in.program)) return in.program;
  return std::string(tc::programs::kTokenProgram);
}

tc::Result<std::string> create_and_delegate(const StakeInputs& in, const tc::rpc::Rpc& rpc,
                                            const ctx::Unlocked& wallet, const EnvSource& env) {
  auto lamports = tc::format::parse_ui_amount(in.amount_text, 9);
  if (!lamports) return std::move(lamports).error();
  if (*lamports == 0) return tc::Error::message("Invalid stake amount");
  auto network_minimum = rpc.get_stake_minimum_delegation();
  const std::uint64_t minimum = network_minimum ? *network_minimum : kFallbackStakeMinimum;
  if (*lamports < minimum) {
    return tc::Error::message("Solana requires at least " + tc::format::format_sol(minimum) +
                              " SOL to stake (you entered " + in.amount_text + " SOL)");
  }
  auto rent = rpc.get_min_rent(kStakeSpace);
  if (!rent) return std::move(rent).error();
  const auto stake = tc::keypair::Keypair::generate();  // wiped when it goes out of scope
  const std::string stake_address = stake.address();
  const std::uint64_t funded =
      *rent > std::numeric_limits<std::uint64_t>::max() - *lamports ? std::numeric_limits<std::uint64_t>::max()
                                                                     : *lamports + *rent;
  auto create = tc::tx::create_account(wallet.address, stake_address, funded, kStakeSpace, kStakeProgram);
  if (!create) return std::move(create).error();
  auto init = tc::tx::stake_initialize(stake_address, wallet.address, wallet.address);
  if (!init) return std::move(init).error();
  std::vector<tc::tx::Instruction> ixs;
  ixs.push_back(std::move(*create));
  ixs.push_back(std::move(*init));
  ixs.push_back(tc::tx::stake_delegate(stake_address, in.vote_account, wallet.address));
  return send_signed_extra(rpc, wallet, std::move(ixs), stake, env);
}

}  // namespace

tc::Result<StakeAction> stake_action(std::string_view text) {
  const std::string word = tc::text::ascii_lower(tc::text::trim(text));
  if (word.empty() || word == "stake" || word == "delegate") return StakeAction::CreateAndDelegate;
  if (word == "deactivate" || word == "unstake") return StakeAction::Deactivate;
  if (word == "withdraw") return StakeAction::Withdraw;
  return tc::Error::message("Unknown stake action \"" + std::string(text) + "\": nothing was signed");
}

tc::Result<std::uint8_t> mint_decimals(const tc::rpc::Rpc& rpc, const std::string& mint) {
  auto account = rpc.get_account(mint);
  if (!account || !*account || !tc::programs::ProgramIds::is_token_program((*account)->owner) ||
      (*account)->data.size() <= kMintDecimalsOffset) {
    return tc::Error::message("Can't read the input token's decimals");
  }
  return (*account)->data[kMintDecimalsOffset];
}

tc::Result<std::uint8_t> swap_in_decimals(const tc::rpc::Rpc& rpc, const EnvSource& env) {
  const std::string mint = env_trim("TARN_SWAP_IN", env);
  // The caps read the same variable: both must count one amount.
  if (auto given = decimals_text(env_trim("TARN_SWAP_IN_DECIMALS", env))) return *given;
  if (is_native_mint(mint)) return std::uint8_t{9};
  if (!tc::format::looks_like_pubkey(mint)) return tc::Error::message("Can't read the input token's decimals");
  return mint_decimals(rpc, mint);
}

tc::Result<tc::bytes::SecretBytes> secret_byte_list(const nlohmann::json& list) {
  if (!list.is_array()) return tc::Error::message("The secret is not a list of bytes");
  tc::bytes::SecretBytes out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& element = list[i];
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) {
      return tc::Error::message("The secret holds an element that is not a byte (0–255)");
    }
    out[i] = static_cast<std::uint8_t>(element.get<std::uint64_t>());
  }
  return out;
}

tc::Result<SendInputs> send_inputs(const EnvSource& env) {
  SendInputs in;
  in.destination = env_trim("TARN_SEND_DEST", env);
  in.mint = env_trim("TARN_SEND_MINT", env);
  in.program = env_trim("TARN_SEND_PROGRAM", env);
  in.decimals = decimals_text(env_trim("TARN_SEND_DECIMALS", env)).value_or(9);
  if (!tc::format::looks_like_pubkey(in.destination)) return tc::Error::message("Invalid destination");
  auto raw = tc::format::parse_ui_amount(env_trim("TARN_SEND_AMOUNT", env), in.decimals);
  if (!raw || *raw == 0) return tc::Error::message("Invalid amount");
  in.raw_amount = *raw;
  return in;
}

tc::Result<SwapInputs> swap_inputs(const tc::rpc::Rpc& rpc, std::uint16_t settings_slippage_bps,
                                   const EnvSource& env) {
  SwapInputs in;
  in.in_mint = env_trim("TARN_SWAP_IN", env);
  in.out_mint = env_trim("TARN_SWAP_OUT", env);
  if (settings_slippage_bps != 0) in.slippage_bps = settings_slippage_bps;
  auto decimals = swap_in_decimals(rpc, env);
  if (!decimals) return std::move(decimals).error();
  auto raw = tc::format::parse_ui_amount(env_trim("TARN_SWAP_AMOUNT", env), *decimals);
  if (!raw || *raw == 0) return tc::Error::message("Invalid swap amount");
  in.raw_amount = *raw;
  return in;
}

tc::Result<StakeInputs> stake_inputs(const EnvSource& env) {
  auto action = stake_action(env_trim("TARN_STAKE_ACTION", env));
  if (!action) return std::move(action).error();
  StakeInputs in;
  in.action = *action;
  in.stake_account = env_trim("TARN_UNSTAKE_ACCOUNT", env);
  in.amount_text = env_trim("TARN_STAKE_AMOUNT", env);
  in.vote_account = env_trim("TARN_STAKE_VOTE", env);
  return in;
}

std::string signature_line(std::string_view result) {
  return tc::text::trim(result.substr(0, result.find('\n')));
}

tc::Result<std::string> run_send(const SendInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                 const EnvSource& env) {
  std::vector<tc::tx::Instruction> ixs;
  if (is_native_mint(in.mint)) {
    ixs.push_back(tc::tx::system_transfer(wallet.address, in.destination, in.raw_amount));
  } else {
    const std::string program = token_program(rpc, in);
    auto source = tc::tx::associated_token_address(wallet.address, in.mint, program);
    if (!source) return std::move(source).error();
    auto target = tc::tx::associated_token_address(in.destination, in.mint, program);
    if (!target) return std::move(target).error();
    auto create = tc::tx::create_associated_token_account_idempotent(wallet.address, in.destination, in.mint, program);
    if (!create) return std::move(create).error();
    ixs.push_back(std::move(*create));
    ixs.push_back(tc::tx::token_transfer_checked(*source, in.mint, *target, wallet.address, in.raw_amount,
                                                 in.decimals, program));
  }
  if (auto memo = send_memo_ix(wallet.address, env)) ixs.push_back(std::move(*memo));
  return send_signed(rpc, wallet, std::move(ixs), env);
}

tc::Result<std::string> run_swap(const SwapInputs& in, const tc::jupiter::Client& client,
                                 const ctx::Unlocked& wallet) {
  auto order = client.order(in.in_mint, in.out_mint, in.raw_amount, wallet.address, in.slippage_bps);
  if (!order) return std::move(order).error();
  const bool has_tx = order->transaction && !order->transaction->empty();
  if (has_tx && client.priority_fee_lamports) {
    if (auto blocked = tc::fees::check_wire_against(*order->transaction, *client.priority_fee_lamports)) {
      return tc::Error::message(*blocked);
    }
  }
  if (!has_tx) {
    return tc::Error::message(order->error.empty() ? "Jupiter could not build a swap transaction" : order->error);
  }
  auto key = wallet.public_bytes();
  if (!key) return std::move(key).error();
  auto signed_b64 = client.sign_order_with(*order, *key, [&wallet](std::span<const std::uint8_t> message) {
    return wallet.sign_message(message);
  });
  if (!signed_b64) return std::move(signed_b64).error();
  auto done = client.execute(*signed_b64, order->request_id);
  if (!done) return std::move(done).error();
  return done->signature;
}

tc::Result<std::string> run_stake(const StakeInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                  const EnvSource& env) {
  switch (in.action) {
    case StakeAction::Deactivate:
      return send_signed(rpc, wallet, {tc::tx::stake_deactivate(in.stake_account, wallet.address)}, env);
    case StakeAction::Withdraw: {
      auto balance = rpc.get_balance(in.stake_account);
      if (!balance) return std::move(balance).error();
      return send_signed(rpc, wallet, {tc::tx::stake_withdraw(in.stake_account, wallet.address, wallet.address, *balance)},
                         env);
    }
    case StakeAction::CreateAndDelegate: break;
  }
  return create_and_delegate(in, rpc, wallet, env);
}

}  // namespace tarn_vault::pages::signer
