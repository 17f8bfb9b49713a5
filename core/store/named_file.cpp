#include "core/store/named_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/store/paths.hpp"

namespace tarn_core::store {

namespace fs = std::filesystem;

namespace {

// Long enough for a path and the reason it was refused.
constexpr std::size_t kShownRefusalChars = 400;
constexpr std::size_t kShownPathChars = 120;

bool path_within(fs::path folder, const fs::path& path) {
  folder = folder.lexically_normal();
  // "/a/b/" ends in an empty name that no path inside it has.
  if (!folder.has_filename()) folder = folder.parent_path();
  if (folder.empty()) return false;
  const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  (void)at;
  return end == folder.end();
}

std::string refusal_text(const NamedFile& file, std::string_view path, std::string_view why) {
  return decode::one_line("The " + std::string(file.what) + " cannot go to " +
                              decode::one_line(path, kShownPathChars) + ": " + std::string(why),
                          kShownRefusalChars);
}

std::string full_file_reason(const NamedFile& file) {
  return "it already holds something; the " + std::string(file.what) + " goes only to a new or empty file";
}

// Why what stands at a name (its lstat) may not be written over; nothing when it may.
std::optional<std::string> standing_reason(const NamedFile& file, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return std::string("it is a symbolic link");
  if (!S_ISREG(st.st_mode)) return std::string("it is not a regular file");
  if (!file.replaces && st.st_size != 0) return full_file_reason(file);
  return std::nullopt;
}

// Closes a descriptor when the writer leaves.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::string_view kInside = "it is inside the wallet's own folders";
constexpr std::string_view kUntold = "where it leads cannot be told";
// Deeper than any real folder; a walk that goes on longer is refused.
constexpr int kMaxFolderDepth = 4096;

// A folder as the kernel knows it: another path to it (a bind mount) gives
// the same pair.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

// The wallet's folders, by path and, for those that exist, by what they are.
struct WalletFolders {
  std::vector<fs::path> paths;
  std::vector<FolderId> ids;
};

WalletFolders wallet_folders_of(const std::optional<fs::path>& home) {
  WalletFolders folders{wallet_folders(home), {}};
  for (const fs::path& folder : folders.paths) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.ids.push_back({st.st_dev, st.st_ino});
  }
  return folders;
}

bool inside_by_path(const WalletFolders& folders, const fs::path& resolved) {
  for (const fs::path& folder : folders.paths) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (path_within(folder, resolved) || (!ec && path_within(real, resolved))) return true;
  }
  return false;
}

// Whether the folder open at `dir` is a wallet folder or inside one, going up
// through ".." to the root; nothing when a step up cannot be taken.
std::optional<bool> inside_by_id(const WalletFolders& folders, int dir) {
  Fd at(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(at.fd, &st) != 0) return std::nullopt;
  for (int depth = 0; depth < kMaxFolderDepth; ++depth) {
    if (std::find(folders.ids.begin(), folders.ids.end(), FolderId{st.st_dev, st.st_ino}) != folders.ids.end()) {
      return true;
    }
    Fd up(::openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (up.fd < 0 || ::fstat(up.fd, &above) != 0) return std::nullopt;
    // The root is its own parent.
    if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) return false;
    std::swap(at.fd, up.fd);
    st = above;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> account_home() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') return std::nullopt;
    return fs::path(entry.pw_dir);
  }
}

std::vector<fs::path> wallet_folders(const std::optional<fs::path>& home) {
  std::vector<fs::path> folders;
  // Every folder user_data_dir picks from, not only the one it picks now,
  // and the configuration and cache where no XDG variable moved them.
  const auto defaults_under = [&](const fs::path& under) {
    for (const char* name : kDataFolderNames) folders.push_back(under / ".local/share" / name);
    folders.push_back(under / ".config/tarn-wallet");
    folders.push_back(under / ".cache/tarn-wallet");
  };
  // The home the store's paths read ("/tmp" without one).
  const auto env_home = text::env_bytes("HOME");
  defaults_under(env_home ? fs::path(*env_home) : fs::path("/tmp"));
  folders.push_back(config_dir());
  if (auto cache = cache_dir()) folders.push_back(*cache);
  if (home && !home->empty()) defaults_under(*home);
  return folders;
}

std::optional<std::string> named_file_refusal(const NamedFile& file, const std::string& path,
                                              const std::optional<fs::path>& home) {
  const auto refused = [&](std::string_view why) { return refusal_text(file, path, why); };
  const fs::path named(path);
  const fs::path name = named.filename();
  if (name.empty() || name == "." || name == "..") return refused("it names no file");
  // The folders that exist with their links resolved, the rest as named: a
  // missing folder is the writer's to make, or to fail on.
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(named.has_parent_path() ? named.parent_path() : fs::path("."), ec);
  if (ec) return refused(kUntold);
  const WalletFolders folders = wallet_folders_of(home);
  if (inside_by_path(folders, folder / name)) return refused(kInside);
  // The nearest folder on the way that exists, judged by what it is, so that
  // no folder is made inside a wallet folder mounted elsewhere. One that
  // cannot be opened is the writer's to fail on.
  for (fs::path existing = folder;; existing = existing.parent_path()) {
    Fd dir(::open(existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) {
      const auto inside = inside_by_id(folders, dir.fd);
      if (!inside) return refused(kUntold);
      if (*inside) return refused(kInside);
      break;
    }
    if (errno != ENOENT || !existing.has_relative_path()) break;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (auto why = standing_reason(file, st)) return refused(*why);
  return std::nullopt;
}

Status write_named_file(const NamedFile& file, const fs::path& path, std::string_view bytes,
                        const std::optional<fs::path>& home) {
  if (auto refused = named_file_refusal(file, path.string(), home)) return Error::message(*refused);
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path name = path.filename();
  if (file.makes_folders) TARN_TRY(create_private_dirs(parent));
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return Error::io_errno(errno);
  // The folder as opened, wherever a link swapped into the path meanwhile
  // led, by its path and by what it is.
  const WalletFolders folders = wallet_folders_of(home);
  std::error_code ec;
  const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(dir.fd), ec);
  if (ec) return Error::message(refusal_text(file, path.string(), kUntold));
  const auto inside = inside_by_id(folders, dir.fd);
  if (!inside) return Error::message(refusal_text(file, path.string(), kUntold));
  if (*inside || inside_by_path(folders, real / name)) {
    return Error::message(refusal_text(file, path.string(), kInside));
  }

  const std::string tmp = temporary_name(path);
  Fd out(::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return Error::io_errno(errno);
  const auto fail = [&](Error error) {
    ::unlinkat(dir.fd, tmp.c_str(), 0);
    return error;
  };
  // The umask may have taken the owner's write bit away.
  if (::fchmod(out.fd, 0600) != 0) return fail(Error::io_errno(errno));
  if (auto written = write_all(out.fd, bytes); !written) return fail(written.error());
  if (::fsync(out.fd) != 0) return fail(Error::io_errno(errno));

  struct stat st {};
  if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(Error::io_errno(errno));
    // A link, unlike a rename, never replaces what appeared there meanwhile.
    if (::linkat(dir.fd, tmp.c_str(), dir.fd, name.c_str(), 0) != 0) return fail(Error::io_errno(errno));
    ::unlinkat(dir.fd, tmp.c_str(), 0);
  } else if (auto why = standing_reason(file, st)) {
    return fail(Error::message(refusal_text(file, path.string(), *why)));
  } else {
    // The rename replaces the name in this folder, never the file a
    // hard link elsewhere shares with it.
    if (::renameat(dir.fd, tmp.c_str(), dir.fd, name.c_str()) != 0) return fail(Error::io_errno(errno));
  }
  ::fsync(dir.fd);
  return {};
}

}  // namespace tarn_core::store
