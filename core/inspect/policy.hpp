#pragma once
// The signer's small judgements apart from the transaction review: the
// wallet's SOL and USD caps, whether a payee is known, and which risky powers
// a token mint keeps.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/wallets.hpp"

namespace tarn_core::policy {

struct MintRisks {
  bool freeze_authority = false;
  bool mint_authority = false;
  bool permanent_delegate = false;
  bool transfer_hook = false;
  bool transfer_fee = false;

  // One warning line per flag set, in field order.
  std::vector<std::string> lines() const;

  bool operator==(const MintRisks&) const = default;
};

// The "value" of a getAccountInfo answer in "jsonParsed" encoding. Anything
// that is not a readable mint has no flags.
MintRisks mint_risks_from_account(const nlohmann::json& account);

// A text when the amount breaks the wallet's cap. An amount that is not a
// finite number breaks any cap.
std::optional<std::string> check_max_sol(const store::WalletRecord& wallet, double sol);
std::optional<std::string> check_max_usd(const store::WalletRecord& wallet, double usd);

// Whether the contacts or the sent ledger vouch for the address. Reads the
// files each time; never fails.
bool known_payee(std::string_view address);

}  // namespace tarn_core::policy
