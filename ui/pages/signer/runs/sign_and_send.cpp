/*
 * Joins the signer's instruction lists to the core's send run. Both public senders put the compute
 * budget on the instructions and meet in sent_through, which supplies the wallet as payer and
 * signer. They differ in the unit count, in whether a durable nonce may be used, and in the second
 * key.
 */
#include "ui/pages/signer/runs/sign_and_send.hpp"

#include <span>
#include <utility>

#include "core/outbound/send_run.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

tc::Result<std::string> sent_through(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                     tc::send_run::Transaction transaction, const tc::keypair::Keypair* fresh,
                                     const BeforeSend& before_send) {
  auto payer = wallet.public_key();
  if (!payer) return std::move(payer).error();
  // The callback holds the wallet by reference and fresh is a plain pointer, null when the wallet
  // signs alone, so both must stay alive until the run returns.
  const tc::send_run::Signers signers{
      *payer, [&wallet](std::span<const std::uint8_t> message) { return wallet.sign_message(message); }, fresh};
  // The signer shows every failure in the run's own words.
  return tc::send_run::run(rpc, std::move(transaction), signers, before_send).signature();
}

}  // namespace

BeforeSend noting_created(const BeforeSend& before_send, std::string created) {
  // A wrapper around an empty callback would itself count as set and fail when called, so none is
  // returned instead.
  if (!before_send) return {};
  return [before_send, created = std::move(created)](const tc::outbound::SentTransaction& sent) {
    // The record arrives const: created is set on a copy, and the callback's own result still
    // decides whether the send goes on.
    tc::outbound::SentTransaction with = sent;
    with.created = created;
    return before_send(with);
  };
}

tc::Result<std::string> send_signed(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                    std::vector<tc::tx::Instruction> instructions, const SignerRequest& request,
                                    const BeforeSend& before_send) {
  // A nonce setting that gives an error ends the run here, before signing, rather than falling
  // back to a recent blockhash.
  auto durable_nonce = request.fee.durable_nonce.result();
  if (!durable_nonce) return std::move(durable_nonce).error();
  instructions = with_budget_units(std::move(instructions), kSendUnits, request);
  return sent_through(rpc, wallet, {std::move(instructions), *durable_nonce}, nullptr, before_send);
}

tc::Result<std::string> send_signed_extra(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                          std::vector<tc::tx::Instruction> instructions,
                                          const tc::keypair::Keypair& extra, const SignerRequest& request,
                                          const BeforeSend& before_send) {
  instructions = with_budget_units(std::move(instructions), kExtraSignerUnits, request);
  // The empty nonce is fixed here: the request's durable nonce setting is not consulted on this
  // path.
  return sent_through(rpc, wallet, {std::move(instructions), std::nullopt}, &extra, before_send);
}

}  // namespace tarn_vault::pages::signer
