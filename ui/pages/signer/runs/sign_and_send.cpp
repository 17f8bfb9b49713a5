#include "ui/pages/signer/runs/sign_and_send.hpp"

#include <charconv>
#include <limits>

#include "core/model/codec.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

tc::Result<std::string> simulate_and_send(const tc::rpc::Rpc& rpc, const tc::bytes::Bytes& wire,
                                          std::uint64_t last_valid_height, const BeforeSend& before_send) {
  if (auto simulated = rpc.simulate(tc::codec::base64_encode(wire)); !simulated) return std::move(simulated).error();
  if (before_send) {
    auto sent = tc::rpc::sent_transaction(wire, last_valid_height);
    if (!sent) return std::move(sent).error();
    if (auto noted = before_send(*sent); !noted) {
      return tc::Error::message("The transaction could not be noted before sending, so it was not sent: " +
                                noted.error().text());
    }
  }
  return rpc.send_transaction(wire);
}

}  // namespace

BeforeSend noting_created(const BeforeSend& before_send, std::string created) {
  if (!before_send) return {};
  return [before_send, created = std::move(created)](const tc::rpc::SentTransaction& sent) {
    tc::rpc::SentTransaction with = sent;
    with.created = created;
    return before_send(with);
  };
}

tc::Result<std::string> send_signed(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                    std::vector<tc::tx::Instruction> instructions, const SignerRequest& request,
                                    const BeforeSend& before_send) {
  auto payer_key = wallet.public_key();
  if (!payer_key) return std::move(payer_key).error();
  auto durable_nonce = request.fee.durable_nonce.result();
  if (!durable_nonce) return std::move(durable_nonce).error();
  instructions = with_budget_units(std::move(instructions), kSendUnits, request);
  tc::tx::PublicKey blockhash;
  std::uint64_t last_valid_height = 0;
  if (const auto& nonce_key = *durable_nonce) {
    // A nonce that cannot be read fails the run: a recent blockhash instead
    // would quietly give the transaction a lifetime the request did not ask for.
    auto nonce = rpc.get_nonce(nonce_key->text());
    if (!nonce) return std::move(nonce).error();
    if (nonce->state != 1) return tc::Error::message("Nonce account is not initialized");
    instructions = tc::tx::with_durable_nonce(*nonce_key, *payer_key, std::move(instructions));
    blockhash = nonce->blockhash;
  } else {
    auto latest = rpc.get_latest_blockhash_and_height();
    if (!latest) return std::move(latest).error();
    auto latest_hash = tc::tx::parse_blockhash(latest->first);
    if (!latest_hash) return std::move(latest_hash).error();
    blockhash = *latest_hash;
    last_valid_height = latest->second;
  }
  auto wire = wallet.sign_legacy_keys(*payer_key, blockhash, instructions);
  if (!wire) return std::move(wire).error();
  return simulate_and_send(rpc, *wire, last_valid_height, before_send);
}

tc::Result<std::string> send_signed_extra(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                          std::vector<tc::tx::Instruction> instructions,
                                          const tc::keypair::Keypair& extra, const SignerRequest& request,
                                          const BeforeSend& before_send) {
  const std::string& payer = wallet.address;
  instructions = with_budget_units(std::move(instructions), kExtraSignerUnits, request);
  auto latest = rpc.get_latest_blockhash_and_height();
  if (!latest) return std::move(latest).error();
  const std::string& blockhash = latest->first;
  auto own_key = wallet.public_bytes();
  if (!own_key) return std::move(own_key).error();
  auto payer_key = tc::tx::PublicKey::parse(payer);
  if (!payer_key) return std::move(payer_key).error();
  auto hash = tc::tx::parse_blockhash(blockhash);
  if (!hash) return std::move(hash).error();
  auto wire = tc::tx::build_signed_legacy_with(
      *payer_key, *hash, instructions, 2,
      [&](std::size_t slot, std::span<const std::uint8_t> message) -> tc::Result<tc::keypair::Signature> {
        if (slot == 0) return wallet.sign_message(message);
        return extra.sign(message);
      });
  if (!wire) return std::move(wire).error();
  return simulate_and_send(rpc, *wire, latest->second, before_send);
}

}  // namespace tarn_vault::pages::signer
