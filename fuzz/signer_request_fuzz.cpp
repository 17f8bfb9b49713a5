// The signer window reads its request from the environment and from the two
// files it may name (a mass send's recipient list, a dApp request): any
// bytes there must give a request whose every shown line is one line with no
// hidden character; a dApp request the reader refuses, or a batch with one
// blocked transaction, leaves the sheet's Sign off;
// the recipients paid are distinct 32-byte keys; the total the SOL cap
// tests is every recipient's amount together, refused by a cap below it; and
// a swap the reader lets through names two different tokens by key and an
// amount, whose SOL the cap counts; a mint studio request it lets through is
// shown on one line each and mints the supply it shows; and a request for one
// of the agent tasks below that sets a variable its hand-off never writes is
// refused as read, while one that sets none is not refused for the task; a
// dApp's answer file is kept only where it may be written, and a place that
// is refused refuses the request.
//
// Input: NUL-separated fields. The first is the recipient list file, the
// second the dApp request file; the rest are the values of kVariables in
// order (an empty field leaves a variable unset).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/check.hpp"
#include "core/inspect/anchor_idl_decode.hpp"
#include "core/inspect/policy.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/signer_vars.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/swap_plan.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/vault_rules.hpp"

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;

namespace {

constexpr std::string_view kMassFile = "/fuzz/mass.txt";
constexpr std::string_view kDappFile = "/fuzz/request.json";

constexpr std::string_view kVariables[] = {
    sv::kMass,         sv::kMassDests,     sv::kMassCount,       sv::kSendDest,    sv::kSendAmount,
    sv::kSendMint,     sv::kSendDecimals,  sv::kSendMemo,        sv::kSendNonce,   sv::kWcRequest,
    sv::kWcOrigin,     sv::kWcMethod,      sv::kStakeAction,     sv::kStakeAmount, sv::kStakeVote,
    sv::kUnstakeAccount, sv::kNonceAction, sv::kNonceAccount,    sv::kNonceAmount, sv::kBurnMint,
    sv::kBurnAmount,   sv::kBurnAccount,   sv::kReclaimAccounts, sv::kBotTask,     sv::kPriorityMicrolamports,
    sv::kComputeUnits, sv::kPriorityMode,  sv::kReveal,          sv::kSigner,      sv::kSwapIn,
    sv::kSwapOut,      sv::kSwapAmount,    sv::kSwapInDecimals,  sv::kSwapOutDecimals,
    // Appended, so the older seeds keep their meaning.
    sv::kAgentTask,    sv::kActiveId,      sv::kMintAction,      sv::kMintSymbol,  sv::kMintName,
    sv::kMintMint,     sv::kMintSupply,    sv::kMintDecimals,    sv::kMintProgram, sv::kMintSecret,
    sv::kMintUri,      sv::kMintDesc,      sv::kMintTags,        sv::kMintFrozen,  sv::kMintSoulbound,
    sv::kMintRevoke,   sv::kMintClose,     sv::kMintDelegate,    sv::kMintFeeAuth, sv::kMintFeeBps,
    sv::kMintFeeMax,   sv::kMintFeeWithdraw, sv::kMintInterest,  sv::kMintRevokeFreeze, sv::kMintRevokeMint,
    sv::kMintRevokeUpdate, sv::kMintWebsite,
    sv::kWcResult,
};

// The agent tasks this desk holds, by the id TARN_AGENT_TASK names.
struct FuzzTask {
  const char* id;
  const char* tool;
  const char* args;
};
constexpr FuzzTask kTasks[] = {
    {"tk_send", "wallet_send_sol", R"({"to":"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin","amount":"0.5"})"},
    {"tk_token", "wallet_send_token",
     R"({"to":"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin","mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","amount":"2"})"},
    {"tk_swap", "wallet_swap", R"({"in_mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","out_mint":"sol","amount":"3"})"},
    {"tk_stake", "wallet_stake_create", R"({"vote":"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin","amount":"1"})"},
    {"tk_nonce", "wallet_nonce_withdraw", R"({"nonce_account":"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin","amount":"1"})"},
    {"tk_mint", "wallet_token_create", R"({"symbol":"TRN","name":"Tarn","supply":"1000"})"},
};

std::optional<tc::agents::Task> fuzz_task(const std::string& id) {
  for (const auto& row : kTasks) {
    if (id != row.id) continue;
    tc::agents::Task task;
    task.id = row.id;
    task.tool = row.tool;
    task.args = nlohmann::json::parse(row.args);
    return task;
  }
  return std::nullopt;
}

void require_one_line(std::string_view text) {
  for (char32_t c : tc::anchor_idl::detail::code_points(text)) {
    if (c == U'\n' || tc::decode::hidden_char(c)) std::abort();
  }
}

std::vector<std::string> fields_of(std::string_view data) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t cut = data.find('\0', at);
    out.emplace_back(data.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (cut == std::string_view::npos) return out;
    at = cut + 1;
  }
}

void check_mass(const sg::SignerRequest& request) {
  auto plan = sg::mass_plan(request);
  if (!plan) {
    require_one_line(plan.error().text());
    return;
  }
  // Keys by type; each paid once.
  std::set<tc::tx::PublicKey> seen;
  for (const auto& key : plan->list.addresses) {
    if (!seen.insert(key).second) std::abort();
  }
  if (plan->list.addresses.empty() || plan->amount.zero()) std::abort();
  // A token's raw units wait for its mint's decimals unless the request names them.
  if (plan->raw_amount == 0 && (plan->native || request.send.decimals.value)) std::abort();
  require_one_line(plan->amount_text);
  require_one_line(sg::mass_total_text(*plan));
  require_one_line(sg::mass_unit(*plan));
  // The SOL the per-transaction cap tests, as the Sign step asks for it.
  auto cap = sg::cap_lamports(sg::RequestKind::Mass, request);
  if (!cap) {
    // Only a request the wallet refuses has no total, and the refusal is the Sign step's.
    const auto refused = sg::request_refusal(sg::RequestKind::Mass, request);
    if (!refused || cap.error().text() != *refused) std::abort();
    require_one_line(cap.error().text());
    return;
  }
  if (!plan->native) {
    if (*cap != 0) std::abort();
    return;
  }
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(plan->raw_amount, std::uint64_t{plan->list.addresses.size()}, &total)) std::abort();
  if (*cap != total) std::abort();
  // A cap of one lamport refuses every total past it.
  tc::store::WalletRecord record;
  record.max_sol_per_tx = 1e-9;
  const auto refused = tc::policy::check_max_lamports(record, *cap);
  if (refused.has_value() != (total > 1)) std::abort();
  if (refused) require_one_line(*refused);
}

void check_swap(const sg::SignerRequest& request) {
  const sg::SwapAsk& ask = request.swap;
  if (request.refusal) return require_one_line(*request.refusal);
  if (!ask.in || !ask.out || !ask.amount || ask.amount->zero()) std::abort();
  // The service is asked for two different keys.
  if (sg::traded_mint(*ask.in) == sg::traded_mint(*ask.out)) std::abort();
  auto lamports = sg::swap_sol_lamports(ask);
  if (!lamports || ask.sells_sol() != lamports->has_value()) std::abort();
  auto cap = sg::cap_lamports(sg::RequestKind::Swap, request);
  if (const auto refused = sg::request_refusal(sg::RequestKind::Swap, request)) {
    if (cap || cap.error().text() != *refused) std::abort();
    return require_one_line(*refused);
  }
  if (!cap || *cap != lamports->value_or(0)) std::abort();
}

void require_one_line(const sg::ReviewPaint& paint) {
  if (paint.block) require_one_line(*paint.block);
  for (const auto* lines : {&paint.risks, &paint.warnings, &paint.infos}) {
    for (const auto& line : *lines) require_one_line(line);
  }
}

// The sheet's decision on the request as read: what it shows, and whether
// Sign stays off. No network: every account the review asks for is missing.
sg::ReviewPaint sheet_paint(const sg::DappPlan& plan) {
  tc::store::WalletRecord record;
  record.address = "11111111111111111111111111111111";
  const tc::rpc::AccountFetch nothing = [](const tc::tx::PublicKey&) -> tc::Result<std::optional<tc::rpc::Account>> {
    return std::optional<tc::rpc::Account>();
  };
  sg::ReviewPaint paint;
  sg::add_dapp_review(paint, plan, record, nothing);
  return paint;
}

constexpr std::string_view kTaskRefusal = "Blocked by the vault agent policy: ";

bool refused_for_the_task(const sg::SignerRequest& request) {
  return request.refusal && request.refusal->starts_with(kTaskRefusal);
}

void check_dapp(const sg::SignerRequest& request) {
  if (!request.dapp) std::abort();  // the reader always plans a dApp request
  const sg::DappPlan& plan = *request.dapp;
  // A refusal is the sheet's line before the password, and nothing of it can be signed.
  if (plan.refusal != request.refusal && !refused_for_the_task(request)) std::abort();
  if (plan.refusal && (!plan.message.empty() || !plan.transactions.empty())) std::abort();
  if (!plan.refusal && plan.asks != sg::DappAsk::Message &&
      (plan.transactions.empty() || plan.transactions.size() > sg::kMaxRequestTransactions)) {
    std::abort();
  }
  // The answer file: kept only where its refusal lets it be written, and a
  // place it refuses refuses the request.
  const std::string& kept = request.dapp_names.result_path;
  if (!kept.empty() && sg::result_path_refusal(kept)) std::abort();
  const std::string& asked = request.text(sv::kWcResult);
  if (auto refused = sg::result_path_refusal(asked)) {
    require_one_line(*refused);
    if (!kept.empty() || !plan.refusal) std::abort();
  }
  const sg::ReviewPaint paint = sheet_paint(plan);
  require_one_line(paint);
  if (plan.refusal && paint.block != plan.refusal) std::abort();
  // Each transaction alone: one the sheet blocks blocks the batch it came in.
  if (plan.refusal || plan.asks != sg::DappAsk::Transactions) return;
  if (plan.transactions.size() < 2 || plan.transactions.size() > 4) return;
  for (const auto& transaction : plan.transactions) {
    sg::DappPlan alone = plan;
    alone.transactions = {transaction};
    if (sheet_paint(alone).block && !paint.block) std::abort();
  }
}

// A task's request is the hand-off's variables, with the task's values, and nothing else.
void check_agent_task(const sg::SignerRequest& request) {
  const auto task = fuzz_task(request.agent_task);
  if (!task) {
    if (refused_for_the_task(request)) std::abort();
    return;
  }
  bool same_values = true;
  for (const auto& [name, value] : tc::agents::env_expectations(task->tool, task->args)) {
    same_values = same_values && request.text(name) == value;
  }
  const auto written = tc::agents::handoff_variables(task->tool, task->args);
  const auto handed = [&written](std::string_view name) {
    return name == sv::kSigner || std::find(written.begin(), written.end(), name) != written.end();
  };
  std::optional<std::string> foreign;
  for (std::string_view name : sv::kRequestVariables) {
    if (handed(name) || sg::task_check_text(request, name).empty()) continue;
    foreign = std::string(name);
    break;
  }
  // Any other TARN_ name set counts, whatever its value; the first in name order.
  if (!foreign) {
    for (const std::string& name : request.set_names) {
      const bool request_variable = std::find(std::begin(sv::kRequestVariables), std::end(sv::kRequestVariables),
                                              name) != std::end(sv::kRequestVariables);
      if (handed(name) || request_variable || !name.starts_with("TARN_")) continue;
      if (!foreign || name < *foreign) foreign = name;
    }
  }
  if (foreign || !same_values) {
    // Other words for the same stake action read alike; nothing else does.
    const bool synonyms = task->tool == std::string("wallet_stake_create");
    if ((foreign || !synonyms) && !refused_for_the_task(request)) std::abort();
    if (foreign && same_values &&
        request.refusal != std::string(kTaskRefusal) + "the request sets " + *foreign +
                               ", which the agent task never had") {
      std::abort();
    }
  } else if (refused_for_the_task(request)) {
    std::abort();
  }
  if (request.sheet == sg::Sheet::Confirm && refused_for_the_task(request) &&
      sg::unsupported_run(request) != request.refusal) {
    std::abort();
  }
}

// What the sheet shows of a mint studio request is one line each, and a new
// mint's supply is the one it shows, in the decimals it shows.
void check_mint(const sg::SignerRequest& request) {
  if (!request.mint) std::abort();  // the reader always plans a mint request
  if (!*request.mint) return require_one_line(request.mint->error().text());
  const sg::MintPlan& plan = **request.mint;
  for (const auto& line : sg::mint_lines(plan, "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin")) {
    require_one_line(line.caption);
    require_one_line(line.title);
    require_one_line(line.value);
  }
  require_one_line(sg::mint_ack_words(plan, "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin"));
  if (plan.action != sg::MintAction::Create) return;
  const auto raw = plan.supply.in_decimals(plan.decimals);
  if (!raw || *raw != plan.supply_raw) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = fields_of(std::string_view(reinterpret_cast<const char*>(data), size));
  std::map<std::string, std::string> env;
  for (std::size_t i = 0; i < std::size(kVariables) && i + 2 < fields.size(); ++i) {
    if (!fields[i + 2].empty()) env[std::string(kVariables[i])] = fields[i + 2];
  }
  const std::string mass_file = fields[0];
  const std::string dapp_file = fields.size() > 1 ? fields[1] : std::string();
  const sg::EnvSource env_source{[&env](const std::string& name) -> std::optional<std::string> {
                                    auto it = env.find(name);
                                    if (it == env.end()) return std::nullopt;
                                    return it->second;
                                  },
                                  [&env] {
                                    std::vector<std::string> names;
                                    for (const auto& [name, value] : env) names.push_back(name);
                                    return names;
                                  }};
  const sg::FileSource files = [&](const std::string& path, std::size_t max_bytes) -> tc::Result<std::string> {
    const std::string* bytes = path == kMassFile ? &mass_file : path == kDappFile ? &dapp_file : nullptr;
    if (bytes == nullptr) return tc::Error::message("it does not exist");
    if (bytes->size() > max_bytes) return tc::Error::message("it is too large");
    return *bytes;
  };

  const sg::TaskSource tasks = [](const std::string& id) { return fuzz_task(id); };
  const sg::SignerRequest request = sg::read_request(env_source, files, tasks);
  require_one_line(sg::sheet_header(request));
  require_one_line(sg::window_title(request));
  if (auto refusal = sg::unsupported_run(request)) require_one_line(*refusal);
  if (request.kind == sg::RequestKind::Mass) check_mass(request);
  if (request.kind == sg::RequestKind::Swap) check_swap(request);
  if (request.kind == sg::RequestKind::Dapp) check_dapp(request);
  if (request.kind == sg::RequestKind::Mint) check_mint(request);
  check_agent_task(request);
  return 0;
}
