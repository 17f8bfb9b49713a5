#pragma once
// What painting a snapshot writes into the shell's widgets, worked out
// without any widget so that every text and choice can be checked alone.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc_snapshot.hpp"
#include "ui/widgets/donut.hpp"
#include "ui/widgets/holdings_model.hpp"

namespace tarn_vault::paint {

inline constexpr std::size_t kMaxSlices = 8;
inline constexpr std::size_t kMaxLegendRows = 6;
inline constexpr std::size_t kMaxActivityRows = 20;

struct LegendRow {
  std::string markup;  // the coloured dot; empty on the closing note
  std::string text;    // "SOL  42%", or the note on coins without a price
};

struct ActivityRow {
  std::string signature;  // shortened
  std::string status;     // "confirmed · slot 12 · memo"
  std::string_view css_class;
};

struct DashboardView {
  double portfolio_usd = 0;
  std::string balance;
  std::string summary;
  std::string address_short;
  std::string address;
  std::string cluster_name;
  bool chip_teal = false;
  bool prices_known = false;  // a SOL price or a priced holding came back
  holdings::Styled change;
  holdings::Styled market;  // the "Market 24h" metric: the change, or "—"
  std::string notice;       // what could not be reached; empty when all answered
  std::string sol_metric;
  std::string tokens_metric;
  std::string info;
  std::vector<donut::Slice> slices;
  std::vector<LegendRow> legend;  // empty: the "Allocation appears" note
  std::vector<ActivityRow> activity;  // empty: the "No signatures yet" note
};

// A refresh that failed, as a person reads it: one sentence on the
// dashboard, one in the toast shown elsewhere and one in place of the lists'
// rows, and the network library's own words for "Details".
struct RefreshFailure {
  std::string headline;
  std::string toast;
  std::string list;
  std::string details;
  bool operator==(const RefreshFailure&) const = default;
};
RefreshFailure refresh_failure(const tarn_core::Error& error);

// The dashboard's notice for a refresh that failed: nothing of this wallet
// is known, or the figures on screen are from an earlier refresh.
std::string unreachable_notice(const RefreshFailure& failure, bool showing_earlier);

// "1 coin", "2 coins".
std::string coin_count(std::size_t n);

// "#rrggbb" of a palette colour.
std::string hex_colour(const donut::Rgb& colour);

// Everything the dashboard, legend, Activity list and receive address show
// for a snapshot on the given cluster ("Mainnet", "Devnet", "Testnet", "Custom").
DashboardView dashboard_view(const tarn_core::rpc::Snapshot& snapshot, std::string_view cluster);

}  // namespace tarn_vault::paint
