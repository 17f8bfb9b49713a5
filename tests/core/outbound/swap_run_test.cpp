// The verdict on the swap service's execute answer: a landing only when it
// names the transaction's own signature, the fee payer's over the very
// message the wallet signed, whoever the fee payer is.
#include "core/outbound/swap_run.hpp"

#include <gtest/gtest.h>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::swap_run {
namespace {

using keypair::Keypair;

// A transfer from the wallet with `payer` paying its fee, read as an order's
// transaction is, and the wire bytes once `signers` signed their slots.
struct Signed {
  jupiter::OrderTransaction order;
  bytes::Bytes wire;
};
Signed signed_order(const Keypair& wallet, const Keypair& payer, std::vector<const Keypair*> signers) {
  const tx::PublicKey from(wallet.pubkey());
  auto unsigned_wire = tx::unsigned_legacy(tx::PublicKey(payer.pubkey()), tx::PublicKey(Keypair::generate().pubkey()),
                                           {tx::system_transfer(from, tx::PublicKey(payer.pubkey()), 1'000)});
  EXPECT_TRUE(unsigned_wire.ok());
  auto order = jupiter::read_wire(*unsigned_wire);
  EXPECT_TRUE(order);
  bytes::Bytes wire = order->wire;
  for (const Keypair* signer : signers) {
    const auto& keys = order->message.account_keys;
    for (std::size_t i = 0; i < order->message.num_required_signatures; ++i) {
      if (keys[i] != tx::PublicKey(signer->pubkey())) continue;
      const auto signature = signer->sign(order->message_bytes());
      std::copy(signature.begin(), signature.end(), wire.begin() + static_cast<std::ptrdiff_t>(order->slots_at + 64 * i));
    }
  }
  return {std::move(*order), std::move(wire)};
}

std::string answered(const Signed& s, const std::string& signature) {
  jupiter::Execution answer;
  answer.status = "Success";
  answer.code = 0;
  answer.signature = signature;
  auto judged = verdict(s.order, s.wire, answer);
  return judged ? "landed" : judged.error().text();
}

TEST(SwapVerdict, OnlyTheTransactionsOwnSignatureIsALanding) {
  const Keypair wallet = Keypair::generate();
  const Keypair service = Keypair::generate();
  const std::string refused(jupiter::kNotConfirmed);
  // The wallet pays: its own signature, in the first slot, is the id.
  const Signed own = signed_order(wallet, wallet, {&wallet});
  // Gasless: the service signs the first slot at execute, after the wallet.
  const Signed gasless = signed_order(wallet, service, {&wallet});
  const auto signature_of = [](const Keypair& key, std::span<const std::uint8_t> bytes) {
    return codec::base58_encode(key.sign(bytes));
  };
  const bytes::Bytes other_bytes{1, 2, 3};
  struct Case {
    const char* name;
    const Signed& order;
    std::string signature;
    std::string verdict;
  } cases[] = {
      {"the wallet's own first signature", own, signature_of(wallet, own.order.message_bytes()), "landed"},
      {"a made-up signature", own, codec::base58_encode(bytes::Bytes(64, 7)), refused},
      {"another message's signature by the wallet", own, signature_of(wallet, other_bytes), refused},
      {"not a signature", own, "not-a-signature", refused},
      {"no signature", own, "", refused},
      {"the service's signature as fee payer", gasless, signature_of(service, gasless.order.message_bytes()),
       "landed"},
      // A valid signature, but the wallet's slot, not the transaction's id.
      {"the wallet's signature of a gasless order", gasless, signature_of(wallet, gasless.order.message_bytes()),
       refused},
      {"the service's signature of other bytes", gasless, signature_of(service, other_bytes), refused},
      {"a made-up signature of a gasless order", gasless, codec::base58_encode(bytes::Bytes(64, 9)), refused},
  };
  for (const auto& c : cases) EXPECT_EQ(answered(c.order, c.signature), c.verdict) << c.name;
}

}  // namespace
}  // namespace tarn_core::swap_run
