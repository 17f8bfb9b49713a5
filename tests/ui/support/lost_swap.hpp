#pragma once
// A gasless swap that landed while its window lost the service's answer and
// was killed before it looked the swap up: its note stays open in the record
// and holds the wallet, as a stranger's flood of transfers then finds it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/model/cluster.hpp"
#include "core/model/codec.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/record.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "ui/pages/swap/swap_model.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_test::ui {

// SOL for USDC of `lamports`, the service paying the fee; `pay` and
// `receive` are the note's texts. The note, open; the swap is on the chain.
inline tarn_core::outbound::Note lost_gasless_swap(const LocalChain& chain, const LocalServices& services,
                                                   const tarn_core::rpc::Rpc& node,
                                                   const tarn_vault::ctx::Unlocked& wallet,
                                                   const tarn_core::cluster::Cluster& cluster, std::uint64_t lamports,
                                                   const std::string& pay, const std::string& receive) {
  namespace swap = tarn_vault::pages::swap;
  namespace outbound = tarn_core::outbound;
  // The mint as the cluster has it: six decimals, no authorities.
  tarn_core::bytes::Bytes mint(82, 0);
  mint[44] = 6;
  mint[45] = 1;
  chain.control("setAccount", {{"address", std::string(swap::kUsdcMint)},
                               {"lamports", 10'000'000},
                               {"owner", std::string(tarn_core::tx::kTokenProgram)},
                               {"data", tarn_core::codec::base64_encode(mint)}});
  services.control("setOrder", {{"shape", "swap"}, {"feePayer", "service"}});
  auto client = tarn_core::jupiter::Client::make(std::nullopt);
  client.base_url = services.url() + "/swap/v2";
  client.referral_account.clear();
  const std::string address = wallet.address;
  const swap::QuoteKey key{std::string(swap::kWrappedSolMint), std::string(swap::kUsdcMint), lamports};
  auto quoted = swap::ask_quote(client, node, key, address, std::uint16_t{50}, std::uint8_t{6});
  EXPECT_TRUE(quoted.ok() && quoted->shown.ok());
  if (!quoted.ok() || !quoted->shown.ok()) return {};
  const swap::SwapOrder order{key, address, std::uint16_t{50}, *quoted->shown, 6, std::nullopt};
  const outbound::Noter noter(swap::swap_note(key, address, node.url(), cluster, pay, receive));
  services.control("setExecute", {{"lostAfterLanding", "reset"}});
  auto outcome = swap::run_swap(client, order, node, *wallet.public_bytes(),
                                [&wallet](std::span<const std::uint8_t> m) { return wallet.sign_message(m); }, noter);
  services.control("setExecute", {{"lostAfterLanding", nullptr}});
  EXPECT_TRUE(outcome.ok() && std::holds_alternative<swap::MayHaveGone>(*outcome));
  auto noted = outbound::find_note(noter.noted()->id);
  EXPECT_TRUE(noted.ok() && noted->has_value());
  if (!noted.ok() || !noted->has_value()) return {};
  EXPECT_EQ((**noted).end, outbound::End::Open);
  return **noted;
}

// A stranger's flood: more transfers than a look-up once counted before it
// gave up for good.
inline constexpr std::uint64_t kFloodTransfers = 10'050;
// What a look-up through the flood may ask of the node: the history in pages
// of a thousand signatures back past the note's slot, and the window's own
// two activity lists (after unlock and after the landing is told); the
// transactions of the note's own slots, a few. Never one per transfer.
inline constexpr std::size_t kFloodHistoryPages = kFloodTransfers / 1'000 + 1 + 2;
inline constexpr std::size_t kFloodTransactionsRead = 3;

// The wallet's history after the note's lifetime: the flood, a lamport or
// more each, one slot each. Their lamports in all.
inline std::uint64_t flood_after_lifetime(const LocalChain& chain, const std::string& address) {
  chain.control("warp", {{"slots", 300}});
  chain.control("airdrops", {{"address", address}, {"count", kFloodTransfers}});
  return kFloodTransfers * (kFloodTransfers + 1) / 2;
}

}  // namespace tarn_test::ui
