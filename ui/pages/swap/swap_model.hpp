#pragma once
// What the Swap page and its confirmation decide without a widget: the two
// token lists and their presets, the checks before a quote, the quote's
// texts, the review's texts, and the swap itself on a worker.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/cluster.hpp"
#include "core/outbound/landing.hpp"
#include "core/outbound/settle.hpp"
#include "core/inspect/swap_order.hpp"
#include "core/outbound/swap_run.hpp"
#include "core/model/error.hpp"
#include "core/model/programs.hpp"
#include "core/model/tokens.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "core/net/rpc_snapshot.hpp"
#include "core/tx/message.hpp"
#include "ui/pages/page_note.hpp"

namespace tarn_vault::pages::swap {

using tarn_core::tokens::kUsdcMint;
using tarn_core::tokens::kUsdtMint;
using tarn_core::tokens::kWrappedSolMint;
// Fees below this are the service's own and not worth a line.
inline constexpr double kSmallestFeeShownBps = 50;
inline constexpr double kElevatedImpact = 3;
inline constexpr double kVeryHighImpact = 10;

// One token of a picker. SOL is listed under the wrapped SOL mint.
struct Asset {
  std::string mint;
  std::string symbol;
  std::uint64_t amount_raw = 0;  // 0 for a token that is not held
  // SOL's and a held token's; none for a token the wallet does not hold,
  // whose mint on the chain tells them when it is quoted.
  std::optional<std::uint8_t> decimals;
  // False while the snapshot is another wallet's: the amount says nothing.
  bool balance_known = true;

  bool operator==(const Asset&) const = default;
};

struct AssetLists {
  std::vector<Asset> pay;
  std::vector<Asset> receive;
};

// Pay: SOL and every held token. Receive: SOL, the well-known tokens, then
// held tokens not yet listed. A snapshot that is not of the active wallet
// lists SOL without a balance and none of its tokens.
AssetLists build_asset_lists(const tarn_core::rpc::Snapshot& snapshot, bool of_active_wallet = true);

// The variable trimmed; unset, not UTF-8 or blank give "".
std::string env_trim(const char* name);

struct Presets {
  std::string in_mint;       // TARN_SWAP_IN
  std::string out_mint;      // TARN_SWAP_OUT
  std::string amount;        // TARN_SWAP_AMOUNT
  std::string out_symbol;    // TARN_SWAP_OUT_SYMBOL
};
Presets presets_from_env();

// The lists, their selected rows and the amount text, after the presets.
struct Filled {
  AssetLists lists;
  std::size_t pay_row = 0;
  std::size_t receive_row = 0;
  std::optional<std::string> amount;  // a preset amount for the entry
};
Filled fill(const tarn_core::rpc::Snapshot& snapshot, const Presets& presets, bool of_active_wallet = true);

// "{symbol}  {amount}" per pay row ("—" for an amount not known); the symbol
// alone per receive row.
std::vector<std::string> pay_rows(const std::vector<Asset>& pay);
std::vector<std::string> receive_rows(const std::vector<Asset>& receive);
// "Balance: {amount} {symbol}".
std::string balance_text(const Asset& asset);
// The first receive row whose mint is not `mint`.
std::optional<std::size_t> first_other(const std::vector<Asset>& receive, std::string_view mint);
// The first row with this mint.
std::optional<std::size_t> row_of(const std::vector<Asset>& assets, std::string_view mint);

// What a quote, and later the swap, is for: the quote shown stands for
// exactly these tokens and this raw amount.
struct QuoteKey {
  std::string in_mint;
  std::string out_mint;
  std::uint64_t amount = 0;

  bool operator==(const QuoteKey&) const = default;
};

// The checks of "Get quote" in their order: the key, or the text to show.
tarn_core::Result<QuoteKey> check_quote(bool mainnet, bool have_wallet, const Asset* pay, const Asset* receive,
                                        std::string_view amount_text);

// An order and the decimals of the token it gives, which are those the
// receive asset has, else read from its mint on the chain beside the order,
// and what the order shows the wallet as the core reads it
// (swap_order::shown_for): the least output and who pays, or why it cannot be
// reviewed. Either read failing is the text to show: no quote is shown
// without both. An order the service did not give is told in the window's
// sentence, then on the next line the service's or the network library's
// words.
struct Quoted {
  tarn_core::jupiter::Order order;
  std::uint8_t out_decimals = 0;
  tarn_core::Result<tarn_core::swap_order::Shown> shown = tarn_core::Error::message({});
};

// What a quote answer shows.
struct QuoteView {
  std::string receive;                // "You receive {amount} {symbol}"
  std::string details;                // the detail lines
  bool reviewable = false;            // the order carries a transaction the wallet may review
  std::optional<std::string> toast;   // why there is nothing to sign
};
QuoteView quote_view(const Quoted& quoted, std::string_view out_symbol);
tarn_core::Result<Quoted> ask_quote(const tarn_core::jupiter::Client& client, const tarn_core::rpc::Rpc& node,
                                    const QuoteKey& key, const std::string& taker,
                                    std::optional<std::uint16_t> slippage_bps,
                                    std::optional<std::uint8_t> out_decimals);

// "{amount} {symbol}" of raw units.
std::string amount_text(std::uint64_t raw, std::uint8_t decimals, std::string_view symbol);

// The confirmation's texts.
enum class Impact { Normal, Elevated, VeryHigh };
Impact impact_level(std::optional<double> price_impact);
// Four places and "%", or "\u2014".
std::string impact_text(std::optional<double> price_impact);
// What the confirmation shows: what is paid, about and at least received,
// the route and its impact, and, from what the order shows (`shown`), the
// most the network and priority fees may take the wallet (0 for an order
// another key pays, which says "Gasless: yes"); `earlier_fee`: the fees of
// the confirmation before, whose fresh order came back with these.
struct ConfirmLines {
  std::string pay;
  std::string receive;
  std::string least;
  std::string route;
  std::optional<double> price_impact;
};
std::string confirm_body(const ConfirmLines& lines, const tarn_core::swap_order::Shown& shown,
                         std::optional<std::uint64_t> earlier_fee = std::nullopt);
std::string mint_line(std::string_view label, std::string_view mint);

// "{pay} \u2192 {receive}", or whichever is there.
std::string swap_summary(std::string_view pay, std::string_view receive);
// "tarn-{kind}-{signature}".
std::string notification_id(std::string_view kind, std::string_view signature);
inline constexpr std::string_view kSwapKind = "swap";
// Whose notes the page writes in the record of what left.
inline constexpr std::string_view kSwapPage = "swap-page";

// What the page's swaps are noted by in the record of what left the wallet
// (outbound.json): the request is the tokens and amount, so that a swap found
// landed after the page was closed answers the same swap asked again.
std::string request_of(const QuoteKey& key);
// The note of one swap before it leaves: the page's, through this endpoint,
// for this wallet, with what it pays and the line a landing records in
// swap-events.jsonl.
tarn_core::outbound::Note swap_note(const QuoteKey& key, std::string_view wallet, std::string_view node_url,
                                    const tarn_core::cluster::Cluster& cluster, std::string pay_text,
                                    std::string receive_text);
// The page's request for the look-up before signing (page_note).
Asked asked_of(const QuoteKey& key, std::string_view wallet);

// The swap on a worker: a fresh order for exactly the key, then the shared
// swap run (core/outbound/swap_run.hpp): its transaction checked against what
// was shown, with the node's trial run, signed by the taker, noted through
// `noter`, handed to the execute request, and looked up on the chain; the
// run's outcome is the page's. A fresh order whose fees (or who pays them)
// differ from those shown is not signed: it comes back with what it shows, to
// be confirmed again.
struct SwapOrder {
  QuoteKey key;
  std::string taker;
  std::optional<std::uint16_t> slippage_bps;
  // What the confirmation showed: the fees and who pays them, and the least
  // output, in raw units of the receive token, which the trial run must give.
  tarn_core::swap_order::Shown shown;
  std::uint8_t out_decimals = 0;
  // The order confirmed again with what it shows: signed as it is, not asked
  // afresh, so that what is signed is what was last shown.
  std::optional<tarn_core::jupiter::Order> confirmed;
};
// A fresh order that passed every check but the fees shown, with what it
// shows, for the confirmation before anything is signed.
struct Repriced {
  tarn_core::jupiter::Order order;
  tarn_core::swap_order::Shown shown;
};
// The chain saw the swap landed: its note, ended, which the page marks told
// when it tells the person (a window that has gone leaves it untold).
struct SwapLanded {
  std::string signature;
  tarn_core::outbound::Note note;
};
// The swap may have left and its outcome is not known: the sentence, and
// whether the page looks it up at once (not after a look-up that already
// waited as long as it may).
struct MayHaveGone {
  std::string text;
  bool look_up = true;
};
// A landing, an order to confirm again, or a swap that may have gone; an
// error is the sentence to show, and nothing of it can land any more.
using SwapOutcome = std::variant<SwapLanded, Repriced, MayHaveGone>;
tarn_core::Result<SwapOutcome> run_swap(const tarn_core::jupiter::Client& client, const SwapOrder& order,
                                        const tarn_core::rpc::Rpc& node, const tarn_core::bytes::Pubkey& taker_key,
                                        const tarn_core::tx::MessageSigner& sign,
                                        const tarn_core::outbound::Noter& noter,
                                        const tarn_core::outbound::Wait& wait = {});

// "Sign and swap" on the worker: the look-up before signing again (what
// holds the wallet settled first, then the record read for this swap's end),
// then, when it is clear, the swap. No run when the look-up held it.
struct Signed {
  Clearance before;
  std::optional<tarn_core::Result<SwapOutcome>> run;
};
Signed sign_swap(const tarn_core::jupiter::Client& client, const SwapOrder& order, const tarn_core::rpc::Rpc& node,
                 const tarn_core::bytes::Pubkey& taker_key, const tarn_core::tx::MessageSigner& sign,
                 const tarn_core::outbound::Noter& noter, const tarn_core::outbound::Wait& wait = {});

// The swap that may have gone, looked up until the chain settles it: landed
// (its id), or the sentence for the status line; its note as the record
// holds it now, which the page marks told when it tells the person.
struct LookedUp {
  std::optional<std::string> landed;
  tarn_core::outbound::Note note;
  std::string text;
  bool settled = false;  // false: not known yet, and Review looks again
};
LookedUp settle_swap(const tarn_core::rpc::Rpc& node, const tarn_core::outbound::Noter& noter, bool wallet_pays_fee,
                     const tarn_core::outbound::Wait& wait = {});

}  // namespace tarn_vault::pages::swap
