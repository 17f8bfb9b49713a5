#pragma once
// A send planned from the request's own texts, as the request reader would
// hand them on: for tests that state a send as the launcher writes it.
#include <string>
#include <string_view>

#include "core/model/signer_vars.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/plans/values.hpp"

namespace signer_test {

inline tarn_core::Result<tarn_vault::pages::signer::SendPlan> plan_send_texts(
    std::string_view destination, std::string_view amount, std::string_view mint, std::string_view decimals,
    const tarn_vault::pages::signer::MintLookup& lookup) {
  namespace sv = tarn_core::signer_vars;
  tarn_vault::pages::signer::VariableTexts texts{{std::string(sv::kSendDest), std::string(destination)},
                                                 {std::string(sv::kSendAmount), std::string(amount)},
                                                 {std::string(sv::kSendMint), std::string(mint)},
                                                 {std::string(sv::kSendDecimals), std::string(decimals)}};
  return tarn_vault::pages::signer::plan_send(tarn_vault::pages::signer::parse_send_values(texts), lookup);
}

}  // namespace signer_test
