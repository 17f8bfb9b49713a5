#pragma once
// The one writer of files whose path comes from outside the wallet (the
// environment a launcher or an agent wrote): a dApp's answer, a screenshot,
// the last-mint record. Such a path may point anywhere, so it is refused
// inside the wallet's own folders, however it reaches them, and the file is
// written through the folder it was checked in, never through a name that
// changed meanwhile.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"

namespace tarn_core::store {

// What a named file is, and what may already stand at its name.
struct NamedFile {
  std::string_view what;       // its name in a refusal: "The {what} cannot go to …"
  bool replaces = false;       // a regular file there is replaced whole; else only an empty one
  bool makes_folders = false;  // missing folders are made owner-only; else the write fails without them
};

// The answer goes to a new file, or to the empty one the launcher made.
inline constexpr NamedFile kDappAnswer{"answer", false, true};
inline constexpr NamedFile kScreenshot{"screenshot", true, false};
// Each mint replaces the last one's record.
inline constexpr NamedFile kLastMintRecord{"last-mint record", true, true};

// The home folder the password database gives this process's user, whatever
// HOME says; nothing when it names none.
std::optional<std::filesystem::path> account_home();

// Every folder the wallet keeps its own files in: each data folder it may
// pick (a file there could become the vault the next start reads), its
// configuration and its caches. Those the environment names now, and the
// same with their default names under HOME and under `home`, the account's
// own: a launcher that moved HOME or an XDG folder leaves the real ones
// the wallet's.
std::vector<std::filesystem::path> wallet_folders(const std::optional<std::filesystem::path>& home);

// Why `file` may not go to `path`, as one line; nothing when it may. Refused:
// a path that names no file, one inside the wallet's folders (through links,
// ".." or another mount of the same folder too), a symbolic link, anything
// but a regular file, and a file that holds something when `file` does not
// replace. Anything else in the way is the writer's to report. `home` is the
// account's home; tests give their own.
std::optional<std::string> named_file_refusal(const NamedFile& file, const std::string& path,
                                              const std::optional<std::filesystem::path>& home = account_home());

// Writes `bytes` owner-only (0600) to `path`. A refusal of named_file_refusal
// is a Message error, checked again against the folder as opened; a failed
// system call is Io. The bytes go to a temporary file in that folder, flushed,
// then put in place with one call that acts on the name in that folder alone:
// a link where nothing was, or a rename over the file the check allowed.
Status write_named_file(const NamedFile& file, const std::filesystem::path& path, std::string_view bytes,
                        const std::optional<std::filesystem::path>& home = account_home());

}  // namespace tarn_core::store
