#include "ui/pages/signer/sheet/details_model.hpp"

#include "core/model/shown_text.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/tx/fees.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/plans/nonce.hpp"
#include "ui/pages/signer/plans/reclaim.hpp"
#include "ui/pages/signer/plans/stake.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// Names from a file or a chain go on one line.
constexpr std::size_t kNameChars = 64;

DetailRow address_row(std::string caption, std::string title, std::string value) {
  return DetailRow{std::move(caption), std::move(title), std::move(value), true};
}

std::string thousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// What the compute budget of the request's transactions costs at most, as
// its run will set it: each transaction's, then all of them together.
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

void send_rows(std::vector<DetailRow>& rows, const SignerRequest& request,
               const std::vector<tc::store::Contact>& contacts) {
  const std::string dest = request.send.destination ? request.send.destination->text() : std::string();
  rows.push_back(address_row("TO", contact_name(contacts, dest), dest.empty() ? "—" : dest));
  if (const std::string& signed_memo = request.send.memo; !signed_memo.empty()) {
    // The memo as the run signs it: its first characters, whole.
    const bool cut = request.send.memo_cut;
    rows.push_back(DetailRow{"MEMO",
                             cut ? "Only the first " + std::to_string(kMemoChars) + " characters are signed" : "",
                             tc::decode::one_line(signed_memo, kMemoChars), false});
  }
}

// Every address the mass send pays, numbered as its outcome names them, and
// a token's mint with its symbol once the review has read it from the chain.
void mass_rows(std::vector<DetailRow>& rows, const SignerRequest& request, const MassPlan* read,
               const std::string& wallet) {
  std::optional<MassPlan> plan = read ? std::optional<MassPlan>(*read) : std::optional<MassPlan>();
  if (!plan) {
    auto local = mass_plan(request);
    if (!local) return;  // the review blocks it and says why
    plan = std::move(*local);
  }
  const auto& addresses = plan->list.addresses;
  const std::size_t width = std::to_string(addresses.size()).size();
  std::string list;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    std::string number = std::to_string(i + 1);
    number.insert(0, width - number.size(), ' ');
    list += (i == 0 ? "" : "\n") + number + " " + addresses[i].text();
    // Paid like the others, but nothing of it leaves the wallet.
    if (addresses[i].text() == wallet) list += " (this wallet)";
  }
  const std::size_t n = addresses.size();
  std::string title = std::to_string(n) + (n == 1 ? " address, paid once" : " addresses, each paid once");
  if (!wallet.empty() && pays_itself(*plan, wallet)) title += "; one is this wallet itself";
  rows.push_back(address_row("TO", std::move(title), list));
  if (plan->native) return;
  // Never the launcher's symbol: until the chain is read the mint stands alone.
  PlannedAsset token;
  token.native = false;
  token.mint = plan->mint;
  token.symbol = plan->symbol;
  rows.push_back(read ? token_row(token) : address_row("TOKEN", "", token.mint_text()));
}

}  // namespace

std::string contact_name(const std::vector<tc::store::Contact>& contacts, const std::string& address) {
  if (address.empty()) return {};
  for (const auto& contact : contacts) {
    if (contact.address == address && !tc::text::trim(contact.name).empty()) {
      return tc::decode::one_line(tc::text::trim(contact.name), kNameChars);
    }
  }
  return {};
}

bool send_details(std::vector<DetailRow>& rows, const DetailInputs& in) {
  send_rows(rows, in.request, in.contacts);
  return true;
}

bool mass_details(std::vector<DetailRow>& rows, const DetailInputs& in) {
  // Above a list that can run long, as a reclaim's accounts come below it.
  if (auto fees = request_priority_fees(in.request)) rows.push_back(priority_fee_row(*fees));
  mass_rows(rows, in.request, in.reviewed && in.reviewed->mass ? &*in.reviewed->mass : nullptr,
            in.payer ? in.payer->address : std::string());
  return true;
}

bool stake_details(std::vector<DetailRow>& rows, const DetailInputs& in) {
  if (!in.request.stake) return false;
  const StakeInputs& stake = *in.request.stake;
  if (stake.action == StakeAction::CreateAndDelegate) {
    rows.push_back(address_row("VOTE ACCOUNT", "", stake.vote_account ? stake.vote_account->text() : "—"));
    return false;
  }
  rows.push_back(address_row("STAKE ACCOUNT", "", stake.stake_account ? stake.stake_account->text() : "—"));
  // Only runs that sign with the wallet alone use the durable nonce.
  return true;
}

bool nonce_details(std::vector<DetailRow>& rows, const DetailInputs& in) {
  // A new account signs with a recent blockhash; the others with the wallet alone.
  if (!in.request.nonce || in.request.nonce->action == NonceAction::Create) return false;
  const NonceInputs& nonce = *in.request.nonce;
  rows.push_back(address_row("NONCE ACCOUNT", "", nonce.account ? nonce.account->text() : "—"));
  if (nonce.action == NonceAction::Close || (nonce.action == NonceAction::Withdraw && !nonce.lamports)) {
    rows.push_back(DetailRow{"WITHDRAWS", "", "The account's whole balance, to the paying wallet", false});
  }
  return true;
}

bool burn_request_details(std::vector<DetailRow>& rows, const DetailInputs& in) {
  const SignerRequest& request = in.request;
  if (in.reviewed && in.reviewed->burn) {
    // The token and the account as the chain holds them.
    const auto read = burn_details(*in.reviewed->burn, request.burn ? request.burn->launcher_name : std::string());
    rows.insert(rows.end(), read.begin(), read.end());
  } else {
    rows.push_back(address_row("MINT", "", request.burn ? request.burn->mint.text() : "—"));
    if (request.burn && request.burn->account) {
      rows.push_back(address_row("TOKEN ACCOUNT", "", request.burn->account->text()));
    }
  }
  return true;
}

bool mint_details(std::vector<DetailRow>& rows, const DetailInputs& in) {
  auto plan = mint_plan(in.request);
  if (!plan) return false;  // the review blocks it and says why
  for (auto& line : mint_lines(*plan, in.payer ? in.payer->address : "")) {
    rows.push_back(DetailRow{std::move(line.caption), std::move(line.title), std::move(line.value), line.address});
  }
  // A create signs with the new mint's key and a recent blockhash.
  return plan->action != MintAction::Create;
}

// The accounts a reclaim closes come once the review has read them.
bool reclaim_request_details(std::vector<DetailRow>&, const DetailInputs&) { return true; }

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

std::vector<DetailRow> reclaim_details(const ReclaimPlan& plan) {
  std::vector<DetailRow> rows;
  const std::size_t n = plan.accounts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ReclaimAccount& a = plan.accounts[i];
    const std::string caption = n == 1 ? "ACCOUNT" : "ACCOUNT " + std::to_string(i + 1);
    const std::string burn = a.burn == 0 ? "Nothing to burn" : "Burns " + reclaim_burn_text(a);
    rows.push_back(
        address_row(caption, burn + " · " + tc::format::format_sol(a.lamports) + " SOL back", a.account.text()));
    rows.push_back(
        address_row("MINT", a.symbol.empty() ? "Unknown token: check its mint address" : a.symbol, a.mint.text()));
  }
  return rows;
}

std::vector<DetailRow> burn_details(const BurnPlan& plan, const std::string& launcher_name) {
  std::vector<DetailRow> rows{token_row(plan.asset), address_row("TOKEN ACCOUNT", "", plan.account.text())};
  if (!tc::text::trim(launcher_name).empty()) {
    rows.push_back(DetailRow{"NAME GIVEN BY THE APP", "Not read from the chain",
                             tc::decode::one_line(tc::text::trim(launcher_name), kNameChars), false});
  }
  if (plan.closes()) {
    const std::string symbol = plan.asset.symbol.empty() ? "tokens" : plan.asset.symbol;
    rows.push_back(DetailRow{"WHOLE BALANCE", "",
                             "All " + plan.amount.shown + " " + symbol +
                                 " the account holds; the account is closed and its rent comes back to you",
                             false});
  }
  return rows;
}

std::vector<DetailRow> swap_details(const SwapPlan& plan) {
  std::vector<DetailRow> rows;
  for (auto& line : swap_lines(plan)) {
    rows.push_back(DetailRow{std::move(line.caption), std::move(line.title), std::move(line.value), line.address});
  }
  return rows;
}

std::vector<DetailRow> stake_lamport_details(const SignerRequest& request, std::uint64_t lamports,
                                             const std::optional<tc::store::WalletRecord>& payer) {
  if (!request.stake || request.stake->action == StakeAction::CreateAndDelegate) return {};
  const StakeAction action = request.stake->action;
  const std::string sol = tc::format::format_sol(lamports) + " SOL";
  if (action == StakeAction::Deactivate) {
    return {DetailRow{"STAYS", "",
                      sol + " stays in the stake account, no longer earning; a withdrawal once it has cooled down "
                            "moves it to your wallet",
                      false}};
  }
  if (!payer) return {DetailRow{"GOES TO", "", sol + " to the paying wallet", false}};
  return {address_row("GOES TO", "All " + sol + ", to " + tc::decode::one_line(payer->name, kNameChars),
                      payer->address)};
}

}  // namespace tarn_vault::pages::signer
