/*
 * Builds and sends the one transaction behind a nonce account request. Creation generates a fresh
 * keypair, funds and initialises its account in a single transaction, then records the address;
 * the other actions work on an account the request names. The wallet's key is the authority
 * throughout, and withdrawn lamports go back to the wallet. An error while preparing the
 * transaction is returned with nothing sent.
 */
#include "ui/pages/signer/runs/nonce.hpp"

#include "core/keys/keypair.hpp"
#include "core/model/format.hpp"
#include "core/store/side.hpp"
#include "core/tx/system.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

tc::Result<std::string> create(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet, const SignerRequest& request,
                               const BeforeSend& before_send) {
  auto rent = rpc.get_min_rent(kNonceSpace);
  if (!rent) return std::move(rent).error();
  const auto nonce = tc::keypair::Keypair::generate();  // wiped when it goes out of scope
  const std::string address = nonce.address();
  auto me = tc::tx::PublicKey::parse(wallet.address);
  if (!me) return std::move(me).error();
  const tc::tx::PublicKey nonce_key(nonce.pubkey());
  auto make = tc::tx::create_account(*me, nonce_key, *rent, kNonceSpace, tc::tx::ids::kSystemProgram);
  if (!make) return std::move(make).error();
  auto init = tc::tx::nonce_initialize(nonce_key, *me);
  if (!init) return std::move(init).error();
  std::vector<tc::tx::Instruction> ixs;
  ixs.push_back(std::move(*make));
  ixs.push_back(std::move(*init));
  // The new account must sign its own creation, so its key goes along with the wallet's. Both
  // instructions share one transaction, so a funded but uninitialised account can't be left
  // behind.
  auto sig = send_signed_extra(rpc, wallet, std::move(ixs), nonce, request, noting_created(before_send, address));
  if (!sig) return sig;
  // The account exists whether or not the book can be written; the address
  // still reaches the agent task and the sheet.
  (void)tc::store::remember_nonce(address, wallet.address, wallet.id);
  return *sig + "\n" + address;
}

}  // namespace

tc::Result<std::string> run_nonce(const NonceInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                  const SignerRequest& request, const BeforeSend& before_send) {
  if (in.action == NonceAction::Create) return create(rpc, wallet, request, before_send);
  if (!in.account) return tc::Error::message("Need a nonce account");
  const tc::tx::PublicKey& account = *in.account;
  auto me = tc::tx::PublicKey::parse(wallet.address);
  if (!me) return std::move(me).error();
  if (in.action == NonceAction::Advance) {
    return send_signed(rpc, wallet, {tc::tx::nonce_advance(account, *me)}, request, before_send);
  }
  // A close ignores a given amount, and a withdrawal without one also takes the whole balance. A
  // withdrawal of 5000 lamports takes just 5000 and needs no balance read.
  std::uint64_t lamports = 0;
  if (in.action == NonceAction::Close || !in.lamports) {
    // Withdrawing everything is how a nonce account is closed.
    auto balance = rpc.get_balance(account.text());
    if (!balance) return std::move(balance).error();
    lamports = *balance;
  } else {
    lamports = *in.lamports;
  }
  return send_signed(rpc, wallet, {tc::tx::nonce_withdraw(account, *me, *me, lamports)}, request, before_send);
}

}  // namespace tarn_vault::pages::signer
