#pragma once
// The values that change what a request signs, each shown whole on the
// confirm sheet: the rows every kind shares (the paying wallet, the priority
// fee, a durable nonce account, a token's mint) around the kind's own rows,
// which its file under kinds/ makes. No widget here.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/store/contacts.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/plans/swap_plan.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

struct DetailRow {
  std::string caption;  // "FROM", "TO", ...
  std::string title;    // a name for the value (the wallet's, a contact's, a symbol); may be empty
  std::string value;    // the whole value, never shortened
  bool address = false; // an address or signature: monospace, selectable, broken anywhere

  bool operator==(const DetailRow&) const = default;
};

// The rows the request itself fixes, in the order shown. `payer` is the
// wallet record the rules and the task check approve; `reviewed`, what the
// review read from the chain: a mass send's token, a burn's token and account
// then stand where the request's mint stood.
std::vector<DetailRow> request_details(const SignerRequest& request,
                                       const std::optional<tarn_core::store::WalletRecord>& payer,
                                       const std::vector<tarn_core::store::Contact>& contacts,
                                       const Reviewed* reviewed = nullptr);

// Names from a file or a chain go on one line.
inline constexpr std::size_t kNameChars = 64;

// A row whose value is an address or signature.
DetailRow address_row(std::string caption, std::string title, std::string value);

// What the compute budget of the request's transactions costs at most, as
// its run will set it: each transaction's, then all of them together.
DetailRow priority_fee_row(const PriorityFees& fees);

// The row of a token that leaves, once its mint has been read: its symbol
// (or that none is known) and its mint address.
DetailRow token_row(const PlannedAsset& asset);

// The contact's name for an address; empty when the address book has none.
std::string contact_name(const std::vector<tarn_core::store::Contact>& contacts, const std::string& address);

}  // namespace tarn_vault::pages::signer
