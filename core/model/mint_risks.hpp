#pragma once
// Which risky powers a token mint keeps, read from its parsed account.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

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

}  // namespace tarn_core::policy
