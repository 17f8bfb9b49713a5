/*
 * Works out where the store's files lie and does the low-level reading and writing of them. Paths
 * come from the environment and, for the data folder, from what is on disk at the moment of the
 * call, so two calls can differ once a wallets.json appears. Writes go to a hidden temporary in
 * the target's own folder, are flushed, and then renamed over the target, so a reader sees the old
 * bytes or the new ones whole. Temporaries a dead process left behind are recognised by the
 * process id in their names.
 */
#include "core/store/paths.hpp"

#include "core/model/text.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tarn_core::store {

namespace fs = std::filesystem;

namespace {

// Only a name already in use costs a try; any other open error ends the write at once.
constexpr int kTemporaryNameTries = 16;

fs::path home_dir() {
  const auto home = text::env_bytes("HOME");
  return home ? fs::path(*home) : fs::path("/tmp");
}

Error symlink_refused(const fs::path& path) {
  return Error::io(path.string() + " is a symbolic link, which is never followed or replaced; it was left as it is");
}

// ".{file name}": temporaries sit hidden beside the file they replace.
// Appended, not "." + name: GCC 12 warns falsely about an insert at the front.
std::string hidden_name(const fs::path& path) {
  std::string name = ".";
  name += path.filename().string();
  return name;
}

// A missing file is a success holding nothing, which callers can tell from an empty file and from
// an error. With O_NOFOLLOW in extra_flags the file must also be a regular one; without it links
// are followed and only folders are refused.
Result<std::optional<std::string>> read_whole(const fs::path& path, std::size_t max_bytes, int extra_flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    if (errno == ELOOP && (extra_flags & O_NOFOLLOW) != 0) return symlink_refused(path);
    return Error::io_errno(errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return Error::io_errno(err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error::io_errno(EISDIR);
  }
  // Judged on the open descriptor, so what was checked is what gets read.
  if ((extra_flags & O_NOFOLLOW) != 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::io(path.string() + " is not a regular file; it was left as it is");
  }
  auto out = read_all(fd, max_bytes, Error::io_errno(EFBIG));
  ::close(fd);
  if (!out) return std::move(out).error();
  return std::optional<std::string>(std::move(out).value());
}

}  // namespace

// A name no other writer uses: the process id and 64 random bits.
std::string temporary_name(const fs::path& path) {
  std::uint64_t bits = 0;
  // Without random bits the clock and a stack address stand in; the exclusive create in
  // write_private still catches a clash.
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(::time(nullptr)) ^ (reinterpret_cast<std::uintptr_t>(&bits) << 16);
  }
  // The longest suffix fits: a dot, 20 characters of id, a dot, 16 hex digits, ".tmp" and the end
  // byte make 43.
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%016llx.tmp", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(bits));
  return hidden_name(path) + suffix;
}

// O_NONBLOCK keeps the open from hanging on a pipe, and the type is then checked on the
// descriptor. On success the caller owns the descriptor and must close it; the mode matters only
// when flags create the file.
Result<OpenedFile> open_regular_file(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (errno == ELOOP) return Error::io(path.string() + " is a symbolic link, which is never followed");
    return Error::io_errno(errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::io(path.string() + " is not a regular file");
  }
  return OpenedFile{fd, st.st_uid};
}

// Another local user with write access to the folder could swap the files inside.
void close_own_folder(const fs::path& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  // Only group and other bits are dropped: 0755 becomes 0700, while 0500 stays as it is.
  if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), st.st_mode & 0700);
}

// Builds the path one part at a time: "/a/b" tries "/a", then "/a/b". Folders that already exist
// keep their mode, and an empty path succeeds without doing anything.
Status create_private_dirs(const fs::path& dir) {
  fs::path built;
  for (const fs::path& part : dir) {
    built /= part;
    if (part == "/" || part == "." || part == "..") continue;
    if (::mkdir(built.c_str(), 0700) == 0) {
      // The umask may have taken bits away; owner-only is what we want.
      ::chmod(built.c_str(), 0700);
      continue;
    }
    if (errno != EEXIST) return Error::io_errno(errno);
    struct stat st;
    // stat follows links, so a link that leads to a folder counts as one.
    if (::stat(built.c_str(), &st) != 0) return Error::io_errno(errno);
    if (!S_ISDIR(st.st_mode)) return Error::io_errno(ENOTDIR);
  }
  return {};
}

fs::path config_dir() {
  if (auto xdg = text::env_raw("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return fs::path(*xdg) / "tarn-wallet";
  return home_dir() / ".config/tarn-wallet";
}

// The first name in kDataFolderNames whose folder holds a wallets.json wins; with none, the
// default folder is made. Every call probes the disk and may tighten the folder's mode, so this is
// more than a lookup.
fs::path user_data_dir() {
  fs::path base = home_dir() / ".local/share";
  for (const char* candidate : kDataFolderNames) {
    struct stat st;
    if (::stat((base / candidate / "wallets.json").c_str(), &st) == 0) {
      close_own_folder(base / candidate);
      return base / candidate;
    }
  }
  fs::path dir = base / "tarn-wallet";
  (void)create_private_dirs(dir);  // a failure shows later, when a file is written there
  // Needed for a folder that already existed, whose mode create_private_dirs leaves alone.
  close_own_folder(dir);
  return dir;
}

fs::path wallets_path() { return user_data_dir() / "wallets.json"; }
fs::path settings_path() { return user_data_dir() / "settings.json"; }
fs::path contacts_path() { return user_data_dir() / "contacts.json"; }
fs::path desk_contacts_path() { return config_dir() / "contacts.json"; }
fs::path sent_ledger_path() { return config_dir() / "sent.json"; }

std::optional<fs::path> named_last_mint_path() {
  if (auto v = text::env_value("TARN_LAST_MINT_PATH")) return fs::path(*v);
  return std::nullopt;
}

fs::path last_mint_path() { return named_last_mint_path().value_or(config_dir() / "last-mint.json"); }

std::optional<fs::path> cache_dir() {
  auto xdg = text::env_raw("XDG_CACHE_HOME");
  // A relative value is passed over, as it would move with the working folder.
  if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / "tarn-wallet";
  // An empty HOME would put the cache under the working folder.
  auto home = text::env_raw("HOME");
  if (!home || home->empty()) return std::nullopt;
  return fs::path(*home) / ".cache" / "tarn-wallet";
}

Status write_private(const fs::path& path, std::string_view bytes) {
  fs::path parent = path.parent_path();
  if (!parent.empty()) TARN_TRY(create_private_dirs(parent));
  struct stat st;
  // The rename would put a plain file in the link's place, so a link is refused before anything is
  // written.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return symlink_refused(path);

  // Created owner-only and exclusively: never a file another writer (or a
  // planted link) holds, and secrets never sit in a readable file.
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTemporaryNameTries; ++attempt) {
    tmp = parent / temporary_name(path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return Error::io_errno(errno);
  }
  if (fd < 0) return Error::io_errno(EEXIST);
  // Takes the error by value, before close and unlink can change errno.
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return Error::io_errno(err);
  };
  // The umask may have taken the owner's write bit away.
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  if (Status written = write_all(fd, bytes); !written) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return written;
  }
  // Flushed before the rename, so that a crash cannot leave the final name on bytes that never
  // reached the disk.
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  // Cleared even when close failed, so that fail does not close the number again.
  fd = -1;
  if (closed != 0) return fail(errno);

  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  // Make the rename itself durable; a failure here loses nothing already written.
  int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

void remove_orphan_temporaries(const fs::path& path) {
  const std::string prefix = hidden_name(path) + ".";
  fs::path folder = path.parent_path();
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // ".<name>.<pid>.<16 hex digits>.tmp", as temporary_name makes them.
    if (name.size() < prefix.size() + 22 || name.compare(0, prefix.size(), prefix) != 0 ||
        !name.ends_with(".tmp")) {
      continue;
    }
    // For wallets.json, ".wallets.json.4242.00000000deadbeef.tmp" leaves "4242.00000000deadbeef":
    // the dot is at 4, and 21 - 4 - 1 gives the 16 digits required.
    std::string_view rest(name);
    rest.remove_prefix(prefix.size());
    rest.remove_suffix(4);
    auto dot = rest.find('.');
    if (dot == std::string_view::npos || rest.size() - dot - 1 != 16) continue;
    long pid = 0;
    auto [end, err] = std::from_chars(rest.data(), rest.data() + dot, pid);
    // kill reads zero and negative ids as process groups, so only a positive id may reach it.
    if (err != std::errc{} || end != rest.data() + dot || pid <= 0) continue;
    // Signal 0 only asks whether the process exists. EPERM means it lives under another user, so
    // only ESRCH lets the file go.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(entry.path().c_str());
  }
}

Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so each round goes on from where the last one
    // stopped.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io_errno(errno);
    }
    // Nothing written for a non-empty request would only repeat forever.
    if (n == 0) return Error::io_errno(EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::optional<std::string>> read_file_if_exists(const fs::path& path, std::size_t max_bytes) {
  return read_whole(path, max_bytes, 0);
}

Result<std::optional<std::string>> read_private_file_if_exists(const fs::path& path, std::size_t max_bytes) {
  // Non-blocking: a pipe planted at the name must not hang the reader.
  return read_whole(path, max_bytes, O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace tarn_core::store
