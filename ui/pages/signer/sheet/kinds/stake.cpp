// A stake: a new delegation, a deactivation or a withdrawal; its chips,
// its rows and its run.
#include "ui/pages/signer/sheet/kinds/stake.hpp"

#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "ui/pages/signer/plans/stake.hpp"
#include "ui/pages/signer/runs/stake.hpp"
#include "ui/pages/signer/sheet/confirm.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

std::vector<FlowPart> stake_first_view(const SignerRequest& request) { return stake_flow(request, std::nullopt); }

// lamports matters only for an existing stake account; a new delegation takes its amount from the
// request and ignores it.
std::vector<FlowPart> stake_flow(const SignerRequest& request, const std::optional<std::uint64_t>& lamports) {
  std::vector<FlowPart> f;
  const auto& stake = request.stake;
  // A missing stake shares this branch and shows dashes. Since the branch returns, the code after
  // it can dereference stake without another check.
  if (!stake || stake->action == StakeAction::CreateAndDelegate) {
    f.push_back(chip("LEAVING", stake ? tarn_core::format::format_sol(stake->lamports) : "—", "SOL", true, "native"));
    f.push_back(arrow("network-server-symbolic", 32, "actions/stake-glyph-48.png"));
    // Whom the stake goes to is what a person checks: the validator in the
    // first view, its vote account whole among the details.
    const std::string vote = stake && stake->vote_account ? stake->vote_account->text() : std::string();
    FlowPart validator = chip("DELEGATED TO", vote.empty() ? "—" : tarn_core::format::shorten_address(vote),
                              "Validator vote account", false);
    validator.chip.icon_name = "network-server-symbolic";
    f.push_back(std::move(validator));
    return f;
  }
  const bool withdraw = stake->action == StakeAction::Withdraw;
  // Presence decides here, not the value: an account read as holding 0 lamports shows a formatted
  // zero, while nullopt shows the ellipsis and the reading note.
  const std::string amount = lamports ? tarn_core::format::format_sol(*lamports) : "…";
  const std::string small = lamports ? "SOL" : "Reading the stake account on chain…";
  if (withdraw) {
    FlowPart leaving = chip("LEAVING THE STAKE ACCOUNT", amount, small, true, "native");
    // The unread mark is put on only while the lamports are missing, so the redraw from
    // show_stake_lamports yields a plain chip.
    f.push_back(lamports ? std::move(leaving) : unread(std::move(leaving)));
    f.push_back(arrow("mail-send-symbolic", 32, "actions/send-glyph-48.png"));
    FlowPart to = chip("TO", "This wallet", "", false);
    to.chip.icon_name = "avatar-default-symbolic";
    f.push_back(std::move(to));
  } else {
    // Passed false where the withdrawal passes true: a deactivation moves no SOL out of the stake
    // account, as the STAYS chip says.
    FlowPart deactivated = chip("DEACTIVATE", amount, small, false, "native");
    f.push_back(lamports ? std::move(deactivated) : unread(std::move(deactivated)));
    f.push_back(arrow("network-server-symbolic", 32, "actions/stake-glyph-48.png"));
    f.push_back(chip("STAYS", "Stake account", "until withdrawn", false, "native"));
  }
  return f;
}

// The result tells whether the durable nonce may be used, and not whether rows were added: a new
// delegation adds its vote account and still returns false.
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

// Gives no rows for a missing stake or a new delegation, so the caller can add the result without
// checking the action first.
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
  // Without a wallet record there is no address to show, so a plain row names the paying wallet in
  // words only.
  if (!payer) return {DetailRow{"GOES TO", "", sol + " to the paying wallet", false}};
  // The wallet's name goes through one_line with the kNameChars limit to keep the title to one
  // short line; the address is handed over as stored.
  return {address_row("GOES TO", "All " + sol + ", to " + tc::decode::one_line(payer->name, kNameChars),
                      payer->address)};
}

// Inputs are built from the request, and a failure there is returned as it is, before any run
// exists.
tc::Result<PreparedRun> prepare_stake(const RunArgs& a) {
  auto in = stake_inputs(a.request);
  if (!in) return std::move(in).error();
  // A withdrawal takes the lamports the sheet showed, or nothing.
  in->shown_lamports = a.reviewed.stake_lamports;
  // Both activity and paid are made from the inputs here, because the inputs are moved into the
  // closure below.
  ActivityTexts activity{"stake", tc::format::format_sol(in->lamports) + " SOL", stake_word(in->action), "native",
                         in->vote_account ? in->vote_account->text() : std::string()};
  // Only a new stake account pays; the others move the wallet's own stake.
  std::string paid = in->action == StakeAction::CreateAndDelegate ? activity.pay : std::string();
  // paid is empty for a deactivation or a withdrawal. For a new stake of 2 SOL it is the same text
  // as activity.pay, copied before activity is moved.
  return PreparedRun{std::move(activity),
                     [in = std::move(*in), rpc = a.rpc, w = a.wallet, request = a.request](const BeforeSend& note) {
                       return signed_by(run_stake(in, rpc, w, request, note));
                     },
                     false, true, std::move(paid)};
}

// Returns false when the review read no lamports. A value of zero still counts as read and redraws
// the sheet.
bool show_stake_lamports(ConfirmSheet& sheet, const Reviewed& reviewed) {
  if (!reviewed.stake_lamports) return false;
  const std::uint64_t lamports = *reviewed.stake_lamports;
  redraw_flow(sheet, stake_flow(sheet.request, lamports));
  // The sheet's wallet record serves as the payer, so a withdrawal can name the wallet and show
  // its address.
  add_details(sheet, stake_lamport_details(sheet.request, lamports, sheet.record));
  return true;
}

}  // namespace tarn_vault::pages::signer
