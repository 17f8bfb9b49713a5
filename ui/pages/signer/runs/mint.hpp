#pragma once
// The token mint studio run: one action on one mint, with the wallet as
// payer and authority: create a classic SPL Token mint with its Token
// Metadata account, or a Token-2022 mint holding its own metadata and the
// chosen extensions; update the metadata, mint more, burn the wallet's
// holding, close a Token-2022 mint, or give up an authority. Worker-thread
// code: owned inputs in, "signature, line feed, mint" or an error text out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// The instructions of one action, in their order in its one transaction,
// before the compute budget, from the plan alone. `mint` is the new mint's
// address for a create. A burn given `shown_held` refuses when the account
// no longer holds what the sheet showed.
tarn_core::Result<std::vector<tarn_core::tx::Instruction>> mint_instructions(
    const MintPlan& plan, const tarn_core::rpc::Rpc& rpc, std::string_view owner, std::string_view mint,
    std::optional<std::uint64_t> shown_held = std::nullopt);

// `before_send` sees the transaction before it leaves (with a new mint's address).
tarn_core::Result<std::string> run_mint(const MintPlan& plan, const tarn_core::rpc::Rpc& rpc,
                                        const ctx::Unlocked& wallet, const SignerRequest& request,
                                        const BeforeSend& before_send = {},
                                        std::optional<std::uint64_t> shown_held = std::nullopt);

}  // namespace tarn_vault::pages::signer

namespace tarn_vault::pages::signer {

// After a studio action: the last-mint file names the mint of the result's
// second line with its signature, name and symbol. Failures are the caller's
// to ignore.
tarn_core::Status record_last_mint(std::string_view result, std::string_view name, std::string_view symbol);

}  // namespace tarn_vault::pages::signer
