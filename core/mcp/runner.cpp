// The read-tool runner, its argument readers, and the tools about the wallet
// itself, its accounts and tokens, and the address book.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "core/agents/tools.hpp"
#include "core/model/format.hpp"
#include "core/mcp/mcp.hpp"
#include "core/mcp/run.hpp"
#include "core/store/store.hpp"
#include "core/model/text.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::mcp {

using nlohmann::json;

namespace detail {
namespace {

// Makes no network request, but run_tool loads the wallet store before any handler, so an
// unreadable store fails this check too.
Result<json> ping(const ToolRun&) { return json{{"name", std::string(kServerName)}, {"ok", true}}; }

Result<json> address(const ToolRun& run) { return json{{"address", active_address(run.store)}}; }

Result<json> info(const ToolRun& run) {
  return json{{"address", active_address(run.store)},
              {"rpc", rpc::endpoint_host(run.rpc_url)},
              {"version", std::string(kServerVersion)}};
}

// For an agent the store has already been narrowed by run_tool, so other wallets do not appear
// here.
Result<json> list_wallets(const ToolRun& run) {
  json out = json::array();
  for (const store::WalletRecord& w : run.store.wallets) {
    const auto kind = w.key_kind();
    // A record whose kind cannot be read counts as unable to sign, and so does any kind not named
    // here. "key_type" still shows the stored value in both cases.
    const bool can_sign = kind && (*kind == wallet::WalletKeyType::Mnemonic ||
                                   *kind == wallet::WalletKeyType::PrivateKey ||
                                   *kind == wallet::WalletKeyType::Ledger || *kind == wallet::WalletKeyType::Trezor);
    out.push_back({{"address", w.address}, {"can_sign", can_sign}, {"id", w.id}, {"key_type", w.key_type},
                   {"name", w.name}});
  }
  return out;
}

// The address may be any well-formed one and need not belong to a wallet in the store; without one
// the active wallet is used.
Result<json> get_balance(const ToolRun& run) {
  auto addr = arg_addr(run.args, run.store);
  if (!addr) return std::move(addr).error();
  auto lamports = run.client.get_balance(*addr);
  if (!lamports) return std::move(lamports).error();
  return json{{"address", *addr}, {"lamports", *lamports}, {"sol", format::format_sol(*lamports)}};
}

Result<json> get_token_accounts(const ToolRun& run) {
  auto addr = arg_addr(run.args, run.store);
  if (!addr) return std::move(addr).error();
  auto tokens = run.client.get_tokens(*addr);
  if (!tokens) return std::move(tokens).error();
  json out = json::array();
  for (const rpc::TokenBalance& t : *tokens) {
    out.push_back({{"account", t.account}, {"amount_raw", t.amount_raw}, {"decimals", t.decimals},
                   {"mint", t.mint}, {"program", t.program}, {"ui_amount", t.ui_amount}});
  }
  return out;
}

Result<json> get_stake_accounts(const ToolRun& run) {
  auto addr = arg_addr(run.args, run.store);
  if (!addr) return std::move(addr).error();
  auto stakes = run.client.get_stake_accounts(*addr);
  if (!stakes) return std::move(stakes).error();
  json out = json::array();
  for (const rpc::StakeAccount& s : *stakes) {
    // "voter" is always present, and null when the stake account has none, so a reader need not
    // test for the member.
    out.push_back({{"address", s.address}, {"lamports", s.lamports}, {"state", s.state},
                   {"voter", s.voter ? json(*s.voter) : json(nullptr)}});
  }
  return out;
}

Result<json> inspect_account(const ToolRun& run) {
  // No fallback to the active wallet: the agent names the account.
  const std::string addr = arg_raw(run.args, "address");
  if (!format::looks_like_pubkey(addr)) return Error::invalid_address();
  auto account = run.client.get_account(addr);
  if (!account) return std::move(account).error();
  // Two layers are unwrapped: the outer one failed if the request did, the inner one is empty if
  // no account lives at the address. The second is a normal answer, not an error. "exists" appears
  // only in that answer; an account that was found is recognised by its other members.
  if (!*account) return json{{"address", addr}, {"exists", false}};
  const rpc::Account& a = **account;
  return json{{"address", addr}, {"data_len", a.data.size()}, {"lamports", a.lamports}, {"owner", a.owner}};
}

// Computes the address without asking the network, so the reply does not say whether the account
// exists. Owner falls back to the active wallet and program to tx::kTokenProgram, while mint has
// no default. The token program is one of the inputs of the derived address, so a mint owned by
// another token program needs that program passed in, or the result is a different address. The
// reply repeats the values used, defaults included.
Result<json> derive_ata(const ToolRun& run) {
  std::string owner = arg_raw(run.args, "owner");
  if (owner.empty()) owner = active_address(run.store);
  const std::string mint = arg_raw(run.args, "mint");
  std::string program = arg_raw(run.args, "program");
  if (program.empty()) program = std::string(tx::kTokenProgram);
  auto ata = tx::associated_token_address(owner, mint, program);
  if (!ata) return std::move(ata).error();
  return json{{"ata", *ata}, {"mint", mint}, {"owner", owner}, {"program", program}};
}

// Reads the contacts anew on each call and not from run.store, so the narrowing to an agent's
// wallet does not apply to them.
Result<json> get_contacts(const ToolRun&) {
  json out = json::array();
  for (const store::Contact& c : store::load_contacts(store::contacts_path())) {
    out.push_back({{"address", c.address}, {"last_sent", c.last_sent}, {"name", c.name},
                   {"sent_count", c.sent_count}, {"source", c.source}, {"trusted", c.trusted}});
  }
  return out;
}

// Finds the query anywhere in the name or the address, ignoring case: "PAY" finds "Payroll".
// Base58 addresses differ by case, so a match on one is a search hit and no proof that the
// addresses are equal.
Result<json> find_contact(const ToolRun& run) {
  const std::string query = text::lower_full(arg_s(run.args, "query"));
  json out = json::array();
  // An empty text is found in every string, so without this exit an absent query would return the
  // whole address book.
  if (query.empty()) return out;
  for (const store::Contact& c : store::load_contacts(store::contacts_path())) {
    const bool match = text::lower_full(c.name).find(query) != std::string::npos ||
                       text::lower_full(c.address).find(query) != std::string::npos;
    if (match) out.push_back({{"address", c.address}, {"name", c.name}, {"trusted", c.trusted}});
  }
  return out;
}

namespace names = agents::tool_name;

// The names must equal those of the tool table, since run_tool compares them exactly. A new row
// needs the size raised as well.
constexpr std::array<NamedHandler, 11> kWalletHandlers{{
    {names::kPing, ping},
    {names::kAddress, address},
    {names::kInfo, info},
    {names::kListWallets, list_wallets},
    {names::kGetBalance, get_balance},
    {names::kGetTokenAccounts, get_token_accounts},
    {names::kGetStakeAccounts, get_stake_accounts},
    {names::kInspectAccount, inspect_account},
    {names::kDeriveAta, derive_ata},
    {names::kGetContacts, get_contacts},
    {names::kFindContact, find_contact},
}};

}  // namespace

std::span<const NamedHandler> wallet_handlers() { return kWalletHandlers; }

std::optional<std::uint64_t> arg_u64(const json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string arg_raw(const json& args, std::string_view key) {
  if (!args.is_object()) return {};
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace detail

// The fallback to the first record cannot lead an agent to a foreign wallet: run_tool has removed
// all others, so if its own is gone the store is empty and so is the result.
std::string active_address(const store::WalletStore& store) {
  for (const store::WalletRecord& w : store.wallets) {
    if (w.id == store.active_id) return w.address;
  }
  return store.wallets.empty() ? std::string() : store.wallets.front().address;
}

std::string arg_s(const json& arguments, std::string_view key) {
  return text::trim(detail::arg_raw(arguments, key));
}

// An address that is not a string counts as absent and gives the active one. Since nothing is
// trimmed, a text with a space around the address is checked as it stands instead of falling back.
// With an empty store the active address is an empty text, not an error.
Result<std::string> arg_addr(const json& arguments, const store::WalletStore& store) {
  std::string given = detail::arg_raw(arguments, "address");
  if (given.empty()) return active_address(store);
  if (!format::looks_like_pubkey(given)) return Error::invalid_address();
  return given;
}

Result<json> run_tool(const agents::Agent* agent, std::string_view tool, const json& arguments,
                      const std::string& rpc_url) {
  // Loaded on every call, so a change to the wallets shows in the next call without a restart.
  auto loaded = store::load_store(store::user_data_dir() / "wallets.json");
  if (!loaded) return std::move(loaded).error();
  store::WalletStore wallets = std::move(*loaded);
  if (agent) {
    // An agent sees only the wallet it is bound to, even if that is gone.
    std::erase_if(wallets.wallets, [&](const store::WalletRecord& w) { return w.id != agent->wallet_id; });
    // Set even when no record is left, so that the active id does not go on naming a wallet that
    // was filtered out.
    wallets.active_id = agent->wallet_id;
  }
  const rpc::Rpc client = rpc::Rpc::with_endpoints(rpc_url, {}, std::nullopt);

  const auto def = detail::find_tool(tool);
  // Holds for every caller of this function, whichever way the call was dispatched. A name unknown
  // to the tool table passes here and ends at the last line.
  if (def && def->write) return Error::message("write tools only run as agent tasks");

  static const json kNoArguments = json::object();
  // The run holds references to this function's locals, so a handler must not keep it or anything
  // it refers to past its return.
  const detail::ToolRun run{tool, arguments.is_object() ? arguments : kNoArguments, wallets, client, rpc_url};
  // The first row with the name wins, in this order of the tables, so a name listed twice would
  // run the earlier handler.
  for (auto handlers : {detail::wallet_handlers(), detail::transaction_handlers(), detail::network_handlers()}) {
    for (const detail::NamedHandler& h : handlers) {
      if (h.name == tool) return h.run(run);
    }
  }
  // Reached when a read tool stands in the tool table but in no handler table; adding one takes a
  // row in both.
  return Error::message("unhandled tool " + std::string(tool));
}

}  // namespace tarn_core::mcp
