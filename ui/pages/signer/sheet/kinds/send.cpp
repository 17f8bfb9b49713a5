// A send of SOL or a token to one address: its chips, its rows and its run.
#include "ui/pages/signer/sheet/kinds/send.hpp"

#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/runs/send.hpp"
#include "ui/pages/signer/sheet/confirm.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// Fills the rows that the request alone can give, so they can stand on the sheet before the review
// has read the chain.
void send_rows(std::vector<DetailRow>& rows, const SignerRequest& request,
               const std::vector<tc::store::Contact>& contacts) {
  // A send without a destination becomes an empty string here: the contact lookup gets that
  // string, and the row shows a dash in place of the address.
  const std::string dest = request.send.destination ? request.send.destination->text() : std::string();
  rows.push_back(address_row("TO", contact_name(contacts, dest), dest.empty() ? "—" : dest));
  if (const std::string& signed_memo = request.send.memo; !signed_memo.empty()) {
    // The memo as the run signs it: its first characters, whole.
    const bool cut = request.send.memo_cut;
    // The same kMemoChars limits the text and is named in the note, so the two agree. The note
    // stays empty when memo_cut is not set.
    rows.push_back(DetailRow{"MEMO",
                             cut ? "Only the first " + std::to_string(kMemoChars) + " characters are signed" : "",
                             tc::decode::one_line(signed_memo, kMemoChars), false});
  }
}

}  // namespace

// No plan yet: the same builder serves the first view and show_send_plan, which keeps the order of
// the chips the same when the sheet is redrawn.
std::vector<FlowPart> send_first_view(const SignerRequest& request) { return send_flow(request, std::nullopt); }

// The LEAVING chip has three forms: the planned amount when there is a plan, the amount as written
// for SOL that could not be planned, and an unread placeholder for a token still waiting for its
// review. The arrow and the recipient follow in each case.
std::vector<FlowPart> send_flow(const SignerRequest& request, const std::optional<SendPlan>& plan) {
  std::vector<FlowPart> f;
  const SendValues& send = request.send;
  // An empty asset takes the SOL path here, just as a native one does.
  const bool native = !send.asset || send.asset->native;
  const std::string mint = send.asset && send.asset->mint ? send.asset->mint->text() : std::string();
  std::optional<SendPlan> shown = plan;
  if (!shown && native) {
    // SOL's plan needs no chain; a token's waits for the review.
    auto sol = plan_send(send, [](const std::string&) -> tarn_core::Result<tarn_core::rpc::MintFacts> {
      // Stands in for the chain lookup of a mint. Should plan_send ask for mint facts after all,
      // it gets this error and no network call is made from the drawing code.
      return tarn_core::Error::message("not SOL");
    });
    // A failed plan is dropped without a message; shown stays empty and the chip falls back to the
    // written amount below.
    if (sol) shown = std::move(*sol);
  }
  if (shown) {
    const PlannedAsset& asset = shown->asset;
    f.push_back(chip("LEAVING", shown->amount.shown,
                     asset.native ? "SOL" : (asset.symbol.empty() ? "Unknown token" : asset.symbol), true,
                     asset.mint_text()));
  } else if (native) {
    f.push_back(chip("LEAVING", written_amount(send), "SOL", true));
  } else {
    // Decimals and symbol are not known yet, so no figure is shown; only the mint from the request
    // goes with the chip.
    f.push_back(unread(chip("LEAVING", "…", "Reading the token on chain…", true, mint)));
  }
  f.push_back(arrow("mail-send-symbolic", 32, "actions/send-glyph-48.png"));
  // Where it goes, whole in the first view, with its name from the address book.
  FlowPart to = chip("TO", send.destination ? "" : "\u2014", "", false);
  if (send.destination) to.chip.address = send.destination->text();
  to.chip.icon_name = "avatar-default-symbolic";
  f.push_back(std::move(to));
  return f;
}

// Nothing here waits for the review; the token's own row is added later by show_send_plan.
bool send_details(std::vector<DetailRow>& rows, const DetailInputs& in) {
  send_rows(rows, in.request, in.contacts);
  return true;
}

// Turns the reviewed plan into a run without sending anything: the work sits in the closure, which
// gets the BeforeSend note when it is called.
tc::Result<PreparedRun> prepare_send(const RunArgs& a) {
  // The plan the sheet shows is the one signed.
  if (!a.reviewed.send) return tc::Error::message("This send was not reviewed; nothing was signed");
  const SendPlan& plan = *a.reviewed.send;
  // The inputs come from the plan, not from the request, so what is signed follows the amount and
  // asset that were shown.
  SendInputs in = send_inputs(plan);
  ActivityTexts activity{"send", amount_with_symbol(plan.amount, plan.asset),
                         tc::format::shorten_address(plan.destination.text()), plan.asset.mint_text(),
                         plan.destination.text()};
  // Must be built before activity is moved into the result below. It carries the whole address,
  // while the activity's short text has the shortened one.
  std::string paid = activity.pay + " \u2192 " + plan.destination.text();
  return PreparedRun{std::move(activity),
                     [in, rpc = a.rpc, w = a.wallet, request = a.request](const BeforeSend& note) {
                       return signed_by(run_send(in, rpc, w, request, note));
                     },
                     false, true, std::move(paid)};
}

// Returns false and leaves the sheet as it was when the review holds no send plan.
bool show_send_plan(ConfirmSheet& sheet, const Reviewed& reviewed) {
  if (!reviewed.send) return false;
  const SendPlan& plan = *reviewed.send;
  redraw_flow(sheet, send_flow(sheet.request, plan));
  add_details(sheet, {token_row(plan.asset)});
  return true;
}

}  // namespace tarn_vault::pages::signer
