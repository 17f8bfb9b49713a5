#include "ui/pages/signer/runs/dapp_model.hpp"

#include "core/outbound/send_run.hpp"
#include "core/model/codec.hpp"
#include "core/model/shown_text.hpp"
#include "core/store/named_file.hpp"
#include "core/tx/message.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/review/dapp_request.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using nlohmann::json;

namespace {

json answer(const DappPlan& plan, std::string signature) {
  return json{{"id", plan.id}, {"method", plan.method}, {"ok", true}, {"signature", std::move(signature)}};
}

// Signs the wallet's slot of a copy of the plan's wire bytes.
tc::Result<tc::tx::SignedWire> sign_one(const tc::bytes::Bytes& wire, const ctx::Unlocked& wallet) {
  auto key = wallet.public_bytes();
  if (!key) return std::move(key).error();
  tc::tx::SignedWire out;
  out.wire = wire;
  TARN_TRY(tc::tx::sign_wire_transaction_with(out.wire, *key, [&wallet](std::span<const std::uint8_t> message) {
    return wallet.sign_message(message);
  }));
  auto first = tc::tx::first_signature(out.wire);
  if (!first) return std::move(first).error();
  out.signature = tc::codec::base58_encode(*first);
  out.base64 = tc::codec::base64_encode(out.wire);
  return out;
}

}  // namespace

std::string wc_origin(const DappPlan& plan) { return plan.origin.value_or("dApp"); }

tc::Result<json> run_wc(const WcRun& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet) {
  if (!in.plan) return tc::Error::message("Missing WalletConnect request");
  const DappPlan& plan = *in.plan;
  if (!in.record) return tc::Error::message("No wallet in this vault");
  // The review judged the record's address; a different key must not sign what it passed.
  if (in.record->address != wallet.address) {
    return tc::Error::message("The unlocked wallet is not the one this request was reviewed for");
  }
  const auto reviews = review_wc_request(plan, *in.record, rpc);
  for (const auto& review : reviews) {
    if (auto block = review.first_block()) {
      return tc::Error::message("Blocked by the vault: [" + block->rule + "] " + tc::decode::one_line(block->text()));
    }
  }
  for (const auto& review : reviews) {
    if (review.needs_ack() && !in.ack_given) {
      return tc::Error::message("Tick \u201cI understand the warnings above\u201d first");
    }
  }

  switch (plan.asks) {
    case DappAsk::Message: {
      auto signature = wallet.sign_message(plan.message);
      if (!signature) return std::move(signature).error();
      return answer(plan, tc::codec::base58_encode(*signature));
    }
    case DappAsk::Transactions: {
      // Every transaction is signed before anything is answered: a list that
      // fails part way leaves no trace. A list is never sent.
      json signed_list = json::array();
      std::string last_signature;
      for (const auto& wire : plan.transactions) {
        auto signed_tx = sign_one(wire, wallet);
        if (!signed_tx) return std::move(signed_tx).error();
        signed_list.push_back(signed_tx->base64);
        last_signature = signed_tx->signature;
      }
      json out = answer(plan, std::move(last_signature));
      out["transactions"] = std::move(signed_list);
      return out;
    }
    case DappAsk::Transaction: break;
  }

  if (plan.transactions.size() != 1) return tc::Error::message("dApp did not send a serialized transaction");
  auto signed_tx = sign_one(plan.transactions.front(), wallet);
  if (!signed_tx) return std::move(signed_tx).error();
  if (plan.send && !in.landed_before) {
    // Its blockhash is no newer than the latest: its lifetime ends no later.
    auto latest = rpc.get_latest_blockhash_and_height();
    if (!latest) return std::move(latest).error();
    // A trial run first, as for the wallet's own transactions; the answer is
    // this transaction's own signature, which the node must name.
    auto sent = tc::send_run::submit(rpc, signed_tx->wire, latest->second, in.before_send);
    const bool may_have_left = sent || sent.failure().step == tc::send_run::Step::Send;
    if (!in.settle || !may_have_left) {
      if (!sent) return sent.failure().error;
    } else if (auto landed = in.settle(static_cast<bool>(sent)); !landed) {
      if (sent) return std::move(landed).error();
      return tc::Error::message(sent.failure().error.text() + "\n" + landed.error().text());
    }
  }
  json out = answer(plan, signed_tx->signature);
  out["transaction"] = signed_tx->base64;
  return out;
}

json wc_rejection(const std::string& id) { return json{{"error", "User rejected"}, {"id", id}, {"ok", false}}; }

std::string wc_answer_text(const json& answer) { return answer.dump(2); }

tc::Status write_wc_answer(const std::filesystem::path& path, const json& answer) {
  if (path.empty()) return {};
  // Checked again as it is written: the path may have changed since the request was read.
  return tc::store::write_named_file(tc::store::kDappAnswer, path, wc_answer_text(answer));
}

}  // namespace tarn_vault::pages::signer
