#pragma once
// The signer's small judgements apart from the transaction review: the
// wallet's SOL and USD caps and whether a payee is known (the risky powers a
// mint keeps are read in mint_risks.hpp).
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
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
// The SOL cap in lamports: the setting as its shortest decimal, read exactly
// in 9 places (places past those are dropped, never rounded up). Nothing when
// the cap is off (0 or less, not a number) or past what lamports can count.
std::optional<std::uint64_t> cap_lamports(double max_sol);
// A text when `lamports` is more than the wallet's SOL cap, compared as
// integers; the amount is shown to 4 places.
std::optional<std::string> check_max_lamports(const store::WalletRecord& wallet, std::uint64_t lamports);

// Whether the contacts or the sent ledger vouch for the address. Reads the
// files each time; never fails.
bool known_payee(std::string_view address);

}  // namespace tarn_core::policy
