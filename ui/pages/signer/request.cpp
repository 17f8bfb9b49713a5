/*
 * Turns environment variables into one request that the rest of the signer reads. read_request
 * takes the flags and trimmed texts through the given source, and from them picks the sheet and
 * the request kind; the later functions work on that stored copy and do not go back to the
 * environment. The amount helpers give the SOL and dollar figures a request names, as doubles. The
 * last functions match the request to a wallet record, either in a store already loaded or in one
 * read afresh from disk.
 */
#include "ui/pages/signer/request.hpp"

#include <cassert>
#include <charconv>
#include <cmath>

#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/store/paths.hpp"

namespace tarn_vault::pages::signer {

namespace txt = tarn_core::text;

namespace {

std::optional<std::string> read(const EnvSource& env, std::string_view name) {
  auto raw = env(std::string(name));
  // Text that is not valid UTF-8 counts as unset, so env_trim gives an empty string for it and
  // env_flag gives false.
  if (raw && !txt::valid_utf8(*raw)) return std::nullopt;
  return raw;
}

// The value trimmed of Unicode white space; empty when unset.
std::string env_trim(std::string_view name, const EnvSource& env) {
  auto raw = read(env, name);
  return raw ? txt::trim(*raw) : std::string();
}

// Exactly "1", "true", "TRUE" or "yes", untrimmed.
bool env_flag(std::string_view name, const EnvSource& env) {
  auto raw = read(env, name);
  return raw && (*raw == "1" || *raw == "true" || *raw == "TRUE" || *raw == "yes");
}

// Texts are stored trimmed, so a variable holding only white space counts as not set here.
bool set(const SignerRequest& request, std::string_view name) { return !request.text(name).empty(); }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional "+" and decimal digits that fit 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  // std::from_chars takes no leading "+", so one is removed first. "+" alone or "++5" then fails
  // the digit test.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits alone can still be too large: "4294967296" is one past the 32-bit maximum and gives
  // nothing.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Sign, digits with an optional point, optional exponent; nothing else (no
// "inf", "nan" or hex, which from_chars would take).
bool decimal_shape(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." alone is
  // refused.
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// The order decides when several flags are set: reveal wins over create, and create over import.
Sheet choose_sheet(const SignerRequest& request) {
  if (request.flag(sv::kReveal)) return Sheet::Reveal;
  if (request.flag(sv::kCreate)) return Sheet::Create;
  if (request.flag(sv::kImport)) return Sheet::Import;
  return Sheet::Confirm;
}

// The first match wins, so the order of these tests is part of the rules: a request that sets both
// a nonce action and a swap token is a Nonce request. Send is what remains when nothing else
// matches, even if no send variable is set.
RequestKind choose_kind(const SignerRequest& request) {
  if (set(request, sv::kWcRequest)) return RequestKind::Dapp;
  if (set(request, sv::kBotTask)) return RequestKind::Bot;
  for (auto name : {sv::kMintAction, sv::kMintSymbol, sv::kMintName, sv::kMintMint}) {
    if (set(request, name)) return RequestKind::Mint;
  }
  if (set(request, sv::kNonceAction)) return RequestKind::Nonce;
  // A count of "0", or one that is no number, does not by itself make the request a mass send.
  auto count = parse_u32(request.text(sv::kMassCount));
  if (set(request, sv::kMass) || set(request, sv::kMassDests) || (count && *count >= 1)) return RequestKind::Mass;
  if (set(request, sv::kSwapOut) || set(request, sv::kSwapIn)) return RequestKind::Swap;
  if (set(request, sv::kStakeAction)) return RequestKind::Stake;
  if (set(request, sv::kBurnMint)) return RequestKind::Burn;
  if (set(request, sv::kReclaimAccounts)) return RequestKind::Reclaim;
  return RequestKind::Send;
}

// Both tables are indexed by the number of the RequestKind, so their entries must stay in the
// enum's order. Kinds without a flow label of their own share "other".
constexpr std::string_view kFlowLabels[kRequestKinds] = {"send",  "swap", "stake", "other", "other",
                                                        "other", "mint", "nonce", "other", "other"};
constexpr std::string_view kKindNames[kRequestKinds] = {"send", "swap", "stake", "burn", "reclaim",
                                                       "dapp", "mint", "nonce", "mass", "bot"};

}  // namespace

const EnvSource& process_env() {
  static const EnvSource source = [](const std::string& name) { return txt::env_raw(name.c_str()); };
  return source;
}

const std::string& SignerRequest::text(std::string_view name) const {
  // Static, so the reference returned for an unknown name stays valid after the call.
  static const std::string none;
  auto it = values.find(name);
  // A name missing from signer_vars::kRequestVariables is a programming error.
  assert(it != values.end());
  return it == values.end() ? none : it->second;
}

bool SignerRequest::flag(std::string_view name) const {
  auto it = flags.find(name);
  assert(it != flags.end());
  // Where assert is compiled out, an unknown name reads as a flag that is off.
  return it != flags.end() && it->second;
}

SignerRequest read_request(const EnvSource& env) {
  SignerRequest request;
  for (std::string_view name : sv::kModeFlags) request.flags.emplace(std::string(name), env_flag(name, env));
  for (std::string_view name : sv::kRequestVariables) request.values.emplace(std::string(name), env_trim(name, env));
  request.active_id = request.text(sv::kActiveId);
  request.agent_task = request.text(sv::kAgentTask);
  // The sheet and kind are chosen through flag() and text(), which assert that the name is
  // present, so both maps must be filled before this point.
  request.sheet = choose_sheet(request);
  request.kind = choose_kind(request);
  return request;
}

std::uint32_t compute_units(std::uint32_t fallback, const SignerRequest& request) {
  auto v = parse_u32(request.text(sv::kComputeUnits));
  return v && *v != 0 ? *v : fallback;
}

bool is_native_mint(std::string_view mint) {
  // Base58 is case-sensitive, so the mint address is compared exactly; only the names below ignore
  // case.
  if (mint.empty() || mint == kWrappedSolMint) return true;
  std::string lower = txt::ascii_lower(mint);
  return lower == "sol" || lower == "native";
}

std::string mint_token_program(const SignerRequest& request) {
  const std::string& value = request.text(sv::kMintProgram);
  std::string lower = txt::ascii_lower(value);
  if (lower == "spl" || lower == "token" || value == kSplTokenProgram) return std::string(kSplTokenProgram);
  return std::string(kToken2022Program);
}

std::string_view flow_label(RequestKind kind) { return kFlowLabels[static_cast<int>(kind)]; }

std::string_view kind_name(RequestKind kind) { return kKindNames[static_cast<int>(kind)]; }

double parse_amount(std::string_view text) {
  std::string s;
  for (char c : txt::trim(text)) {
    if (c != ',') s.push_back(c);
  }
  // Past this test the string holds at least one digit, so front() below is never called on an
  // empty string.
  if (!decimal_shape(s)) return 0;
  std::string_view digits = s;
  if (digits.front() == '+') digits.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // A well-formed number can still be out of range for a double: "1e999" gives 0.
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v)) return 0;
  return v;
}

// Zero and nothing differ: 0 says the request names no SOL amount, as when a token is sent, while
// nullopt says the amount cannot be known from the variables. An unset mint counts as SOL, so a
// send with amount "1,000.5" and no mint gives 1000.5.
std::optional<double> request_sol_amount(RequestKind kind, const SignerRequest& request) {
  auto v = [&](std::string_view name) -> const std::string& { return request.text(name); };
  switch (kind) {
    case RequestKind::Send: return is_native_mint(v(sv::kSendMint)) ? parse_amount(v(sv::kSendAmount)) : 0;
    case RequestKind::Swap: return is_native_mint(v(sv::kSwapIn)) ? parse_amount(v(sv::kSwapAmount)) : 0;
    case RequestKind::Stake: return parse_amount(v(sv::kStakeAmount));
    case RequestKind::Reclaim: return parse_amount(v(sv::kReclaimSol));
    case RequestKind::Mass:
    case RequestKind::Bot: return std::nullopt;
    case RequestKind::Burn:
    case RequestKind::Dapp:
    case RequestKind::Mint:
    case RequestKind::Nonce: return 0;
  }
  return 0;
}

double request_usd_amount(const SignerRequest& request) {
  const std::string& tx = request.text(sv::kTxUsd);
  // The choice rests on whether the first text is empty, not on whether it parses: a first text of
  // "abc" gives 0 even when the second holds a number.
  return parse_amount(tx.empty() ? request.text(sv::kSendUsd) : tx);
}

std::optional<std::string> unsupported_run(RequestKind kind) {
  if (kind == RequestKind::Mass) {
    return "Mass sends cannot be signed in this version: the amount must come from the recipient list, "
           "which is not read yet. Nothing was sent.";
  }
  if (kind == RequestKind::Bot) {
    return "Trading-bot runs cannot be signed in this version: the amount must come from the bot's task "
           "file, which is not read yet. Nothing was sent.";
  }
  return std::nullopt;
}

std::optional<tarn_core::store::WalletRecord> active_record_in(const tarn_core::store::WalletStore& store,
                                                               const SignerRequest& request) {
  std::string wanted = request.active_id;
  // The store's own active id is used only when the request names none. An id the request names
  // but the store lacks gives nothing, so no other wallet takes its place.
  if (wanted.empty()) wanted = store.active_id;
  if (wanted.empty()) return std::nullopt;
  for (const auto& record : store.wallets) {
    if (record.id == wanted || record.address == wanted) return record;
  }
  return std::nullopt;
}

std::string no_wallet_text(const SignerRequest& request) {
  if (request.active_id.empty()) return "No wallet in this vault";
  return "No wallet in this vault has the id or address \u201c" + tarn_core::decode::one_line(request.active_id, 64) +
         "\u201d. Nothing is signed.";
}

std::optional<tarn_core::store::WalletRecord> reload_active_record(const SignerRequest& request) {
  auto store = tarn_core::store::load_store(tarn_core::store::wallets_path());
  // An unreadable file and a store without a matching record both come back as nothing, so a
  // caller cannot tell them apart.
  if (!store) return std::nullopt;
  return active_record_in(*store, request);
}

}  // namespace tarn_vault::pages::signer
