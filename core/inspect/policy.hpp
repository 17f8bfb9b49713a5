#pragma once
// The signer's small judgements apart from the transaction review: the
// wallet's SOL and USD caps and whether a payee is known (the risky powers a
// mint keeps are read in mint_risks.hpp).
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/mint_risks.hpp"
#include "core/store/wallets.hpp"

namespace tarn_core::policy {

// A text when the amount breaks the wallet's cap. An amount that is not a
// finite number breaks any cap.
std::optional<std::string> check_max_sol(const store::WalletRecord& wallet, double sol);
std::optional<std::string> check_max_usd(const store::WalletRecord& wallet, double usd);

// Whether the contacts or the sent ledger vouch for the address. Reads the
// files each time; never fails.
bool known_payee(std::string_view address);

}  // namespace tarn_core::policy
