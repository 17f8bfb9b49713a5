// A mass send: one amount to each address of a list, paid batch by batch;
// its chips and its rows (its run is sheet/mass_run.cpp).
#include "ui/pages/signer/sheet/kinds/mass.hpp"

#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/sheet/confirm.hpp"

namespace tarn_vault::pages::signer {

namespace {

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

std::vector<FlowPart> mass_first_view(const SignerRequest& request) { return mass_flow(request, std::nullopt); }

std::vector<FlowPart> mass_flow(const SignerRequest& request, const std::optional<MassPlan>& plan) {
  std::vector<FlowPart> f;
  const SendValues& send = request.send;
  // A mint that cannot be read is no SOL.
  const bool native = send.asset && send.asset->native;
  const std::string mint = send.asset && send.asset->mint ? send.asset->mint->text() : std::string();
  // The list and SOL's amounts need no chain; a token's wait for the review
  // to read its mint. Never the launcher's symbol.
  const auto read = mass_plan(request);
  std::optional<MassPlan> shown = plan;
  if (!shown && read && read->native) shown = *read;
  if (shown && shown->native) {
    f.push_back(chip("EACH", shown->amount_text, "SOL", true));
  } else if (shown) {
    f.push_back(token_flow_chip("EACH", shown->amount_text, shown->symbol.empty() ? "Unknown token" : shown->symbol,
                                true, shown->mint ? shown->mint->text() : std::string()));
  } else if (native) {
    f.push_back(chip("EACH", written_amount(send), "SOL", true));
  } else if (!read) {
    // Refused before the chain is asked: nothing waits, the review says why.
    f.push_back(token_flow_chip("EACH", "—", "", true, mint));
  } else {
    f.push_back(unread(token_flow_chip("EACH", "…", "Reading the token on chain…", true, mint)));
  }
  f.push_back(arrow("mail-send-symbolic", 32, "actions/send-glyph-48.png"));
  // The parsed list, not TARN_MASS_COUNT: what the caps test and the run pays.
  const std::size_t wallets = read ? read->list.addresses.size() : 0;
  const std::string total = shown ? mass_total_text(*shown) + " " + mass_unit(*shown) + " in all" : std::string();
  f.push_back(native ? chip("WALLETS", std::to_string(wallets), total, false)
                     : token_flow_chip("WALLETS", std::to_string(wallets), total, false, mint));
  return f;
}

bool mass_details(std::vector<DetailRow>& rows, const DetailInputs& in) {
  // Above a list that can run long, as a reclaim's accounts come below it.
  if (auto fees = request_priority_fees(in.request)) rows.push_back(priority_fee_row(*fees));
  mass_rows(rows, in.request, in.reviewed && in.reviewed->mass ? &*in.reviewed->mass : nullptr,
            in.payer ? in.payer->address : std::string());
  return true;
}

bool show_mass_plan(ConfirmSheet& sheet, const Reviewed& reviewed) {
  if (!reviewed.mass) return false;
  const MassPlan& plan = *reviewed.mass;
  redraw_flow(sheet, mass_flow(sheet.request, plan));
  // The token's row gains the symbol read from its mint.
  if (!plan.native) redo_details(sheet, reviewed);
  return false;
}

}  // namespace tarn_vault::pages::signer
