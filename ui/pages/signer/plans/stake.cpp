/*
 * Reads the action a stake request names and finds how many lamports an existing stake account
 * holds. The three lamports overloads form a chain: an optional key is turned into text, the text
 * is checked for shape and looked up over RPC, and the account found is judged by its owner
 * program.
 */
#include "ui/pages/signer/plans/stake.hpp"

#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/tx/stake.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

tc::Result<StakeAction> stake_action(std::string_view text) {
  const std::string word = tc::text::ascii_lower(tc::text::trim(text));
  if (word.empty() || word == "stake" || word == "delegate") return StakeAction::CreateAndDelegate;
  if (word == "deactivate" || word == "unstake") return StakeAction::Deactivate;
  if (word == "withdraw") return StakeAction::Withdraw;
  // The refusal quotes the text as it was given, not the lowered word, so the user sees their own
  // spelling.
  return tc::Error::message("Unknown stake action \"" + tc::decode::one_line(text, 40) + "\": nothing was signed");
}

std::string stake_word(StakeAction action) {
  switch (action) {
    case StakeAction::CreateAndDelegate: return "delegate";
    case StakeAction::Deactivate: return "deactivate";
    case StakeAction::Withdraw: return "withdraw";
  }
  // Reached only by a value outside the three named cases.
  return "delegate";
}

tc::Result<StakeInputs> stake_inputs(const SignerRequest& request) { return request.stake.result(); }

tc::Result<std::uint64_t> stake_account_lamports(const tc::rpc::Rpc& rpc,
                                                 const std::optional<tc::tx::PublicKey>& account) {
  if (!account) return tc::Error::message("Invalid stake account");
  return stake_account_lamports(rpc, account->text());
}

tc::Result<std::uint64_t> stake_account_lamports(const tc::rpc::Rpc& rpc, const std::string& account) {
  // Checked before the RPC call, so malformed text costs no request.
  if (!tc::format::looks_like_pubkey(account)) return tc::Error::message("Invalid stake account");
  auto found = rpc.get_account(account);
  if (!found) return std::move(found).error();
  return stake_account_lamports(account, *found);
}

tc::Result<std::uint64_t> stake_account_lamports(const std::string& account,
                                                 const std::optional<tc::rpc::Account>& found) {
  // An account owned by another program gets the same refusal as an absent one.
  if (!found || found->owner != tc::tx::kStakeProgram) {
    return tc::Error::message("No stake account at " + tc::decode::one_line(account, 60) + " on this network");
  }
  return found->lamports;
}

}  // namespace tarn_vault::pages::signer
