// A token studio request: a new mint, or an action on an existing one; its
// chips, its rows, its run and the last-mint file it keeps.
#include "ui/pages/signer/sheet/kinds/mint.hpp"

#include "core/model/format.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"
#include "ui/pages/signer/runs/end_books.hpp"
#include "ui/pages/signer/runs/mint.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// The studio's action words as a person reads them.
std::string mint_action_caption(std::string_view action) {
  static const std::pair<std::string_view, std::string_view> kCaptions[] = {
      {"mintmore", "MINT MORE"},
      {"close", "CLOSE MINT"},
      {"revoke_mint", "GIVE UP MINT AUTHORITY"},
      {"revoke_freeze", "GIVE UP FREEZE AUTHORITY"},
      {"revoke_update", "GIVE UP UPDATE AUTHORITY"},
  };
  for (const auto& [word, caption] : kCaptions) {
    if (action == word) return std::string(caption);
  }
  return upper(std::string(action));
}

std::string or_default(std::string text, const char* fallback) { return text.empty() ? fallback : text; }

}  // namespace

std::vector<FlowPart> mint_first_view(const SignerRequest& request) {
  std::vector<FlowPart> f;
  auto plan = mint_plan(request);
  if (!plan) {
    // Refused: the sheet says why, and no chip shows it as if it could happen.
    f.push_back(token_flow_chip("TOKEN", "\u2014", "", false));
    return f;
  }
  const std::string mint = plan->mint ? plan->mint->text()
                           : plan->given_address ? plan->given_address->text()
                                                 : std::string();
  // A new mint gets the placeholders it is written with; an existing one is named by its
  // address, and a launcher's name or symbol for it is not shown as if the chain said it.
  const bool fresh = plan->action == MintAction::Create;
  const bool renames = plan->action == MintAction::Update;
  const std::string symbol = fresh || renames ? plan->symbol : std::string();
  const std::string name = fresh || (renames && !plan->name.empty())
                               ? plan->name
                               : if_empty(tarn_core::format::shorten_address(mint), "\u2014");
  f.push_back(token_flow_chip(mint_action_caption(mint_action_word(plan->action)), name, symbol, false, mint));
  if (fresh) {
    // The supply as it is minted: the parsed amount, not the request's text.
    f.push_back(token_flow_chip("SUPPLY", tarn_core::format::format_ui_amount(plan->supply_raw, plan->decimals),
                                symbol, true, mint));
  } else if (plan->action == MintAction::Burn || plan->action == MintAction::MintMore) {
    // In the mint's own units once the review has read it.
    f.push_back(token_flow_chip("AMOUNT", plan->supply.shown(), "", true, mint));
  }
  // The standard and a given mint key are among the details, beside the extensions and
  // powers they decide: in the small window those come into the first view.
  return f;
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

tc::Result<PreparedRun> prepare_mint(const RunArgs& a) {
  auto in = mint_plan(a.request);
  if (!in) return std::move(in).error();
  const std::optional<std::uint64_t> held = a.reviewed.studio_held;
  if (in->action == MintAction::Burn && !held) return tc::Error::message("This burn was not reviewed; nothing was signed");
  ActivityTexts activity{"mint", or_default(in->name, "Token"), or_default(in->symbol, "TOKEN"), "", ""};
  return PreparedRun{std::move(activity), [in = std::move(*in), rpc = a.rpc, w = a.wallet, request = a.request,
                                           held](const BeforeSend& note) {
                       return signed_by(run_mint(in, rpc, w, request, note, held));
                     }};
}

NoteBook mint_note_book(const ctx::Unlocked&, const ActivityTexts& activity) {
  return mint_book(activity.pay, activity.recv);
}

}  // namespace tarn_vault::pages::signer
