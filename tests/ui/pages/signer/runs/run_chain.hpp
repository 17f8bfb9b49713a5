#pragma once
// The local chain as the signer's run tests use it: a private home, a funded
// software wallet, balances, and the programs of a landed transaction in order.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "tests/ui/support/home.hpp"
#include "tests/ui/support/key_wallet.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/session/unlocked.hpp"

namespace signer_test {

class RunChain : public ::testing::Test {
 protected:
  tarn_core::rpc::Rpc rpc() const { return tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
  tarn_vault::ctx::Unlocked funded_wallet(std::uint64_t lamports) const {
    tarn_vault::ctx::Unlocked row = tarn_test::ui::key_wallet();
    row.id = "wallet-" + row.address.substr(0, 6);
    chain.control("fund", {{"address", row.address}, {"lamports", lamports}});
    return row;
  }
  std::uint64_t balance(const std::string& address) const { return *rpc().get_balance(address); }
  // Raw units in a token account.
  std::uint64_t token_amount(const std::string& account) const {
    auto data = rpc().get_account(account);
    if (!data || !*data) return 0;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | (*data)->data.at(64 + static_cast<std::size_t>(i));
    return v;
  }
  bool exists(const std::string& address) const {
    auto account = rpc().get_account(address);
    return account && account->has_value();
  }
  // The program of each instruction of a landed transaction, in order.
  std::vector<std::string> programs_of(const std::string& signature) const {
    auto tx = rpc().call("getTransaction", nlohmann::json::array({signature, {{"encoding", "json"}}}));
    std::vector<std::string> out;
    if (!tx || !tx->contains("transaction")) {
      ADD_FAILURE() << "no landed transaction " << signature << (tx ? tx->dump() : tx.error().text());
      return out;
    }
    const nlohmann::json& message = (*tx)["transaction"]["message"];
    for (const auto& ix : message["instructions"]) {
      if (ix.contains("programId")) {
        out.push_back(ix["programId"].get<std::string>());
        continue;
      }
      const nlohmann::json& key = message["accountKeys"][ix["programIdIndex"].get<std::size_t>()];
      out.push_back(key.is_string() ? key.get<std::string>() : key["pubkey"].get<std::string>());
    }
    return out;
  }
  std::size_t sends() const { return chain.count("main", "sendTransaction"); }

  // The nonce book, the last-mint file and the claims go here.
  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
};

// A key a test holds as text (from the chain's answers); a bad one fails the test.
inline tarn_core::tx::PublicKey key(const std::string& text) {
  auto parsed = tarn_core::tx::PublicKey::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : tarn_core::tx::PublicKey{};
}

inline const std::string kSystem(tarn_core::tx::kSystemProgram);
inline const std::string kBudget(tarn_core::tx::kComputeBudgetProgram);
inline const std::string kAta(tarn_core::tx::kAssociatedTokenProgram);
inline const std::string kToken(tarn_vault::pages::signer::kSplTokenProgram);
inline const std::string kToken22(tarn_vault::pages::signer::kToken2022Program);

}  // namespace signer_test
