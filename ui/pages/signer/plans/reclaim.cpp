#include "ui/pages/signer/plans/reclaim.hpp"

#include <algorithm>
#include <map>

#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/text.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/burn.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

std::size_t instruction_count(const ReclaimRow& row) {
  return 1 + (row.amount != 0 ? 1 : 0) + (row.withheld != 0 ? 1 : 0);
}

std::uint64_t amount_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_string()) return raw_amount(value.get<std::string>()).value_or(0);
  return 0;
}

// A key the row names: nothing when it names none (absent, null or empty),
// an error when what it names is no key.
tc::Result<std::optional<tc::tx::PublicKey>> named_key(const nlohmann::json& element, const char* name) {
  const auto found = element.find(name);
  if (found == element.end() || found->is_null()) return std::optional<tc::tx::PublicKey>();
  if (found->is_string() && found->get_ref<const std::string&>().empty()) return std::optional<tc::tx::PublicKey>();
  if (!found->is_string()) return tc::Error::invalid_address();
  auto key = tc::tx::PublicKey::parse(found->get_ref<const std::string&>());
  if (!key) return std::move(key).error();
  return std::optional<tc::tx::PublicKey>(*key);
}

constexpr tc::tx::PublicKey kWrappedSol = tc::tx::PublicKey::known(kWrappedSolMint);

}  // namespace

std::string skipped_accounts_text(const std::vector<SkippedAccount>& accounts) {
  std::string out;
  for (const auto& a : accounts) {
    if (!out.empty()) out += "; ";
    out += tc::format::shorten_address(a.account) + " (" + a.reason + ")";
  }
  return out;
}

tc::Result<std::vector<ReclaimRow>> reclaim_rows(std::string_view json_text) {
  auto doc = tc::jsonio::parse(json_text);
  std::vector<ReclaimRow> rows;
  std::map<tc::tx::PublicKey, std::size_t> listed;  // each account's row
  if (doc && doc->is_array()) {
    for (const auto& element : *doc) {
      if (!element.is_object()) continue;
      const auto account = element.find("account");
      if (account == element.end() || !account->is_string()) continue;
      auto key = tc::tx::PublicKey::parse(account->get_ref<const std::string&>());
      if (!key) continue;
      ReclaimRow row;
      row.account = *key;
      // A mint or program that is no key cannot be checked against the chain.
      const std::string short_name = tc::format::shorten_address(key->text());
      auto program = named_key(element, "program");
      if (!program) return tc::Error::message("Invalid program for token account " + short_name);
      row.program = program->value_or(tc::tx::ids::kTokenProgram);
      auto mint = named_key(element, "mint");
      if (!mint) return tc::Error::message("Invalid mint for token account " + short_name);
      row.mint = *mint;
      if (const auto amount = element.find("amount"); amount != element.end()) row.amount = amount_of(*amount);
      // An account listed again is closed once, as a mass list pays an
      // address once; listed again with other values, which one was meant
      // cannot be told.
      if (const auto earlier = listed.find(row.account); earlier != listed.end()) {
        if (rows[earlier->second] != row) {
          return tc::Error::message("Token account " + short_name +
                                    " is listed twice with different values. Nothing was signed.");
        }
        continue;
      }
      listed.emplace(row.account, rows.size());
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty()) return tc::Error::message("No accounts to close");
  return rows;
}

tc::Result<ReclaimPlan> plan_reclaim(const std::vector<ReclaimRow>& listed,
                                     const tc::rpc::AccountStates& accounts,
                                     std::string_view owner, const MintLookup& lookup) {
  if (accounts.size() != listed.size()) return tc::Error::message("The node did not answer for every account");
  ReclaimPlan plan;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ReclaimRow& row = listed[i];
    const auto& account = accounts[i];
    if (!account) {
      plan.skipped.push_back({row.account.text(), "already closed"});
      continue;
    }
    const auto token = tc::tx::read_token_account(account->owner, account->data);
    if (!token) {
      plan.skipped.push_back({row.account.text(), "not a token account"});
      continue;
    }
    if (token->frozen()) {
      plan.skipped.push_back({row.account.text(), "frozen"});
      continue;
    }
    const std::string short_name = tc::format::shorten_address(row.account.text());
    if (token->owner.text() != owner) {
      return tc::Error::message("Token account " + short_name + " is not this wallet's. Nothing was signed.");
    }
    ReclaimAccount out;
    out.account = row.account;
    auto program = tc::tx::PublicKey::parse(account->owner);
    if (!program) return std::move(program).error();
    out.program = *program;
    out.mint = token->mint;
    out.lamports = account->lamports;
    if (row.mint && *row.mint != out.mint) {
      return tc::Error::message("Token account " + short_name + " holds another mint than the request names. Nothing was signed.");
    }
    auto facts = lookup(out.mint.text());
    if (!facts) {
      return tc::Error::message("Could not read the mint of " + short_name + ": " + facts.error().text());
    }
    out.decimals = facts->decimals;
    out.symbol = facts->symbol;
    // Closing a wrapped-SOL account hands its SOL back; nothing is burned.
    if (out.mint != kWrappedSol) {
      out.burn = token->amount;
      out.withheld = tc::tx::token_account_withheld(account->data);
      if (out.burn > row.amount) {
        return tc::Error::message("Token account " + short_name + " holds " + reclaim_burn_text(out) +
                                  "; the request allows burning only " +
                                  tc::format::format_ui_amount(row.amount, out.decimals) +
                                  ". It is refused: nothing was signed.");
      }
    }
    plan.accounts.push_back(std::move(out));
  }
  if (plan.accounts.empty()) {
    std::vector<SkippedAccount> skipped = plan.skipped;
    return tc::Error::message("Those token accounts are gone or frozen: " + skipped_accounts_text(skipped) +
                              ". Nothing was sent.");
  }
  return plan;
}

tc::Result<ReclaimPlan> read_reclaim(const tc::rpc::Rpc& rpc, const std::vector<ReclaimRow>& listed,
                                     std::string_view owner) {
  std::vector<std::string> addresses;
  for (const auto& row : listed) addresses.push_back(row.account.text());
  auto accounts = rpc.get_multiple_accounts(addresses);
  if (!accounts) return std::move(accounts).error();
  std::map<std::string, tc::Result<tc::rpc::MintFacts>> mints;
  const MintLookup once = [&](const std::string& mint) -> tc::Result<tc::rpc::MintFacts> {
    auto found = mints.find(mint);
    if (found == mints.end()) found = mints.emplace(mint, tc::rpc::mint_facts(rpc, mint)).first;
    return found->second;
  };
  return plan_reclaim(listed, *accounts, owner, once);
}

std::optional<std::string> reclaim_changed(const ReclaimPlan& shown, const ReclaimPlan& now) {
  if (shown == now) return std::nullopt;
  for (const auto& before : shown.accounts) {
    const auto same = std::find_if(now.accounts.begin(), now.accounts.end(),
                                   [&](const ReclaimAccount& a) { return a.account == before.account; });
    const std::string name = tc::format::shorten_address(before.account.text());
    if (same == now.accounts.end()) return "Token account " + name + " can no longer be closed. Nothing was sent.";
    if (same->burn != before.burn) {
      return "Token account " + name + " now holds " + reclaim_burn_text(*same) + ", not the " +
             reclaim_burn_text(before) + " shown. Nothing was sent.";
    }
    if (*same != before) return "Token account " + name + " changed since it was shown. Nothing was sent.";
  }
  return "The accounts changed since they were shown. Nothing was sent.";
}

std::string reclaim_burn_text(const ReclaimAccount& account) {
  const std::string amount = tc::format::format_ui_amount(account.burn, account.decimals);
  return amount + " " +
         (account.symbol.empty() ? "of mint " + tc::format::shorten_address(account.mint.text()) : account.symbol);
}

std::string reclaim_ack_words(const ReclaimPlan& plan) {
  std::string burns;
  std::size_t n = 0;
  for (const auto& a : plan.accounts) {
    if (a.burn == 0) continue;
    burns += (n++ == 0 ? "" : ", ") + reclaim_burn_text(a);
  }
  if (burns.empty()) return {};
  return "I understand " + burns + " will be burned for good, for " + tc::format::format_sol(plan.lamports_back()) +
         " SOL back";
}

std::size_t reclaim_transactions(const std::vector<ReclaimRow>& rows) {
  // As many transactions as the listed rows fill, 12 instructions each.
  std::size_t transactions = 0;
  std::size_t count = 0;
  for (const auto& row : rows) {
    const std::size_t n = instruction_count(row);
    if (transactions == 0 || count + n > kReclaimChunkInstructions) {
      ++transactions;
      count = 0;
    }
    count += n;
  }
  return transactions;
}

std::uint64_t reclaim_fee_lamports(const std::vector<ReclaimRow>& rows, std::uint64_t price_micro,
                                   std::uint32_t units) {
  const unsigned __int128 priority = (static_cast<unsigned __int128>(price_micro) * units + 999'999) / 1'000'000;
  const std::size_t transactions = reclaim_transactions(rows);
  const unsigned __int128 total = (tc::fees::kLamportsPerSignature + priority) * transactions;
  return total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

}  // namespace tarn_vault::pages::signer
