// A burn of a token account's tokens: its chips, its rows and its run.
#include "ui/pages/signer/sheet/kinds/burn.hpp"

#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "ui/pages/signer/plans/burn.hpp"
#include "ui/pages/signer/runs/burn.hpp"
#include "ui/pages/signer/sheet/confirm.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
namespace txt = tarn_core::text;

// Builds what the confirm sheet shows for a burn and the run that signs it. The sheet opens from
// the request alone, with a placeholder for the amount. Once the review has a BurnPlan,
// show_burn_plan redraws the chips from it and has the details redone. prepare_burn refuses
// without that same plan, and hands it to run_burn beside inputs parsed afresh from the request. A
// request with no burn part still draws, with an empty mint or a dash.
std::vector<FlowPart> burn_first_view(const SignerRequest& request) {
  // The token and the amount wait for the chain.
  return burn_flow(request.burn ? request.burn->mint.text() : std::string(), std::nullopt);
}

// `mint` fills the second chip in both states, but the first chip only while there is no plan;
// after that the first takes its mint from the plan.
std::vector<FlowPart> burn_flow(const std::string& mint, const std::optional<BurnPlan>& plan) {
  std::vector<FlowPart> f;
  if (plan) {
    f.push_back(token_flow_chip("BURN", plan->amount.shown, burn_token_text(*plan), true, plan->asset.mint_text()));
  } else {
    f.push_back(unread(token_flow_chip("BURN", "…", "Reading the token on chain…", true, mint)));
  }
  // Nothing is sent anywhere: no send arrow. The mint is among the details, whole.
  f.push_back(arrow("user-trash-symbolic", 32, ""));
  f.push_back(token_flow_chip("GONE", "on-chain", "", false, mint));
  return f;
}

// The name is dropped when it only repeats the symbol in another case: "ABC" with "abc" gives
// "ABC". An empty symbol with the name "Foo" gives "Unknown token · Foo".
std::string burn_token_text(const BurnPlan& plan) {
  const std::string symbol = plan.asset.symbol.empty() ? "Unknown token" : plan.asset.symbol;
  if (plan.name.empty() || txt::ascii_lower(plan.name) == txt::ascii_lower(plan.asset.symbol)) return symbol;
  return symbol + " \u00b7 " + plan.name;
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
  // True in both branches: the run signs against the durable nonce whether or not the review has
  // finished.
  return true;
}

std::vector<DetailRow> burn_details(const BurnPlan& plan, const std::string& launcher_name) {
  std::vector<DetailRow> rows{token_row(plan.asset), address_row("TOKEN ACCOUNT", "", plan.account.text())};
  // A name of nothing but spaces counts as none and adds no row.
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

tc::Result<PreparedRun> prepare_burn(const RunArgs& a) {
  // The burn the sheet showed is the one signed; the run reads it again first.
  if (!a.reviewed.burn) return tc::Error::message("This burn was not reviewed; nothing was signed");
  auto in = burn_inputs(a.request);
  if (!in) return std::move(in).error();
  const BurnPlan& shown = *a.reviewed.burn;
  // Built before the closure below, which moves `*in` away; its mint must be read first.
  ActivityTexts activity{"burn", amount_with_symbol(shown.amount, shown.asset), "burned", in->mint.text(), ""};
  // Capturing `shown` copies the plan it refers to, so the closure does not depend on `a.reviewed`
  // outliving this call.
  return PreparedRun{std::move(activity), [shown, in = std::move(*in), rpc = a.rpc, w = a.wallet,
                                           request = a.request](const BeforeSend& note) {
                       return signed_by(run_burn(shown, in, rpc, w, request, note));
                     }};
}

bool show_burn_plan(ConfirmSheet& sheet, const Reviewed& reviewed) {
  // Without a plan the first view stays as it is, and false reports that its placeholders still
  // stand.
  if (!reviewed.burn) return false;
  const BurnPlan& plan = *reviewed.burn;
  redraw_flow(sheet, burn_flow(plan.asset.mint_text(), plan));
  redo_details(sheet, reviewed);
  return true;
}

}  // namespace tarn_vault::pages::signer
