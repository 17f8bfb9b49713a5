// A durable nonce account: its creation, advance, withdrawal or close; its
// chips, its rows, its run and the nonce book it keeps.
#include "ui/pages/signer/sheet/kinds/nonce.hpp"

#include "core/model/format.hpp"
#include "ui/pages/signer/plans/nonce.hpp"
#include "ui/pages/signer/runs/end_books.hpp"
#include "ui/pages/signer/runs/nonce.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

std::vector<FlowPart> nonce_first_view(const SignerRequest& request) {
  std::vector<FlowPart> f;
  f.push_back(chip("NONCE", upper(request.nonce ? nonce_word(request.nonce->action) : "—"),
                   request.nonce && request.nonce->action == NonceAction::Withdraw && request.nonce->lamports
                       ? tarn_core::format::format_sol(*request.nonce->lamports) + " SOL"
                       : "SOL",
                   false, "native"));
  // The account an advance, withdrawal or close acts on is among the details, whole.
  return f;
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

tc::Result<PreparedRun> prepare_nonce(const RunArgs& a) {
  auto in = nonce_inputs(a.request);
  if (!in) return std::move(in).error();
  ActivityTexts activity{"nonce", nonce_word(in->action), "", "native", ""};
  return PreparedRun{std::move(activity),
                     [in = std::move(*in), rpc = a.rpc, w = a.wallet, request = a.request](const BeforeSend& note) {
                       return signed_by(run_nonce(in, rpc, w, request, note));
                     }};
}

NoteBook nonce_note_book(const ctx::Unlocked& wallet, const ActivityTexts&) {
  // Only a create names an account; the book keeps each address once.
  return nonce_book(wallet.address, wallet.id);
}

}  // namespace tarn_vault::pages::signer
