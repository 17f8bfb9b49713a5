#include "ui/pages/signer/request.hpp"

#include <charconv>
#include <cmath>

#include "core/model/text.hpp"
#include "core/store/paths.hpp"

namespace tarn_vault::pages::signer {

namespace txt = tarn_core::text;

namespace {

std::optional<std::string> read(const EnvSource& env, std::string_view name) {
  auto raw = env(std::string(name));
  if (raw && !txt::valid_utf8(*raw)) return std::nullopt;
  return raw;
}

bool set(const EnvSource& env, std::string_view name) { return !env_trim(name, env).empty(); }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional "+" and decimal digits that fit 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Sign, digits with an optional point, optional exponent; nothing else (no
// "inf", "nan" or hex, which from_chars would take).
bool decimal_shape(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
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

constexpr std::string_view kFlowLabels[kRequestKinds] = {"send",  "swap", "stake", "other", "other",
                                                        "other", "mint", "nonce", "other", "other"};
constexpr std::string_view kKindNames[kRequestKinds] = {"send", "swap", "stake", "burn", "reclaim",
                                                       "dapp", "mint", "nonce", "mass", "bot"};

}  // namespace

const EnvSource& process_env() {
  static const EnvSource source = [](const std::string& name) { return txt::env_raw(name.c_str()); };
  return source;
}

std::string env_trim(std::string_view name, const EnvSource& env) {
  auto raw = read(env, name);
  return raw ? txt::trim(*raw) : std::string();
}

bool env_flag(std::string_view name, const EnvSource& env) {
  auto raw = read(env, name);
  return raw && (*raw == "1" || *raw == "true" || *raw == "TRUE" || *raw == "yes");
}

std::uint32_t env_u32(std::uint32_t fallback, const EnvSource& env) {
  auto v = parse_u32(env_trim("TARN_COMPUTE_UNITS", env));
  return v && *v != 0 ? *v : fallback;
}

bool is_native_mint(std::string_view mint) {
  if (mint.empty() || mint == kWrappedSolMint) return true;
  std::string lower = txt::ascii_lower(mint);
  return lower == "sol" || lower == "native";
}

RequestKind kind(const EnvSource& env) {
  if (set(env, "TARN_WC_REQUEST")) return RequestKind::Dapp;
  if (set(env, "TARN_BOT_TASK")) return RequestKind::Bot;
  for (auto name : {"TARN_MINT_ACTION", "TARN_MINT_SYMBOL", "TARN_MINT_NAME", "TARN_MINT_MINT"}) {
    if (set(env, name)) return RequestKind::Mint;
  }
  if (set(env, "TARN_NONCE_ACTION")) return RequestKind::Nonce;
  auto count = parse_u32(env_trim("TARN_MASS_COUNT", env));
  if (set(env, "TARN_MASS") || set(env, "TARN_MASS_DESTS") || (count && *count >= 1)) return RequestKind::Mass;
  if (set(env, "TARN_SWAP_OUT") || set(env, "TARN_SWAP_IN")) return RequestKind::Swap;
  if (set(env, "TARN_STAKE_ACTION")) return RequestKind::Stake;
  if (set(env, "TARN_BURN_MINT")) return RequestKind::Burn;
  if (set(env, "TARN_RECLAIM_ACCOUNTS")) return RequestKind::Reclaim;
  return RequestKind::Send;
}

std::string mint_token_program(const EnvSource& env) {
  std::string value = env_trim("TARN_MINT_PROGRAM", env);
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
  if (!decimal_shape(s)) return 0;
  std::string_view digits = s;
  if (digits.front() == '+') digits.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v)) return 0;
  return v;
}

std::optional<double> env_sol_amount(RequestKind kind, const EnvSource& env) {
  switch (kind) {
    case RequestKind::Send:
      return is_native_mint(env_trim("TARN_SEND_MINT", env)) ? parse_amount(env_trim("TARN_SEND_AMOUNT", env)) : 0;
    case RequestKind::Swap:
      return is_native_mint(env_trim("TARN_SWAP_IN", env)) ? parse_amount(env_trim("TARN_SWAP_AMOUNT", env)) : 0;
    case RequestKind::Stake: return parse_amount(env_trim("TARN_STAKE_AMOUNT", env));
    case RequestKind::Reclaim: return parse_amount(env_trim("TARN_RECLAIM_SOL", env));
    case RequestKind::Mass:
    case RequestKind::Bot: return std::nullopt;
    case RequestKind::Burn:
    case RequestKind::Dapp:
    case RequestKind::Mint:
    case RequestKind::Nonce: return 0;
  }
  return 0;
}

double env_usd_amount(const EnvSource& env) {
  std::string tx = env_trim("TARN_TX_USD", env);
  return parse_amount(tx.empty() ? env_trim("TARN_SEND_USD", env) : tx);
}

std::optional<std::string> unsupported_run(RequestKind kind) {
  if (kind == RequestKind::Bot) return std::string(kBotRefusal);
  return std::nullopt;
}

std::optional<tarn_core::store::WalletRecord> active_record_in(const tarn_core::store::WalletStore& store,
                                                               const EnvSource& env) {
  std::string wanted = env_trim("TARN_ACTIVE_ID", env);
  if (wanted.empty()) wanted = store.active_id;
  if (wanted.empty()) return std::nullopt;
  for (const auto& record : store.wallets) {
    if (record.id == wanted || record.address == wanted) return record;
  }
  return std::nullopt;
}

std::optional<tarn_core::store::WalletRecord> reload_active_record(const EnvSource& env) {
  auto store = tarn_core::store::load_store(tarn_core::store::wallets_path());
  if (!store) return std::nullopt;
  return active_record_in(*store, env);
}

}  // namespace tarn_vault::pages::signer
