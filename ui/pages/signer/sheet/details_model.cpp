#include "ui/pages/signer/sheet/details_model.hpp"

#include "core/model/shown_text.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// Written from the front: GCC 12 warns falsely about an insert into a string.
std::string thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

DetailRow address_row(std::string caption, std::string title, std::string value) {
  return DetailRow{std::move(caption), std::move(title), std::move(value), true};
}

DetailRow priority_fee_row(const PriorityFees& fees) {
  if (fees.price == 0) return DetailRow{"PRIORITY FEE", "", "None", false};
  std::string value = thousands(fees.price) + " micro-lamports per unit, at most " +
                      tc::format::format_sol(fees.per_transaction) + " SOL for " + thousands(fees.units) + " units";
  if (fees.transactions > 1) {
    value += " in each of " + std::to_string(fees.transactions) + " transactions: at most " +
             tc::format::format_sol(fees.total) + " SOL in total";
  }
  return DetailRow{"PRIORITY FEE", "", std::move(value), false};
}

std::string contact_name(const std::vector<tc::store::Contact>& contacts, const std::string& address) {
  if (address.empty()) return {};
  for (const auto& contact : contacts) {
    if (contact.address == address && !tc::text::trim(contact.name).empty()) {
      return tc::decode::one_line(tc::text::trim(contact.name), kNameChars);
    }
  }
  return {};
}

std::vector<DetailRow> request_details(const SignerRequest& request,
                                       const std::optional<tc::store::WalletRecord>& payer,
                                       const std::vector<tc::store::Contact>& contacts, const Reviewed* reviewed) {
  std::vector<DetailRow> rows;
  if (payer) rows.push_back(address_row("FROM", tc::decode::one_line(payer->name, kNameChars), payer->address));
  const KindRow& row = kind_row(request.kind);
  const bool signs_on_nonce = row.details && row.details(rows, DetailInputs{request, payer, contacts, reviewed});
  if (!row.places_fee_row) {
    if (auto fees = request_priority_fees(request)) rows.push_back(priority_fee_row(*fees));
  }
  const auto& nonce = request.fee.durable_nonce;
  if (signs_on_nonce && nonce && *nonce) {
    rows.push_back(address_row("DURABLE NONCE", "Signed against this nonce account, not a recent blockhash",
                               (*nonce)->text()));
  }
  return rows;
}

DetailRow token_row(const PlannedAsset& asset) {
  if (asset.native) return DetailRow{"TOKEN", "SOL", "Native SOL, not a token account", false};
  return address_row("TOKEN", asset.symbol.empty() ? "Unknown token: check its mint address" : asset.symbol,
                     asset.mint_text());
}

}  // namespace tarn_vault::pages::signer
