// The read tools about the network: blockhash, rent, epoch, validators,
// recent priority fees with the vault's presets, and swap quotes.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>

#include "core/agents/tools.hpp"
#include "core/model/format.hpp"
#include "core/net/jupiter.hpp"
#include "core/tx/fees.hpp"
#include "core/mcp/mcp.hpp"
#include "core/mcp/run.hpp"

namespace tarn_core::mcp {

using nlohmann::json;

json validator_json(const rpc::Validator& v) {
  return json{{"activated_stake", v.activated_stake},
              {"commission", v.commission},
              {"delinquent", v.delinquent},
              {"node", v.node_pubkey},
              {"vote", v.vote_pubkey}};
}

namespace detail {
namespace {

constexpr std::uint64_t kMaxRentSpace = 10 * 1024 * 1024;
constexpr std::uint64_t kDefaultValidators = 20;
constexpr std::uint64_t kMaxValidators = 200;

// Hash and height come from one request, so the two belong together.
Result<json> get_blockhash(const ToolRun& run) {
  auto latest = run.client.get_latest_blockhash_and_height();
  if (!latest) return std::move(latest).error();
  return json{{"blockhash", latest->first}, {"lastValidBlockHeight", latest->second}};
}

// A missing, negative or non-integer "space" counts as 0, and one above the limit is lowered to it
// instead of being refused. The reply carries the size really used: a request for 20000000 is
// answered for 10485760 and says so.
Result<json> get_rent_exempt(const ToolRun& run) {
  const std::uint64_t space = std::min(arg_u64(run.args, "space").value_or(0), kMaxRentSpace);
  auto lamports = run.client.get_min_rent(space);
  if (!lamports) return std::move(lamports).error();
  return json{{"lamports", *lamports}, {"sol", format::format_sol(*lamports)}, {"space", space}};
}

Result<json> get_network_stats(const ToolRun& run) {
  auto epoch = run.client.get_epoch_info();
  if (!epoch) return std::move(epoch).error();
  return json{{"epoch", epoch->epoch}, {"slot", epoch->absolute_slot}};
}

// The limit is held between 1 and 200: 0 becomes 1 and 500 becomes 200. A missing or negative one
// is not read as a number at all and becomes 20. The whole validator list is fetched in any case;
// the limit only shortens the reply, which keeps the order of the fetched list.
Result<json> get_validators(const ToolRun& run) {
  const std::uint64_t limit =
      std::clamp<std::uint64_t>(arg_u64(run.args, "limit").value_or(kDefaultValidators), 1, kMaxValidators);
  auto validators = run.client.get_vote_accounts();
  if (!validators) return std::move(validators).error();
  json out = json::array();
  for (const rpc::Validator& v : *validators) {
    if (out.size() >= limit) break;
    out.push_back(validator_json(v));
  }
  return out;
}

// Searches the full list for an exact vote address. An empty "vote" matches nothing, even a record
// whose own address is empty, and so ends as "validator not found".
Result<json> get_validator_info(const ToolRun& run) {
  const std::string vote = arg_s(run.args, "vote");
  auto validators = run.client.get_vote_accounts();
  if (!validators) return std::move(validators).error();
  for (const rpc::Validator& v : *validators) {
    if (!vote.empty() && v.vote_pubkey == vote) return validator_json(v);
  }
  return Error::message("validator not found");
}

Result<json> get_priority_fees(const ToolRun& run) {
  auto fees = run.client.recent_priority_fees();
  if (!fees) return std::move(fees).error();
  // at_percent picks by position, so the fees must be in rising order first.
  std::sort(fees->begin(), fees->end());
  const std::size_t n = fees->size();
  // Kept at 0 for an empty list, since n is unsigned and n - 1 would wrap around.
  const std::size_t last = n == 0 ? 0 : n - 1;
  // Takes the fee at a share of the last index, rounded down. With 10 samples the last index is 9,
  // so the median is item 4, p75 item 6 and p90 item 8, counted from 0. No samples give 0 for all
  // three, and "samples" tells that case from real zero fees.
  auto at_percent = [&](std::size_t percent) -> std::uint64_t {
    return n == 0 ? 0 : (*fees)[last * percent / 100];
  };
  json presets = json::array();
  // The signer sheet's named prices, and the fee above which it blocks signing.
  for (const tarn_core::fees::FeePreset& p : tarn_core::fees::kFeePresets) {
    presets.push_back({{"id", std::string(p.id)}, {"micro_lamports", p.micro_lamports}});
  }
  return json{{"median", at_percent(50)},
              {"p75", at_percent(75)},
              {"p90", at_percent(90)},
              {"presets", std::move(presets)},
              {"samples", n},
              {"vault_max_priority_fee_lamports", tarn_core::fees::kVaultMaxLamports}};
}

Result<json> get_swap_quote(const ToolRun& run) {
  std::string in = arg_s(run.args, "in_mint");
  if (in.empty()) in = std::string(jupiter::kWrappedSolMint);
  const std::string out = arg_s(run.args, "out_mint");
  // Must be a JSON integer in the mint's smallest unit: the text "1000" reads as no amount and is
  // refused below, as 0 is.
  const auto amount = arg_u64(run.args, "amount_raw");
  if (!amount || *amount == 0 || !format::looks_like_pubkey(out)) {
    return Error::message("need out_mint and amount_raw > 0");
  }
  // A service key only from the environment the host starts the server with:
  // the wallet's own key in the settings is not lent to agents.
  const jupiter::Client client = jupiter::Client::from_env_or("");
  auto order = client.order(in, out, *amount, std::nullopt, std::nullopt);
  if (!order) return std::move(order).error();
  // An order without an output amount is the service saying it found no
  // route, not a quote of nothing.
  if (order->out_amount.empty() || order->out_amount == "0") {
    // The service's own explanation goes to the caller when there is one; the fixed text only
    // fills in for an empty one.
    return Error::message(order->error.empty() ? "no route for this swap" : order->error);
  }
  return json{{"in_amount", order->in_amount},
              {"out_amount", order->out_amount},
              {"price_impact", order->price_impact ? json(*order->price_impact) : json(nullptr)},
              {"route", order->route_summary()},
              {"router", order->router}};
}

namespace names = agents::tool_name;

// Ties each tool name to its function for the search in run_tool. The size is part of the type: an
// eighth row does not compile until the 7 is raised, and a size larger than the rows leaves
// entries with an empty name and a null function.
constexpr std::array<NamedHandler, 7> kNetworkHandlers{{
    {names::kGetBlockhash, get_blockhash},
    {names::kGetRentExempt, get_rent_exempt},
    {names::kGetNetworkStats, get_network_stats},
    {names::kGetValidators, get_validators},
    {names::kGetValidatorInfo, get_validator_info},
    {names::kGetPriorityFees, get_priority_fees},
    {names::kGetSwapQuote, get_swap_quote},
}};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const NamedHandler> network_handlers() { return kNetworkHandlers; }

}  // namespace detail
}  // namespace tarn_core::mcp
