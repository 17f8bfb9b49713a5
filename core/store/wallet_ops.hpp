#pragma once
// Operations on a wallet store held in memory: adding, deriving, unlocking,
// exporting, choosing, renaming and removing wallets. None touches a file;
// the caller saves the store after a change. A failed operation leaves the
// store as it was.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/keys/keypair.hpp"
#include "core/keys/vault.hpp"
#include "core/store/wallets.hpp"

namespace tarn_core::store {

inline constexpr std::size_t kMaxWallets = 30;

// Random 64-bit number then the time in milliseconds, both lower-case hex
// without leading zeros.
std::string new_id();

// 32 bytes are a seed (its public key is appended); 64 bytes are taken unchanged.
Result<bytes::SecretBytes> secret_from_bytes(std::span<const std::uint8_t> bytes);

// The lowest account number m/44'/501'/N'/... no record uses yet.
std::uint32_t next_solana_account(const WalletStore& store);

Result<WalletRecord> add_mnemonic_wallet(WalletStore& store, std::string_view name, std::string_view phrase,
                                         std::string_view password);
Result<WalletRecord> add_mnemonic_wallet_at_path(WalletStore& store, std::string_view name,
                                                 std::string_view phrase, std::string_view password,
                                                 std::string_view path, std::string_view passphrase);
// The next account of the vault's first recovery phrase, always with the
// empty BIP-39 passphrase, whatever passphrase that wallet was made with;
// checks the password against every software wallet first. A phrase moved
// from another record (it gives that record's address, which holds another
// phrase) is refused. When that phrase gives its own wallet's address only
// with a passphrase, `note` (when given) says so: "This account is derived
// from the recovery phrase of the wallet "<name>" alone, without the BIP-39
// passphrase that wallet's address needs as well."
Result<WalletRecord> add_derived_account(WalletStore& store, std::string_view name, std::string_view password,
                                         std::string* note = nullptr);
// A pasted secret key, a JSON byte array or Base58 of 32 or 64 bytes, as the
// 64-byte secret add_secret_wallet seals.
Result<bytes::SecretBytes> read_secret_key(std::string_view secret_text);
// A secret key as a JSON byte array or Base58, 32 or 64 bytes.
Result<WalletRecord> add_secret_wallet(WalletStore& store, std::string_view name, std::string_view secret_text,
                                       std::string_view password);
Result<WalletRecord> add_watch_wallet(WalletStore& store, std::string_view name, std::string_view address);
Result<WalletRecord> add_hardware_wallet(WalletStore& store, std::string_view name, std::string_view address,
                                         std::string_view plugin, std::string_view device_id,
                                         std::string_view path);

struct UnlockedWallet {
  WalletRecord record;
  keypair::Keypair keypair;
};

// One software wallet's keypair, checked against the record's address; no
// other record is opened.
Result<keypair::Keypair> open_wallet(const WalletRecord& record, std::string_view password);

// Every software wallet's keypair, in store order; all or nothing, with the
// first failure in store order. The Argon2id derivations run on up to
// unlock_thread_count threads; one that fails for memory is tried again
// alone before the unlock is refused. The call returns when all are done.
// A record that fails for any reason but the password or memory is named as
// damaged (damaged_wallet), and so is one the password does not open while
// it opens another wallet of the vault or the record's own phrase: only a
// password that opens neither is WrongPassword.
Result<std::vector<UnlockedWallet>> unlock_store(const WalletStore& store, std::string_view password);

// What the machine gives an unlock: the cores this process may run on, and
// the memory the kernel calls available (none when it cannot be read).
struct UnlockRoom {
  std::size_t cores = 1;
  std::optional<std::size_t> available_kib;
};
UnlockRoom unlock_room();
// MemAvailable of a /proc/meminfo text, in KiB.
std::optional<std::size_t> mem_available_kib(std::string_view meminfo);

// Derivations at once are bounded by the cores, by this much Argon2id memory
// (64 MiB each), and by half the available memory.
inline constexpr std::size_t kUnlockMemoryBudgetKiB = 8 * vault::kArgon2MemKiB;
std::size_t derivations_at_once(const UnlockRoom& room, std::size_t software_wallets);
// The same on this machine.
std::size_t unlock_thread_count(std::size_t software_wallets);

// unlock_store in the room given, opening each wallet with `open`: tests
// use it to stand in for a small machine.
using OpenWallet = std::function<Result<keypair::Keypair>(const WalletRecord&, std::string_view)>;
Result<std::vector<UnlockedWallet>> unlock_store_in(const WalletStore& store, std::string_view password,
                                                   const UnlockRoom& room, const OpenWallet& open);

// The phrase exactly as it was stored.
Result<bytes::SecretBytes> export_mnemonic(const WalletRecord& record, std::string_view password);
// Base58 of the seed followed by the public key derived from it.
Result<bytes::SecretBytes> export_secret_base58(const WalletRecord& record, std::string_view password);

// A wallet's keys as they are shown to a person.
struct ExportedKeys {
  bytes::SecretBytes secret;   // base58 of the 64-byte keypair
  bytes::SecretBytes phrase;   // the stored phrase; empty when there is none or it cannot be read
  std::string phrase_problem;  // why a stored phrase is not shown; empty otherwise
  std::string phrase_note;     // kPhraseNotAlone beside a shown phrase that needs it; empty otherwise
};
// Said with a stored phrase that does not give the record's address at its
// path with the empty passphrase.
inline constexpr std::string_view kPhraseNotAlone =
    "This recovery phrase does not give this wallet's address on its own: the wallet was made with a BIP-39 "
    "passphrase as well, or the phrase belongs to another wallet.";
// The secret key (its error is the result: a blob the password cannot open
// while it opens the record's phrase, or one that cannot be read, is
// damaged_wallet, not a wrong password) and the stored phrase. Only a phrase
// that cannot be read is withheld, with the reason; one that does not give
// the address without a passphrase (none is stored) is shown with
// kPhraseNotAlone.
Result<ExportedKeys> export_keys(const WalletRecord& record, std::string_view password);
// The same for a record of `store`, where a phrase moved from another record
// (the one add_derived_account refuses) is withheld too, naming that record.
Result<ExportedKeys> export_keys(const WalletStore& store, const WalletRecord& record, std::string_view password);

// The answer when a wallet is added to a vault and the password does not
// open the wallets it holds. Elsewhere a wrong password is the core's own
// "wrong password" (or the command line's "Wrong password" for an export).
inline constexpr std::string_view kWrongVaultPassword = "Use this vault's existing password";
inline constexpr std::string_view kVaultOutOfMemory =
    "There is not enough free memory to open the vault: each key needs 64 MiB while it opens. Close other "
    "programs and try again.";
// The advice every damaged_wallet sentence ends with.
inline constexpr std::string_view kRestoreAdvice = "Restore wallets.json from a backup.";
// Memory that ran out as above; anything else (a damaged wallet's sentence,
// a wrong password's "wrong password") as the error's own text. Callers say a
// wrong password in their own words where theirs differ.
std::string vault_failure_text(const Error& error);
// "The wallet "<name>" is damaged: <how>. Restore wallets.json from a backup."
Error damaged_wallet(const WalletRecord& record, std::string_view how);
bool is_damaged_wallet_text(std::string_view text);

bool set_active_wallet(WalletStore& store, std::string_view id);
bool rename_wallet(WalletStore& store, std::string_view id, std::string_view name);
// Only records without a usable secret (watch-only, hardware) are removed here.
Result<WalletRecord> remove_wallet(WalletStore& store, std::string_view id);
std::size_t software_wallet_count(const WalletStore& store);

// The first record with this id, or null.
const WalletRecord* find_wallet(const WalletStore& store, std::string_view id);

}  // namespace tarn_core::store
