#pragma once
// The signer window's request, read from the environment. Every function
// takes the environment as a source so tests can hand in their own; the
// default reads the process environment.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/wallets.hpp"

namespace tarn_vault::pages::signer {

// The fixed numbering is shared by the sheet, the review and the run dispatch.
enum class RequestKind : int { Send = 0, Swap, Stake, Burn, Reclaim, Dapp, Mint, Nonce, Mass, Bot };
inline constexpr int kRequestKinds = 10;

inline constexpr std::string_view kWrappedSolMint = "So11111111111111111111111111111111111111112";

// A variable's raw value; nullopt when it is unset or not valid UTF-8.
using EnvSource = std::function<std::optional<std::string>(const std::string& name)>;
const EnvSource& process_env();

// The value trimmed of Unicode white space; empty when unset.
std::string env_trim(std::string_view name, const EnvSource& env = process_env());
// Exactly "1", "true", "TRUE" or "yes", untrimmed.
bool env_flag(std::string_view name, const EnvSource& env = process_env());
// TARN_COMPUTE_UNITS as an optional "+" and decimal digits that fit 32 bits;
// zero and anything else give `fallback`.
std::uint32_t env_u32(std::uint32_t fallback, const EnvSource& env = process_env());

// Empty, "sol" or "native" in any ASCII case, or the wrapped-SOL mint exactly.
bool is_native_mint(std::string_view mint);

RequestKind kind(const EnvSource& env = process_env());

inline constexpr std::string_view kSplTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr std::string_view kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
// TARN_MINT_PROGRAM: "spl", "token" (any case) or the SPL Token id give the
// SPL Token program; everything else Token-2022.
std::string mint_token_program(const EnvSource& env = process_env());
std::string_view flow_label(RequestKind kind);
// "send", "swap", ... for messages and logs of the kind itself.
std::string_view kind_name(RequestKind kind);

// The SOL amount the per-transaction cap is tested against; 0 when the
// request names none. A mass send spends what its recipient list says, not
// what TARN_MASS_COUNT claims, and a bot run is never run: nullopt for both,
// the environment alone cannot give their amount.
std::optional<double> env_sol_amount(RequestKind kind, const EnvSource& env = process_env());
// TARN_TX_USD when set, else TARN_SEND_USD; 0 when it does not parse.
double env_usd_amount(const EnvSource& env = process_env());

// Trading bots trade a token back and forth between one owner's wallets to
// fake volume and holders: this wallet refuses them, reads nothing of them
// and signs nothing for them.
inline constexpr std::string_view kBotRefusal = "This wallet does not run trading bots.";

// The refusal for a request this wallet does not run; nothing when the kind
// can go on.
std::optional<std::string> unsupported_run(RequestKind kind);

// The first record whose id or address is `wanted` (TARN_ACTIVE_ID, else the
// store's active id).
std::optional<tarn_core::store::WalletRecord> active_record_in(const tarn_core::store::WalletStore& store,
                                                               const EnvSource& env = process_env());
// The same, read afresh from the wallets file; nothing when it cannot be read.
std::optional<tarn_core::store::WalletRecord> reload_active_record(const EnvSource& env = process_env());

// A decimal number as the caps read it: trimmed, every "," removed, then an
// optional sign, digits, point and exponent; 0 when it does not parse.
double parse_amount(std::string_view text);

}  // namespace tarn_vault::pages::signer
