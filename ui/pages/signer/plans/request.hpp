#pragma once
// The signer window's request: the environment read once, at the window's
// start, into one value that the sheet, the review, the vault rules, the Sign
// step and the runs read. Tests build one from their own environment source.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/agents.hpp"
#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/model/programs.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/tokens.hpp"
#include "core/store/wallets.hpp"
#include "ui/base/env.hpp"
#include "ui/pages/signer/plans/values.hpp"

namespace tarn_vault::pages::signer {

namespace sv = tarn_core::signer_vars;

// The fixed numbering is shared by the sheet, the review and the run dispatch.
enum class RequestKind : int { Send = 0, Swap, Stake, Burn, Reclaim, Dapp, Mint, Nonce, Mass, Bot };
inline constexpr int kRequestKinds = 10;
static_assert(static_cast<int>(RequestKind::Bot) + 1 == kRequestKinds);

inline constexpr std::string_view kWrappedSolMint = tarn_core::tokens::kWrappedSolMint;

// The sheet the window shows.
enum class Sheet { Reveal, Create, Import, Confirm };

// A file a request names, read once, whole: its bytes, or why not. Tests and
// fuzzers hand in their own bytes.
using FileSource = std::function<tarn_core::Result<std::string>(const std::string& path, std::size_t max_bytes)>;
// Opens without waiting (a pipe nobody writes is refused, not waited on),
// refuses anything but a regular file, and reads at most max_bytes.
const FileSource& process_files();

// An agent task as the agent files hold it when the request is read;
// nothing when there is none of that id.
using TaskSource = std::function<std::optional<tarn_core::agents::Task>(const std::string& id)>;
const TaskSource& process_tasks();

// What a dApp request asks to have signed. Any method but the message and
// the list ones asks for its one "transaction".
enum class DappAsk { Message, Transaction, Transactions };

// The most transactions one request may hold; a longer batch is refused whole.
inline constexpr std::size_t kMaxRequestTransactions = 64;

// The dApp request file as it was read and decoded at the window's start.
// The sheet, the review and the run all read this one value: a file
// rewritten while the sheet is open changes nothing of what is signed.
struct DappPlan {
  std::string path;
  // Why the request cannot be signed: the file unreadable, or what it asks
  // to sign undecodable. One line, safe to show.
  std::optional<std::string> refusal;
  std::string method;  // as the file names it; "" when it names none
  DappAsk asks = DappAsk::Transaction;
  bool send = false;                  // "send": true, or the sign-and-send method
  std::string id;                     // echoed in the answer; "" when it is not a string
  std::optional<std::string> origin;  // when it is a string, empty or not
  // The dApp's own words for the sheet, unchecked: its label, its link and
  // the string lines of its summary that are not empty.
  std::string label;
  std::string url;
  std::vector<std::string> summary;
  // What is signed: the message's bytes, or each transaction's wire bytes in
  // order (one for a single transaction). Empty when refused.
  tarn_core::bytes::Bytes message;
  std::vector<tarn_core::bytes::Bytes> transactions;
};

struct MintPlan;

// A secret held in one place however often what holds it is copied.
using SharedSecret = std::shared_ptr<const tarn_core::bytes::SecretBytes>;

// One signer request. A new variable needs only its name in
// signer_vars::kRequestVariables: read_request reads every one of them, and
// parses those of every kind here once into values.
struct SignerRequest {
  // The mode flags, then the confirm sheet's kind.
  Sheet sheet = Sheet::Confirm;
  RequestKind kind = RequestKind::Send;
  // The selectors, trimmed; empty when unset.
  std::string active_id;
  std::string agent_task;
  // Every request variable (signer_vars::kRequestVariables) but the mint's
  // secret, trimmed of Unicode white space; empty when unset or not valid
  // UTF-8. The record of what was read: the agent task check compares it,
  // and the kinds below are parsed from it.
  VariableTexts values;
  // TARN_MINT_SECRET, read the same way straight into storage that is wiped:
  // a secret is never kept as plain text. The process's environment gives it
  // up as it is read: this is the one copy the window has, which copies of
  // the request and the mint plan share, and which is wiped when the last
  // of them lets it go. Null when unset or empty.
  SharedSecret mint_secret;
  // The name of every variable the environment set: an agent task's request
  // may hold no TARN_ variable the hand-off did not write.
  std::vector<std::string> set_names;
  // The mode flags (signer_vars::kModeFlags) that are exactly "1", "true",
  // "TRUE" or "yes", untrimmed.
  std::map<std::string, bool, std::less<>> flags;
  // A mass send's recipient list as it was read at the start: TARN_MASS_DESTS
  // itself or the text of the file it names; or why that file could not be
  // read. The sheet, the caps and the run all count this one list.
  std::string mass_list;
  std::string mass_list_error;
  // The dApp request, for the dApp kind.
  std::shared_ptr<const DappPlan> dapp;
  // The kinds' values, parsed once from the texts above.
  DappNames dapp_names;
  SendValues send;  // a send, and what a mass send pays each recipient
  FeeValues fee;
  Parsed<StakeInputs> stake;
  Parsed<NonceInputs> nonce;
  Parsed<BurnInputs> burn;
  Parsed<std::vector<ReclaimRow>> reclaim;
  Parsed<MassPlan> mass;  // the list and amount, before the chain gives a token's facts
  SwapAsk swap;
  // The mint studio's values, for that kind; its reader sits beside its plan
  // (mint_plan.hpp).
  std::shared_ptr<const tarn_core::Result<MintPlan>> mint;
  // Why the request of this kind cannot be signed as it stands, from its
  // values: the sheet shows it in place of the password.
  std::optional<std::string> refusal;
  // The priority price in micro-lamports per compute unit picked on the
  // sheet: set on the copy Sign hands to the vault rules and the run, so the
  // price signed is the one picked when Sign was pressed.
  std::optional<std::uint64_t> chosen_price_micro;

  // The trimmed value of a request variable; empty when unset. Not for the
  // mint's secret (mint_secret).
  const std::string& text(std::string_view name) const;
  bool flag(std::string_view name) const;
};

// The request as `env` gives it, every file it names read once through `files`.
// A request with an agent task that `tasks` knows is refused when it changes
// a value the task fixes or sets a variable the hand-off never writes for it. A dApp request is
// refused when its result file could never take the answer
// (result_path_refusal); its result path is then left empty, so nothing is
// ever written there.
SignerRequest read_request(const EnvSource& env = process_env(), const FileSource& files = process_files(),
                           const TaskSource& tasks = process_tasks());

// TARN_MINT_SECRET trimmed, as read_request reads it into mint_secret; from
// the process's environment it can be read only once (EnvSource::take).
tarn_core::bytes::SecretBytes read_mint_secret(const EnvSource& env = process_env());
// A request variable as an agent task's check reads it: its text, but of the
// mint's secret only whether it is set ("set", or empty).
std::string task_check_text(const SignerRequest& request, std::string_view name);

// The window's title and the confirm sheet's header for a request: both
// from the one kind the reader chose.
std::string_view sheet_header(const SignerRequest& request);
std::string_view window_title(const SignerRequest& request);
// The confirm sheet's header of a kind; `dapp_send` for a dApp request that is
// broadcast, whatever its method.
std::string_view sheet_header(RequestKind kind, bool dapp_send = false);

// TARN_MASS_DESTS: the list itself, or the file that holds it when the value
// contains "/" or ends with ".txt" (at most 1 MiB of UTF-8 text). A file that
// cannot be read is an error, never an empty list.
tarn_core::Result<std::string> read_mass_list(std::string_view dests, const FileSource& files = process_files());

// The dApp plan of a request file's text, or of why the file could not be
// read. Any JSON value is a request; one that is not an object has none of
// the keys. A key given twice or nesting past 64 levels make it unreadable.
// A message is "message_b64" decoded when it is not empty; else "message"
// as its UTF-8 text, or decoded from base58 only when the request says
// "encoding": "base58". Plain text is never guessed to be base58: "Hello" is
// five bytes, whatever alphabet its letters come from.
DappPlan dapp_plan(std::string path, const tarn_core::Result<std::string>& text);

// Why the answer of a dApp request may not go to `path`; nothing when it may,
// or when the path is empty. The answer goes only to a new file or to one the
// launcher created empty, never through a symbolic link at the path, and
// never anywhere inside the wallet's data, configuration or cache folders,
// however the path reaches them (store::named_file_refusal).
std::optional<std::string> result_path_refusal(const std::string& path);

// A request's decimals: an optional "+" and decimal digits, 0 to 255;
// nothing for anything else. The one reader of every decimals text.
std::optional<std::uint8_t> decimals_text(std::string_view text);

// TARN_COMPUTE_UNITS as read with the request (an optional "+" and decimal
// digits that fit 32 bits); zero and anything else give `fallback`.
std::uint32_t compute_units(std::uint32_t fallback, const SignerRequest& request);

inline constexpr std::string_view kSplTokenProgram = tarn_core::programs::kTokenProgram;
inline constexpr std::string_view kToken2022Program = tarn_core::programs::kToken2022Program;
// TARN_MINT_PROGRAM: "spl", "token" (any case) or the SPL Token id give the
// SPL Token program; everything else Token-2022.
std::string mint_token_program(const SignerRequest& request);
std::string_view flow_label(RequestKind kind);
// "send", "swap", ... for messages and logs of the kind itself.
std::string_view kind_name(RequestKind kind);

// Trading bots trade a token back and forth between one owner's wallets to
// fake volume and holders: this wallet refuses them, reads nothing of them
// and signs nothing for them.
inline constexpr std::string_view kBotRefusal = "This wallet does not run trading bots.";

// The refusal for a request this wallet does not run; nothing when the kind
// can go on.
std::optional<std::string> unsupported_run(RequestKind kind);
// The same, or the refusal of the request's own values.
std::optional<std::string> unsupported_run(const SignerRequest& request);

// The first record whose id or address is `wanted` (TARN_ACTIVE_ID, else the
// store's active id).
std::optional<tarn_core::store::WalletRecord> active_record_in(const tarn_core::store::WalletStore& store,
                                                               const SignerRequest& request);
// Why no record was found: the selector the request names, or none at all.
std::string no_wallet_text(const SignerRequest& request);
// The same, read afresh from the wallets file; nothing when it cannot be read.
std::optional<tarn_core::store::WalletRecord> reload_active_record(const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
