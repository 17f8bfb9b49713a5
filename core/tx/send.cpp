/*
 * Turns a send request into an ordered instruction list, returning the first error met instead of
 * a partial list.
 */
#include "core/tx/send.hpp"

#include <utility>

#include "core/tx/system.hpp"
#include "core/tx/token.hpp"

namespace tarn_core::tx {

Result<std::vector<Instruction>> send_instructions(const Send& send) {
  std::vector<Instruction> out;
  if (!send.token) {
    out.push_back(system_transfer(send.sender, send.destination, send.raw_amount));
    return out;
  }
  const TokenSend& token = *send.token;
  // The optional is tested before it is dereferenced. Both associated accounts below are derived
  // from this program, so an unsupported one must stop here.
  if (!token.program || (*token.program != ids::kTokenProgram && *token.program != ids::kToken2022Program)) {
    return Error::message(std::string(kUnknownTokenProgram));
  }
  const PublicKey& program = *token.program;
  auto source = token.source ? Result<PublicKey>(*token.source)
                             : associated_token_key(send.sender, token.mint, program);
  if (!source) return std::move(source).error();
  auto target = associated_token_key(send.destination, token.mint, program);
  if (!target) return std::move(target).error();
  auto create = create_associated_token_account_idempotent(send.sender, send.destination, token.mint, program);
  if (!create) return std::move(create).error();
  // Creation precedes the transfer because the transfer needs the target account to exist; the
  // idempotent form also succeeds when it already does.
  out.push_back(std::move(*create));
  out.push_back(
      token_transfer_checked(*source, token.mint, *target, send.sender, send.raw_amount, token.decimals, program));
  return out;
}

}  // namespace tarn_core::tx
