#pragma once
// Both swap targets read an order first as the Swap page and the signer read
// it before showing it (swap_order::shown_for): its output, its least output
// and the slippage the wallet asked with. The least output is held here to
// the rule in its own words: above nothing and no more than the output, and,
// with a slippage asked, no less than the output less that slippage, rounded
// down; an order refused for the slippage is one that breaks it.
//
// Input, after the order's wire bytes: one byte of what was shown (bit 0: SOL
// is sold, bit 1: a slippage asked, bit 2: a fee declared in SOL, bit 3: the
// order says gasless, bit 4: a fee shown one lamport short of the order's,
// bit 5: the order paid otherwise than shown: a fresh order's other payer),
// the wallet and the token traded for SOL, each a byte that picks one of the
// order's keys, then the order's output and least output (little-endian u64
// each, raw units of a 6-decimal token) and the slippage asked (little-endian
// u16, basis points).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/inspect/swap_order.hpp"
#include "core/inspect/wire.hpp"
#include "core/model/bytes.hpp"
#include "core/model/tokens.hpp"
#include "core/net/jupiter.hpp"
#include "core/tx/tx.hpp"

namespace tarn_fuzz {

enum ShownBit : std::uint8_t {
  kSellsSol = 1,
  kSlippageAsked = 2,
  kSolFee = 4,
  kGasless = 8,
  kFeeShort = 16,
  kPayerSwapped = 32,
};

// The order, the keys its message names and the wallet and token picked among them.
struct Quote {
  std::optional<tarn_core::jupiter::OrderTransaction> wire;
  std::vector<tarn_core::tx::PublicKey> keys;
  std::size_t signers = 0;
  std::uint8_t shown_bits = 0;
  tarn_core::tx::PublicKey wallet;
  tarn_core::tx::PublicKey token;
};

inline Quote read_head(std::span<const std::uint8_t> wire, tarn_core::bytes::ByteReader& in) {
  namespace tc = tarn_core;
  Quote quote;
  quote.shown_bits = in.u8().value_or(0);
  const std::uint8_t wallet_at = in.u8().value_or(0);
  const std::uint8_t token_at = in.u8().value_or(0);
  if (auto parts = tc::txcheck::split_wire(wire)) {
    if (auto parsed = tc::txcheck::parse_message(parts->message)) {
      quote.keys = parsed->account_keys;
      quote.signers = parsed->num_required_signatures;
    }
  }
  const tc::tx::PublicKey wrapped = tc::tx::PublicKey::known(tc::tokens::kWrappedSolMint);
  quote.wallet = quote.keys.empty() ? tc::tx::PublicKey::known("11111111111111111111111111111112")
                                    : quote.keys[wallet_at % quote.keys.size()];
  quote.token = quote.keys.empty() ? wrapped : quote.keys[token_at % quote.keys.size()];
  quote.wire = tc::jupiter::read_wire(tc::bytes::Bytes(wire.begin(), wire.end()));
  return quote;
}

// The least an output of `out` may be held to after `bps`, rounded down.
inline std::uint64_t least_after(std::uint64_t out, std::uint16_t bps) {
  const unsigned __int128 kept = 10'000 - std::min<std::uint16_t>(bps, 10'000);
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(out) * kept / 10'000);
}

// What the person was shown of the order, as both windows read it, or the
// refusal at the quote; aborts when the reading breaks the least-output rule.
inline tarn_core::Result<tarn_core::swap_order::Shown> read_quote(const Quote& quote,
                                                                   tarn_core::bytes::ByteReader& in) {
  namespace tc = tarn_core;
  namespace so = tc::swap_order;
  const std::uint64_t out = in.u64_le().value_or(0);
  const std::uint64_t least = in.u64_le().value_or(0);
  const std::uint16_t bps = in.u16_le().value_or(0);
  const bool asked = (quote.shown_bits & kSlippageAsked) != 0;
  const tc::tx::PublicKey wrapped = tc::tx::PublicKey::known(tc::tokens::kWrappedSolMint);

  tc::jupiter::Order order;
  order.wire = quote.wire;
  order.out_amount = std::to_string(out);
  order.other_amount_threshold = std::to_string(least);
  order.gasless = (quote.shown_bits & kGasless) != 0;
  const bool sells_sol = (quote.shown_bits & kSellsSol) != 0;
  so::SeenQuote seen{sells_sol ? wrapped : quote.token, 100'000'000, sells_sol ? quote.token : wrapped, 6,
                     std::nullopt, std::nullopt};
  if (quote.shown_bits & kSolFee) seen.service_fee = so::DeclaredFee{wrapped, 500'000};
  if (asked) seen.slippage_bps = bps;
  auto shown = so::shown_for(order, quote.wallet, seen);

  const bool unheld = out == 0 || least == 0 || least > out;
  const bool below = asked && least < least_after(out, bps);
  if (shown) {
    if (!quote.wire || unheld || below || shown->output.least != least) std::abort();
    if ((quote.shown_bits & kFeeShort) && shown->fee_lamports > 0) --shown->fee_lamports;
    if (quote.shown_bits & kPayerSwapped) shown->gasless = !shown->gasless;
    return shown;
  }
  const std::string text = shown.error().text();
  if ((text == so::kNoLeastOutput) != (quote.wire && unheld)) std::abort();
  const std::string_view slippage_words = "% slippage you asked for. Nothing was signed.";
  if (text.ends_with(slippage_words) && (!quote.wire || unheld || !below)) std::abort();
  if (quote.wire && !unheld && below && !text.ends_with(slippage_words)) std::abort();
  return shown;
}

}  // namespace tarn_fuzz
