// Drives the Anchor IDL module for the Node tests.
//   anchor_idl_tool address <program id>...   one line each: the address, or "error: <text>"
//   anchor_idl_tool account                    stdin: account data as hex; stdout: JSON verdict
//   anchor_idl_tool decode                     stdin: {idl, program_id, data (hex), accounts, source}
//   anchor_idl_tool lookup                     stdin: {cache_dir, program_ids, accounts | rpc_url, remaining, budget_age}
//   anchor_idl_tool describe                   stdin: {cache_dir, wire (base64), rpc_url, remaining, budget_age}
// In "lookup", "accounts" maps an address to {owner, data (hex)} or null; an
// address not in the map fails like a broken connection. With "rpc_url" the
// accounts are read from that JSON-RPC node instead, as the signer reads them.
#include <nlohmann/json.hpp>

#include <iostream>
#include <iterator>
#include <string>

#include "core/inspect/anchor_idl.hpp"
#include "core/inspect/anchor_idl_decode.hpp"
#include "core/model/codec.hpp"
#include "core/model/jsonio.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"

namespace idl = tarn_core::anchor_idl;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::string read_stdin() {
  return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
}

int address(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    auto a = idl::idl_address(argv[i]);
    std::cout << (a ? *a : "error: " + a.error().text()) << "\n";
  }
  return 0;
}

int account() {
  std::string text = read_stdin();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  auto data = tarn_core::codec::hex_decode(text);
  if (!data) return 2;
  auto doc = idl::parse_idl_account(*data);
  ordered_json out;
  out["ok"] = doc.ok();
  if (doc) {
    out["idl"] = *doc;
    auto parsed = idl::parse_idl(*doc);
    out["instructions"] = parsed ? parsed->instructions.size() : 0;
  } else {
    out["error"] = doc.error().text();
  }
  std::cout << tarn_core::jsonio::compact(out) << "\n";
  return 0;
}

int decode() {
  auto in = tarn_core::jsonio::parse(read_stdin());
  if (!in) return 2;
  auto parsed = idl::parse_idl((*in)["idl"]);
  ordered_json out;
  if (!parsed) {
    out["error"] = parsed.error().text();
    std::cout << tarn_core::jsonio::compact(out) << "\n";
    return 0;
  }
  tarn_core::tx::Instruction ix;
  ix.program_id = *tarn_core::tx::PublicKey::parse((*in)["program_id"].get<std::string>());
  ix.data = *tarn_core::codec::hex_decode((*in)["data"].get<std::string>());
  for (const auto& k : (*in).value("accounts", json::array())) {
    ix.accounts.push_back({*tarn_core::tx::PublicKey::parse(k.get<std::string>())});
  }
  auto d = idl::decode_with(*parsed, ix, (*in).value("source", "on-chain"));
  out["matched"] = d.has_value();
  if (d) {
    out["program"] = d->program;
    out["instruction"] = d->instruction;
    out["args"] = d->args;
    nlohmann::json accounts = nlohmann::json::array();
    for (const auto& [name, key] : d->accounts) accounts.push_back(nlohmann::json::array({name, key.text()}));
    out["accounts"] = accounts;
    out["notes"] = d->notes;
    out["lines"] = d->lines(1);
  }
  std::cout << tarn_core::jsonio::compact(out) << "\n";
  return 0;
}

// The budget and registry of one review, as the request asks for them.
struct Review {
  idl::Registry reg;
  idl::FetchBudget budget;
  ordered_json fetched = ordered_json::array();
  tarn_core::rpc::AccountFetch get;
};

void set_up(Review& review, const json& in) {
  if (in.contains("cache_dir")) review.reg.cache_dir = in["cache_dir"].get<std::string>();
  // "budget_age" (seconds) makes the budget as if it had been made that long ago.
  auto made = std::chrono::steady_clock::now() - std::chrono::seconds(in.value("budget_age", 0));
  review.budget = idl::FetchBudget::confirm_default(made);
  if (in.contains("remaining")) review.budget.remaining = in["remaining"].get<std::uint32_t>();
  tarn_core::rpc::AccountFetch read;
  if (in.contains("rpc_url")) {
    // The signer's on-chain lookups run with a 6-second time-out per request.
    read = tarn_core::rpc::Rpc::with_endpoints(in["rpc_url"].get<std::string>(), {}, std::nullopt)
               .with_timeout(6)
               .account_fetch();
  } else {
    json accounts = in.value("accounts", json::object());
    read = [accounts](const tarn_core::tx::PublicKey& key) -> tarn_core::Result<std::optional<tarn_core::rpc::Account>> {
      auto it = accounts.find(key.text());
      if (it == accounts.end()) return tarn_core::Error::rpc("connection refused");
      if (it->is_null()) return std::optional<tarn_core::rpc::Account>{};
      tarn_core::rpc::Account a;
      a.owner = (*it)["owner"].get<std::string>();
      a.data = *tarn_core::codec::hex_decode((*it)["data"].get<std::string>());
      return std::optional<tarn_core::rpc::Account>{std::move(a)};
    };
  }
  review.get = [&review, read](const tarn_core::tx::PublicKey& addr) {
    review.fetched.push_back(addr.text());
    return read(addr);
  };
}

int lookup() {
  auto in = tarn_core::jsonio::parse(read_stdin());
  if (!in) return 2;
  Review review;
  set_up(review, *in);
  ordered_json results = ordered_json::array();
  for (const auto& id : (*in)["program_ids"]) {
    auto found = review.reg.lookup(id.get<std::string>(), review.budget, review.get);
    ordered_json r;
    r["program_id"] = id;
    if (found) {
      r["source"] = found->source;
      r["name"] = found->idl.display_name();
      r["instructions"] = found->idl.instructions.size();
    } else {
      r["source"] = nullptr;
    }
    results.push_back(r);
  }
  ordered_json out;
  out["results"] = results;
  out["fetched"] = review.fetched;
  std::cout << tarn_core::jsonio::compact(out) << "\n";
  return 0;
}

int describe() {
  auto in = tarn_core::jsonio::parse(read_stdin());
  if (!in) return 2;
  auto wire = tarn_core::tx::decode_b64((*in)["wire"].get<std::string>());
  if (!wire) return 2;
  Review review;
  set_up(review, *in);
  ordered_json out;
  out["lines"] = idl::describe_wire(*wire, review.reg, review.budget, review.get);
  out["fetched"] = review.fetched;
  out["remaining"] = review.budget.remaining;
  std::cout << tarn_core::jsonio::compact(out) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "address") return address(argc, argv);
  if (cmd == "account") return account();
  if (cmd == "decode") return decode();
  if (cmd == "lookup") return lookup();
  if (cmd == "describe") return describe();
  std::cerr << "usage: anchor_idl_tool address|account|decode|lookup|describe\n";
  return 2;
}
