#pragma once
// The token mint studio run: one action on one mint, with the wallet as
// payer and authority: create a classic SPL Token mint with its Token
// Metadata account, or a Token-2022 mint holding its own metadata and the
// chosen extensions; update the metadata, mint more, burn the wallet's
// holding, close a Token-2022 mint, or give up an authority. Worker-thread
// code: owned inputs in, "signature, line feed, mint" or an error text out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

enum class MintAction { Create, Update, MintMore, Burn, Close, RevokeMint, RevokeFreeze, RevokeUpdate };

struct MintInputs {
  MintAction action = MintAction::Create;
  std::string mint;  // the existing mint every action but create works on
  // Empty means not given: a create writes "Token" and "TOKEN", an update
  // keeps what the mint holds.
  std::string name;
  std::string symbol;
  std::string uri;
  std::vector<tarn_core::tx::MetadataPair> fields;  // Token-2022 additional metadata, values not empty
  std::string supply = "0";                         // in whole tokens
  std::uint8_t decimals = 6;
  std::string program;  // the token program of a new mint (mint_token_program)
  std::uint16_t fee_bps = 0;
  std::string fee_max;  // TARN_MINT_FEE_MAX as given
  std::string fee_authority;
  std::string fee_withdraw_authority;
  std::int16_t interest_rate = 0;
  bool revoke_mint = false;
  bool revoke_freeze = false;
  bool revoke_update = false;
  bool close_authority = false;
  bool permanent_delegate = false;
  bool non_transferable = false;
  bool default_frozen = false;
  tarn_core::bytes::SecretBytes secret;  // the new mint's key as given; empty: a fresh one

  bool classic() const { return program == kSplTokenProgram; }
};

// "create" (or empty), "update", "mintmore", "burn", "close",
// "revoke_mint", "revoke_freeze", "revoke_update", compared exactly; any
// other word is refused rather than run as a create.
tarn_core::Result<MintAction> mint_action(std::string_view text);
std::string_view mint_action_word(MintAction action);

// The run's inputs from the request; an unknown action is refused.
tarn_core::Result<MintInputs> mint_inputs(const SignerRequest& request);

// The new mint's key: fresh when `secret` is empty, else a JSON list of 32 or
// 64 bytes, else base58 of 32 or 64 bytes.
tarn_core::Result<tarn_core::keypair::Keypair> mint_keypair(const tarn_core::bytes::SecretBytes& secret);

// TARN_MINT_FEE_MAX in raw units: empty or "0" is no cap; a text that does
// not parse gives `fallback` (1 when that is 0).
std::uint64_t mint_max_fee(std::string_view text, std::uint8_t decimals, std::uint64_t fallback);

// The instructions of one action, in their order in its one transaction,
// before the compute budget. `mint` is the new mint's address for a create.
tarn_core::Result<std::vector<tarn_core::tx::Instruction>> mint_instructions(const MintInputs& in,
                                                                             const tarn_core::rpc::Rpc& rpc,
                                                                             std::string_view owner,
                                                                             std::string_view mint);

// `before_send` sees the transaction before it leaves (with a new mint's address).
tarn_core::Result<std::string> run_mint(const MintInputs& in, const tarn_core::rpc::Rpc& rpc,
                                        const ctx::Unlocked& wallet, const SignerRequest& request,
                                        const BeforeSend& before_send = {});

}  // namespace tarn_vault::pages::signer

namespace tarn_vault::pages::signer {

// After a studio action: the last-mint file names the mint of the result's
// second line with its signature, name and symbol. Failures are the caller's
// to ignore.
tarn_core::Status record_last_mint(std::string_view result, std::string_view name, std::string_view symbol);

}  // namespace tarn_vault::pages::signer
