#pragma once
// Where the store's files live, and the one writer of private files.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/read_fd.hpp"
#include "core/model/error.hpp"

namespace tarn_core::store {

// The data folder's names under ~/.local/share, in the order user_data_dir tries them.
inline constexpr const char* kDataFolderNames[] = {"tarn-wallet", "tarn-vault", "mossbank-wallet"};

// The configuration directory: $XDG_CONFIG_HOME/tarn-wallet, else ~/.config/tarn-wallet.
std::filesystem::path config_dir();
// The data directory under ~/.local/share: the first of tarn-wallet, tarn-vault,
// mossbank-wallet that holds a wallets file, else tarn-wallet (created).
std::filesystem::path user_data_dir();

std::filesystem::path wallets_path();
std::filesystem::path settings_path();
std::filesystem::path contacts_path();
std::filesystem::path desk_contacts_path();
std::filesystem::path sent_ledger_path();
// TARN_LAST_MINT_PATH trimmed, when it names a file; nothing when unset or blank.
std::optional<std::filesystem::path> named_last_mint_path();
// named_last_mint_path, else "last-mint.json" in the configuration directory.
std::filesystem::path last_mint_path();
// The wallet's cache folder: $XDG_CACHE_HOME/tarn-wallet when that is
// absolute, else ~/.cache/tarn-wallet; nothing without a home to put it in.
std::optional<std::filesystem::path> cache_dir();

// Creates the folder and every missing ancestor owner-only (0700), whatever
// the umask. Folders that exist keep their bits; a failure is Io.
Status create_private_dirs(const std::filesystem::path& dir);
// Takes group and other bits off a folder of this user that an older
// version or an open umask left readable or writable by others. Only for
// the program's own folders (data, configuration); failures are ignored.
void close_own_folder(const std::filesystem::path& dir);

// Replaces the file whole with bytes only its owner can read. The bytes go to
// a temporary file of this writer's own, created exclusively beside the path
// (mode 0600 from its creation), are flushed to disk and renamed over the
// path; then the folder is flushed. A reader sees the old file or the new
// one, never a part. A symbolic link at the path is refused (Io), never
// followed or replaced; on any failure the temporary file is removed.
Status write_private(const std::filesystem::path& path, std::string_view bytes);

// ".{name}.{pid}.{16 hex digits}.tmp": the name of a temporary file of this
// writer's own beside `path`, as remove_orphan_temporaries knows them.
std::string temporary_name(const std::filesystem::path& path);

// Deletes the temporary files that writers of `path` killed mid-write left
// beside it (their process no longer runs). Call it under the lock that
// guards the file.
void remove_orphan_temporaries(const std::filesystem::path& path);

// A descriptor open on a regular file, and the file's owner.
struct OpenedFile {
  int fd = -1;
  uid_t owner = 0;
};
// Opens (creating it 0600 when flags hold O_CREAT) the file at path with
// flags plus O_NOFOLLOW, O_CLOEXEC and O_NONBLOCK. A symbolic link planted at
// the name is never followed, and anything but a regular file (a pipe nobody
// writes) is refused, not waited on: both are Io. The caller closes fd.
Result<OpenedFile> open_regular_file(const std::filesystem::path& path, int flags);

// Writes all of bytes at the descriptor's position, going on after signals
// and short writes; a failure is Io.
Status write_all(int fd, std::string_view bytes);
// Reads the descriptor to its end; more than max_bytes fails with too_large,
// a failed read with Io.
using read_fd::read_all;

// Reads a whole file. A missing file is nullopt; any other failure is Io.
// Files larger than max_bytes fail with Io rather than being read.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path,
                                                        std::size_t max_bytes = 64u << 20);
// The same, but a symbolic link at the path is refused (Io) rather than read.
Result<std::optional<std::string>> read_private_file_if_exists(const std::filesystem::path& path,
                                                                std::size_t max_bytes = 64u << 20);

}  // namespace tarn_core::store
