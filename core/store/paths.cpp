#include "core/store/paths.hpp"

#include "core/model/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tarn_core::store {

namespace fs = std::filesystem;

namespace {

fs::path home_dir() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? fs::path("/tmp") : fs::path(home);
}

}  // namespace

fs::path config_dir() {
  if (auto xdg = text::env_raw("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return fs::path(*xdg) / "tarn-wallet";
  return home_dir() / ".config/tarn-wallet";
}

fs::path user_data_dir() {
  fs::path base = home_dir() / ".local/share";
  for (const char* candidate : {"tarn-wallet", "tarn-vault", "mossbank-wallet"}) {
    struct stat st;
    if (::stat((base / candidate / "wallets.json").c_str(), &st) == 0) return base / candidate;
  }
  fs::path dir = base / "tarn-wallet";
  std::error_code ec;
  fs::create_directories(dir, ec);  // a failure shows later, when a file is written there
  return dir;
}

fs::path wallets_path() { return user_data_dir() / "wallets.json"; }
fs::path settings_path() { return user_data_dir() / "settings.json"; }
fs::path contacts_path() { return user_data_dir() / "contacts.json"; }
fs::path desk_contacts_path() { return config_dir() / "contacts.json"; }
fs::path sent_ledger_path() { return config_dir() / "sent.json"; }

fs::path last_mint_path() {
  if (auto v = text::env_value("TARN_LAST_MINT_PATH")) return fs::path(*v);
  return config_dir() / "last-mint.json";
}

Status write_private(const fs::path& path, std::string_view bytes) {
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error::io_errno(ec.value());
  }
  fs::path tmp = path;
  tmp.replace_extension("json.tmp");

  // Created owner-only from the start: secrets never sit in a readable file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error::io_errno(errno);
  auto fail = [&](int err) {
    ::close(fd);
    return Error::io_errno(err);
  };
  // A leftover temporary file may exist with wider bits.
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  if (Status written = write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return Error::io_errno(errno);

  if (::rename(tmp.c_str(), path.c_str()) != 0) return Error::io_errno(errno);
  ::chmod(path.c_str(), 0600);
  // Make the rename itself durable; a failure here loses nothing already written.
  int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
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

Result<std::string> read_all(int fd, std::size_t max_bytes, Error too_large) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io_errno(errno);
    }
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return too_large;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::optional<std::string>> read_file_if_exists(const fs::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return Error::io_errno(errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Error::io_errno(err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error::io_errno(EISDIR);
  }
  auto out = read_all(fd, max_bytes, Error::io_errno(EFBIG));
  ::close(fd);
  if (!out) return std::move(out).error();
  return std::optional<std::string>(std::move(out).value());
}

}  // namespace tarn_core::store
