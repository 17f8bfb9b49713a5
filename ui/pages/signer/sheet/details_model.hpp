#pragma once
// The values that change what a request signs, each shown whole on the
// confirm sheet: the paying wallet, the recipient with its contact name, the
// token's mint, the memo as it is signed, a durable nonce account, the stake
// accounts and the stake's priority fee. No widget here.
#include <optional>
#include <string>
#include <vector>

#include "core/store/contacts.hpp"
#include "core/store/wallets.hpp"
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

// Each kind's own rows, from its row in the table of kinds: true when its
// run signs against the request's durable nonce.
bool send_details(std::vector<DetailRow>& rows, const DetailInputs& in);
bool mass_details(std::vector<DetailRow>& rows, const DetailInputs& in);
bool stake_details(std::vector<DetailRow>& rows, const DetailInputs& in);
bool nonce_details(std::vector<DetailRow>& rows, const DetailInputs& in);
bool burn_request_details(std::vector<DetailRow>& rows, const DetailInputs& in);
bool mint_details(std::vector<DetailRow>& rows, const DetailInputs& in);
bool reclaim_request_details(std::vector<DetailRow>& rows, const DetailInputs& in);

// The row of a token that leaves, once its mint has been read: its symbol
// (or that none is known) and its mint address.
DetailRow token_row(const PlannedAsset& asset);

// A burn's token from its mint, the launcher's name marked as the
// launcher's, and a line when the whole balance goes and the account closes.
std::vector<DetailRow> burn_details(const BurnPlan& plan, const std::string& launcher_name);

// A swap's lines as its plan gives them (swap_lines).
std::vector<DetailRow> swap_details(const SwapPlan& plan);

// Where a deactivated or withdrawn stake account's lamports go.
std::vector<DetailRow> stake_lamport_details(const SignerRequest& request, std::uint64_t lamports,
                                             const std::optional<tarn_core::store::WalletRecord>& payer);

// A reclaim's accounts, each with its mint, what is burned from it and the
// SOL its close hands back, as the chain holds them.
std::vector<DetailRow> reclaim_details(const ReclaimPlan& plan);

// The contact's name for an address; empty when the address book has none.
std::string contact_name(const std::vector<tarn_core::store::Contact>& contacts, const std::string& address);

}  // namespace tarn_vault::pages::signer
