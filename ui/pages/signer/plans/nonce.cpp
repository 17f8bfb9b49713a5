#include "ui/pages/signer/plans/nonce.hpp"

#include "core/model/shown_text.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

tc::Result<NonceAction> nonce_action(std::string_view text) {
  if (text.empty() || text == "create") return NonceAction::Create;
  if (text == "advance") return NonceAction::Advance;
  if (text == "withdraw") return NonceAction::Withdraw;
  if (text == "close") return NonceAction::Close;
  return tc::Error::message("Unknown nonce action \"" + tc::decode::one_line(text, 40) + "\": nothing was signed");
}

std::string nonce_word(NonceAction action) {
  switch (action) {
    case NonceAction::Create: return "create";
    case NonceAction::Advance: return "advance";
    case NonceAction::Withdraw: return "withdraw";
    case NonceAction::Close: return "close";
  }
  return "create";
}

tc::Result<NonceInputs> nonce_inputs(const SignerRequest& request) { return request.nonce.result(); }

}  // namespace tarn_vault::pages::signer
