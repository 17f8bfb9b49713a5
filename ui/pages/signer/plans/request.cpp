#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"
#include "ui/pages/signer/plans/swap_plan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/agents/check.hpp"
#include "core/model/codec.hpp"
#include "core/model/digits.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/read_fd.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/store/named_file.hpp"
#include "core/store/paths.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"

namespace tarn_vault::pages::signer {

namespace txt = tarn_core::text;

namespace {

// A recipient list is addresses and separators; a larger file is not one.
constexpr std::size_t kMaxMassListBytes = 1u << 20;
// A dApp request is a few transactions; anything near this size is not one.
constexpr std::size_t kMaxWcRequestBytes = 4u << 20;
constexpr std::size_t kMaxNesting = 64;
// The sheet shows a message whole before it is signed; one longer than a
// screenful of pages cannot be read there, so it is not signed.
constexpr std::size_t kMaxMessageBytes = 8192;
// Long enough for a path and the reason it could not be read.
constexpr std::size_t kShownRefusalChars = 400;

// Why a named file could not be read when there is none at its name.
constexpr std::string_view kNoSuchFile = "it does not exist";

// A path as a line of the sheet.
std::string shown_path(std::string_view path) { return tarn_core::decode::one_line(path, 120); }

tarn_core::Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // Non-blocking: a pipe named here must not hold the window before it shows.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return tarn_core::Error::message(std::string(kNoSuchFile));
    return tarn_core::Error::message(std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    return tarn_core::Error::message(dir ? "it is a folder, not a file" : "it is not a regular file");
  }
  auto text = tarn_core::read_fd::read_all(fd, max_bytes,
                                           tarn_core::Error::message("it is larger than " +
                                                                     std::to_string(max_bytes >> 10) + " KiB"));
  ::close(fd);
  return text;
}

// Refuses text nested deeper than kMaxNesting before the parser sees it.
bool nesting_within_bound(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::string json_string(const nlohmann::json& request, const char* key) {
  const auto* v = tarn_core::jsonio::member(request, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

tarn_core::Result<nlohmann::json> parse_wc_request(std::string_view text) {
  if (!nesting_within_bound(text)) return tarn_core::Error::message("WalletConnect request is nested too deeply");
  // A key given twice could be read one way on the sheet and another by a
  // different reader at the dApp's end: such a request is not read at all.
  auto parsed = tarn_core::jsonio::parse(text, tarn_core::jsonio::Duplicates::Refuse);
  if (!parsed) return tarn_core::Error::message(parsed.error().text());
  return std::move(*parsed);
}

// The bytes a message request asks to sign.
tarn_core::Result<tarn_core::bytes::Bytes> message_bytes(const nlohmann::json& request) {
  std::string b64 = json_string(request, "message_b64");
  if (!b64.empty()) return tarn_core::tx::decode_b64(b64);
  std::string message = json_string(request, "message");
  std::string encoding = json_string(request, "encoding");
  if (encoding == "base58") {
    auto decoded = tarn_core::codec::base58_decode(txt::trim(message));
    if (!decoded || decoded->empty()) return tarn_core::Error::message("message is not base58");
    return std::move(*decoded);
  }
  if (!encoding.empty() && encoding != "utf8" && encoding != "utf-8") {
    return tarn_core::Error::message("unknown message encoding \"" + tarn_core::decode::one_line(encoding, 32) + "\"");
  }
  return tarn_core::bytes::Bytes(message.begin(), message.end());
}

struct KindTexts {
  std::string_view header;
  std::string_view title;
};

// Each per-kind table holds exactly one row per kind, in RequestKind's
// order: a row short would give a kind an empty text.
constexpr KindTexts kKindTexts[] = {
    {"CONFIRM SEND", "Confirm send"},       {"CONFIRM SWAP", "Confirm swap"},
    {"CONFIRM STAKE", "Confirm stake"},     {"CONFIRM BURN", "Confirm burn"},
    {"CONFIRM RECLAIM", "Confirm reclaim"}, {"CONFIRM DAPP", "Confirm dApp"},
    {"CONFIRM TOKEN", "Confirm token"},     {"CONFIRM NONCE", "Confirm nonce"},
    {"CONFIRM MASS SEND", "Confirm mass send"}, {"TRADING BOT", "Trading bot"}};
static_assert(std::size(kKindTexts) == std::size_t{kRequestKinds});
// A dApp request that is broadcast is named a send, whatever its method.
constexpr KindTexts kDappSendTexts = {"CONFIRM DAPP SEND", "Confirm dApp send"};
constexpr KindTexts kSheetTexts[] = {
    {"VIEW KEYS", "View keys"}, {"CREATE WALLET", "Create wallet"}, {"IMPORT WALLET", "Import wallet"}};

const KindTexts& kind_texts(const SignerRequest& request) {
  switch (request.sheet) {
    case Sheet::Reveal: return kSheetTexts[0];
    case Sheet::Create: return kSheetTexts[1];
    case Sheet::Import: return kSheetTexts[2];
    case Sheet::Confirm: break;
  }
  if (request.kind == RequestKind::Dapp && request.dapp && request.dapp->send) return kDappSendTexts;
  return kKindTexts[static_cast<int>(request.kind)];
}

bool set(const SignerRequest& request, std::string_view name) { return !request.text(name).empty(); }

// TARN_MASS_COUNT: the launcher's word for how many wallets it lists.
std::optional<std::uint32_t> mass_count(const SignerRequest& request) {
  return txt::plus_digits<std::uint32_t>(request.text(sv::kMassCount));
}

Sheet choose_sheet(const SignerRequest& request) {
  if (request.flag(sv::kReveal)) return Sheet::Reveal;
  if (request.flag(sv::kCreate)) return Sheet::Create;
  if (request.flag(sv::kImport)) return Sheet::Import;
  return Sheet::Confirm;
}

RequestKind choose_kind(const SignerRequest& request) {
  if (set(request, sv::kWcRequest)) return RequestKind::Dapp;
  if (set(request, sv::kBotTask)) return RequestKind::Bot;
  for (auto name : {sv::kMintAction, sv::kMintSymbol, sv::kMintName, sv::kMintMint}) {
    if (set(request, name)) return RequestKind::Mint;
  }
  if (set(request, sv::kNonceAction)) return RequestKind::Nonce;
  auto count = mass_count(request);
  if (set(request, sv::kMass) || set(request, sv::kMassDests) || (count && *count >= 1)) return RequestKind::Mass;
  if (set(request, sv::kSwapOut) || set(request, sv::kSwapIn)) return RequestKind::Swap;
  if (set(request, sv::kStakeAction)) return RequestKind::Stake;
  if (set(request, sv::kBurnMint)) return RequestKind::Burn;
  if (set(request, sv::kReclaimAccounts)) return RequestKind::Reclaim;
  return RequestKind::Send;
}

// The first value of the request's own kind that cannot be signed as it
// stands. The texts are those the review and the run give for the same value.
std::optional<std::string> kind_refusal(const SignerRequest& request) {
  const auto nonce_refusal = [&request]() -> std::optional<std::string> {
    if (!request.fee.durable_nonce) return request.fee.durable_nonce.refusal;
    return std::nullopt;
  };
  switch (request.kind) {
    case RequestKind::Send: {
      const SendValues& send = request.send;
      if (!send.destination) return send.destination.refusal;
      if (!send.asset) return send.asset.refusal;
      if (!send.amount) return "Invalid amount (" + send.amount.refusal + ")";
      if (send.amount->zero()) return std::string("Invalid amount");
      if (send.asset->native) {
        // SOL's decimals are known before the chain: the amount is checked whole here.
        const MintLookup none = [](const std::string&) -> tarn_core::Result<tarn_core::rpc::MintFacts> {
          return tarn_core::Error::message("not SOL");
        };
        auto asset = plan_asset(*send.asset, send.decimals, none);
        if (!asset) return asset.error().text();
        auto amount = plan_amount(*send.amount, asset->decimals, "Invalid amount");
        if (!amount) return amount.error().text();
      }
      return nonce_refusal();
    }
    case RequestKind::Mass:
      if (!request.mass) return request.mass.refusal;
      return nonce_refusal();
    case RequestKind::Stake:
      if (!request.stake) return request.stake.refusal;
      if (request.stake->action == StakeAction::CreateAndDelegate) {
        if (!request.stake->vote_account) return std::string("Invalid vote account");
        return std::nullopt;
      }
      return nonce_refusal();
    case RequestKind::Nonce:
      if (!request.nonce) return request.nonce.refusal;
      if (request.nonce->action == NonceAction::Create) return std::nullopt;
      if (!request.nonce->account) return std::string("Need a nonce account");
      return nonce_refusal();
    case RequestKind::Burn:
      if (!request.burn) return request.burn.refusal;
      return nonce_refusal();
    case RequestKind::Reclaim:
      if (!request.reclaim) return request.reclaim.refusal;
      return nonce_refusal();
    case RequestKind::Bot: return std::string(kBotRefusal);
    case RequestKind::Mint:
      if (request.mint && !*request.mint) return request.mint->error().text();
      return std::nullopt;
    case RequestKind::Dapp:
      if (!request.dapp) return std::string("Missing WalletConnect request");
      return request.dapp->refusal;
    case RequestKind::Swap: return swap_ask_refusal(request.swap);
  }
  return std::nullopt;
}

// Refused as read, before the password: a request that changes what its
// agent task fixed, or sets what it never had, is another request than the
// one the task approved.
std::optional<std::string> agent_task_refusal(const SignerRequest& request, const TaskSource& tasks) {
  if (request.agent_task.empty()) return std::nullopt;
  // A task that is not there is refused with its reason at the review and at Sign.
  const auto task = tasks(request.agent_task);
  if (!task) return std::nullopt;
  const auto differs = tarn_core::agents::request_differs(
      *task, request.set_names, [&request](std::string_view name) { return task_check_text(request, name); });
  if (!differs) return std::nullopt;
  return "Blocked by the vault agent policy: " + *differs;
}

constexpr std::string_view kFlowLabels[] = {"send",  "swap", "stake", "other", "other",
                                           "other", "mint", "nonce", "other", "other"};
static_assert(std::size(kFlowLabels) == std::size_t{kRequestKinds});
constexpr std::string_view kKindNames[] = {"send", "swap", "stake", "burn", "reclaim",
                                          "dapp", "mint", "nonce", "mass", "bot"};
static_assert(std::size(kKindNames) == std::size_t{kRequestKinds});

}  // namespace

const FileSource& process_files() {
  static const FileSource source = read_regular_file;
  return source;
}

const TaskSource& process_tasks() {
  static const TaskSource source = [](const std::string& id) -> std::optional<tarn_core::agents::Task> {
    for (auto& task : tarn_core::agents::load_tasks().tasks) {
      if (task.id == id) return std::move(task);
    }
    return std::nullopt;
  };
  return source;
}

const std::string& SignerRequest::text(std::string_view name) const {
  static const std::string none;
  auto it = values.find(name);
  // A name missing from signer_vars::kRequestVariables is a programming error.
  assert(it != values.end());
  return it == values.end() ? none : it->second;
}

bool SignerRequest::flag(std::string_view name) const {
  auto it = flags.find(name);
  assert(it != flags.end());
  return it != flags.end() && it->second;
}

tarn_core::bytes::SecretBytes read_mint_secret(const EnvSource& env) {
  const auto raw = env.take(sv::kMintSecret);
  if (!raw || !txt::valid_utf8(raw->view())) return {};
  return tarn_core::bytes::SecretBytes(txt::trim_view(raw->view()));
}

std::string task_check_text(const SignerRequest& request, std::string_view name) {
  if (name == sv::kMintSecret) return request.mint_secret ? std::string("set") : std::string();
  return request.text(name);
}

SignerRequest read_request(const EnvSource& env, const FileSource& files, const TaskSource& tasks) {
  SignerRequest request;
  for (std::string_view name : sv::kModeFlags) request.flags.emplace(std::string(name), request_flag(name, env));
  for (std::string_view name : sv::kRequestVariables) {
    if (name == sv::kMintSecret) continue;
    request.values.emplace(std::string(name), request_value(name, env));
  }
  if (auto secret = read_mint_secret(env); !secret.empty()) {
    request.mint_secret = std::make_shared<const tarn_core::bytes::SecretBytes>(std::move(secret));
  }
  request.set_names = env.names();
  request.active_id = request.text(sv::kActiveId);
  request.agent_task = request.text(sv::kAgentTask);
  request.sheet = choose_sheet(request);
  request.kind = choose_kind(request);
  if (request.kind == RequestKind::Mass) {
    auto list = read_mass_list(request.text(sv::kMassDests), files);
    if (list) {
      request.mass_list = std::move(*list);
    } else {
      request.mass_list_error = list.error().text();
    }
  }
  request.dapp_names = parse_dapp_names(request.values);
  if (request.kind == RequestKind::Dapp) {
    const std::string& path = request.text(sv::kWcRequest);
    DappPlan plan = dapp_plan(path, files(path, kMaxWcRequestBytes));
    if (auto refused = result_path_refusal(request.dapp_names.result_path)) {
      if (!plan.refusal) {
        plan.refusal = std::move(refused);
        plan.message.clear();
        plan.transactions.clear();
      }
      request.dapp_names.result_path.clear();
    }
    request.dapp = std::make_shared<const DappPlan>(std::move(plan));
  }
  request.send = parse_send_values(request.values);
  request.swap = parse_swap_values(request.values);
  request.fee = parse_fee_values(request.values);
  request.stake = parse_stake_values(request.values);
  request.nonce = parse_nonce_values(request.values);
  request.burn = parse_burn_values(request.values);
  request.reclaim = parse_reclaim_values(request.values);
  if (request.kind == RequestKind::Mass) {
    auto mass = read_mass_plan(request.send, request.mass_list, request.mass_list_error, mass_count(request));
    request.mass = mass ? Parsed<MassPlan>::of(std::move(*mass)) : Parsed<MassPlan>::refused(mass.error().text());
  } else {
    request.mass = Parsed<MassPlan>::refused("No valid addresses");
  }
  if (request.kind == RequestKind::Mint) {
    request.mint = std::make_shared<const tarn_core::Result<MintPlan>>(parse_mint_plan(request));
  }
  request.refusal = kind_refusal(request);
  if (auto refused = agent_task_refusal(request, tasks)) request.refusal = std::move(refused);
  return request;
}

std::string_view sheet_header(const SignerRequest& request) { return kind_texts(request).header; }

std::string_view sheet_header(RequestKind kind, bool dapp_send) {
  if (kind == RequestKind::Dapp && dapp_send) return kDappSendTexts.header;
  return kKindTexts[static_cast<int>(kind)].header;
}

std::string_view window_title(const SignerRequest& request) { return kind_texts(request).title; }

tarn_core::Result<std::string> read_mass_list(std::string_view dests, const FileSource& files) {
  const bool is_file = dests.find('/') != std::string_view::npos || dests.ends_with(".txt");
  if (!is_file) return std::string(dests);
  const std::string path(dests);
  auto text = files(path, kMaxMassListBytes);
  if (!text) {
    return tarn_core::Error::message("Could not read the recipient list " + shown_path(path) + ": " +
                                     text.error().text());
  }
  if (!txt::valid_utf8(*text)) {
    return tarn_core::Error::message("The recipient list " + shown_path(path) + " is not UTF-8 text");
  }
  return std::move(*text);
}

DappPlan dapp_plan(std::string path, const tarn_core::Result<std::string>& text) {
  DappPlan plan;
  plan.path = std::move(path);
  auto refused = [&plan](const std::string& why) {
    plan.refusal = tarn_core::decode::one_line(why, kShownRefusalChars);
    plan.message.clear();
    plan.transactions.clear();
    return std::move(plan);
  };
  if (plan.path.empty()) return refused("Missing WalletConnect request");
  if (!text && text.error().text() == kNoSuchFile) {
    return refused("WalletConnect request not found: " + shown_path(plan.path));
  }
  if (!text) {
    return refused("Could not read the WalletConnect request " + shown_path(plan.path) + ": " + text.error().text());
  }
  auto parsed = parse_wc_request(*text);
  // The parser may quote the bytes it stopped at: the refusal shows them on one line.
  if (!parsed) return refused(parsed.error().text());
  const nlohmann::json& request = *parsed;
  plan.method = json_string(request, "method");
  plan.id = json_string(request, "id");
  if (const auto* origin = tarn_core::jsonio::member(request, "origin"); origin && origin->is_string()) {
    plan.origin = origin->get<std::string>();
  }
  plan.label = json_string(request, "label");
  plan.url = json_string(request, "url");
  if (const auto* summary = tarn_core::jsonio::member(request, "summary"); summary && summary->is_object()) {
    if (const auto* lines = tarn_core::jsonio::member(*summary, "lines"); lines && lines->is_array()) {
      for (const auto& line : *lines) {
        if (!line.is_string() || line.get_ref<const std::string&>().empty()) continue;
        plan.summary.push_back(line.get<std::string>());
      }
    }
  }
  const auto* send = tarn_core::jsonio::member(request, "send");
  plan.send = (send && send->is_boolean() && send->get<bool>()) || plan.method == "solana_signAndSendTransaction";
  if (plan.method == "solana_signMessage") {
    plan.asks = DappAsk::Message;
    auto bytes = message_bytes(request);
    if (!bytes) return refused("Unreadable message: " + bytes.error().text());
    if (bytes->size() > kMaxMessageBytes) {
      return refused("This message is " + std::to_string(bytes->size()) +
                     " bytes long, too long to show whole here; the vault signs only what it shows");
    }
    plan.message = std::move(*bytes);
    return plan;
  }
  if (plan.method == "solana_signAllTransactions") {
    plan.asks = DappAsk::Transactions;
    const auto* list = tarn_core::jsonio::member(request, "transactions");
    if (!list || !list->is_array() || list->empty()) return refused("dApp sent no transactions");
    // Refused before any of them is decoded.
    if (list->size() > kMaxRequestTransactions) {
      return refused("dApp sent " + std::to_string(list->size()) + " transactions in one request; the vault " +
                     "signs at most " + std::to_string(kMaxRequestTransactions) + " at a time");
    }
    for (const auto& item : *list) {
      if (!item.is_string()) return refused("Unreadable transaction in batch: not a string");
      auto wire = tarn_core::tx::decode_b64(item.get_ref<const std::string&>());
      if (!wire) return refused("Unreadable transaction in batch: " + wire.error().text());
      plan.transactions.push_back(std::move(*wire));
    }
    return plan;
  }
  plan.asks = DappAsk::Transaction;
  auto wire = tarn_core::tx::decode_b64(json_string(request, "transaction"));
  if (!wire || wire->empty()) return refused("dApp did not send a readable transaction");
  plan.transactions.push_back(std::move(*wire));
  return plan;
}

std::optional<std::string> result_path_refusal(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return tarn_core::store::named_file_refusal(tarn_core::store::kDappAnswer, path);
}

std::optional<std::uint8_t> decimals_text(std::string_view text) {
  return txt::plus_digits<std::uint8_t>(text);
}

std::uint32_t compute_units(std::uint32_t fallback, const SignerRequest& request) {
  return request.fee.units.value_or(fallback);
}

std::string mint_token_program(const SignerRequest& request) {
  const std::string& value = request.text(sv::kMintProgram);
  std::string lower = txt::ascii_lower(value);
  if (lower == "spl" || lower == "token" || value == kSplTokenProgram) return std::string(kSplTokenProgram);
  return std::string(kToken2022Program);
}

std::string_view flow_label(RequestKind kind) { return kFlowLabels[static_cast<int>(kind)]; }

std::string_view kind_name(RequestKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<std::string> unsupported_run(RequestKind kind) {
  if (kind == RequestKind::Bot) return std::string(kBotRefusal);
  return std::nullopt;
}

std::optional<std::string> unsupported_run(const SignerRequest& request) {
  if (request.sheet != Sheet::Confirm) return std::nullopt;
  return request.refusal;
}

std::optional<tarn_core::store::WalletRecord> active_record_in(const tarn_core::store::WalletStore& store,
                                                               const SignerRequest& request) {
  std::string wanted = request.active_id;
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
  if (!store) return std::nullopt;
  return active_record_in(*store, request);
}

}  // namespace tarn_vault::pages::signer
