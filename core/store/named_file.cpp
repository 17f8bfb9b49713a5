#include "core/store/named_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace

std::vector<fs::path> wallet_folders() {
  std::vector<fs::path> folders;
  // Every folder user_data_dir picks from, not only the one it picks now,
  // under the home it reads ("/tmp" without one).
  const auto home = text::env_bytes("HOME");
  const fs::path share = (home ? fs::path(*home) : fs::path("/tmp")) / ".local/share";
  for (const char* name : {"tarn-wallet", "tarn-vault", "mossbank-wallet"}) folders.push_back(share / name);
  folders.push_back(config_dir());
  if (auto cache = cache_dir()) folders.push_back(*cache);
  // Where the cache was before XDG_CACHE_HOME moved it.
  if (home && !home->empty()) folders.push_back(fs::path(*home) / ".cache" / "tarn-wallet");
  return folders;
}

bool inside_wallet_folders(const fs::path& resolved) {
  for (const fs::path& folder : wallet_folders()) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (path_within(folder, resolved) || (!ec && path_within(real, resolved))) return true;
  }
  return false;
}

std::optional<std::string> named_file_refusal(const NamedFile& file, const std::string& path) {
  const auto refused = [&](std::string_view why) { return refusal_text(file, path, why); };
  const fs::path named(path);
  const fs::path name = named.filename();
  if (name.empty() || name == "." || name == "..") return refused("it names no file");
  // The folders that exist with their links resolved, the rest as named: a
  // missing folder is the writer's to make, or to fail on.
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(named.has_parent_path() ? named.parent_path() : fs::path("."), ec);
  if (ec) return refused("where it leads cannot be told");
  if (inside_wallet_folders(folder / name)) return refused("it is inside the wallet's own folders");
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (auto why = standing_reason(file, st)) return refused(*why);
  return std::nullopt;
}

Status write_named_file(const NamedFile& file, const fs::path& path, std::string_view bytes) {
  if (auto refused = named_file_refusal(file, path.string())) return Error::message(*refused);
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path name = path.filename();
  if (file.makes_folders) TARN_TRY(create_private_dirs(parent));
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return Error::io_errno(errno);
  // The folder as opened, wherever a link swapped into the path meanwhile led.
  std::error_code ec;
  const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(dir.fd), ec);
  if (ec) return Error::message(refusal_text(file, path.string(), "where it leads cannot be told"));
  if (inside_wallet_folders(real / name)) {
    return Error::message(refusal_text(file, path.string(), "it is inside the wallet's own folders"));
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
