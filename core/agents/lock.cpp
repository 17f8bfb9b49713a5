#include "core/agents/lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/store/paths.hpp"

namespace tarn_core::agents {

namespace fs = std::filesystem;

namespace {

constexpr int kTries = 200;
constexpr auto kPause = std::chrono::milliseconds(25);
constexpr std::chrono::seconds kStaleAfter{11};

FileIdentity identity(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim}; }

bool same_file(const struct stat& st, const FileIdentity& id) {
  return st.st_dev == id.dev && st.st_ino == id.ino && st.st_mtim.tv_sec == id.mtime.tv_sec &&
         st.st_mtim.tv_nsec == id.mtime.tv_nsec;
}

// Deletes the file only while it is still the one we looked at, so that a
// lock another process created in the meantime survives.
void remove_if_same(const fs::path& path, const FileIdentity& id) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && same_file(st, id)) ::unlink(path.c_str());
}

// How long ago the file was last modified. A time in the future counts by
// its distance too: a clock set back must not leave a lock that never ages.
std::chrono::nanoseconds age_of(const struct stat& st) {
  auto mtime = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto diff = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch) - mtime;
  return diff < diff.zero() ? -diff : diff;
}

}  // namespace

Lock::~Lock() { release(); }

Lock::Lock(Lock&& other) noexcept : path_(std::move(other.path_)), id_(other.id_) {
  other.path_.clear();
}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    id_ = other.id_;
    other.path_.clear();
  }
  return *this;
}

void Lock::release() {
  if (path_.empty()) return;
  remove_if_same(path_, id_);
  path_.clear();
}

fs::path lock_path() { return store::config_dir() / "agents.lock"; }

Result<Lock> lock() {
  fs::path path = lock_path();
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error::io_errno(ec.value());
  }
  for (int attempt = 0; attempt < kTries; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      struct stat st;
      bool known = ::fstat(fd, &st) == 0;
      ::close(fd);
      if (known) return Lock(path, identity(st));
      // Without its identity we could never release it safely.
      ::unlink(path.c_str());
    } else {
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && age_of(st) >= kStaleAfter) {
        remove_if_same(path, identity(st));
        continue;
      }
    }
    std::this_thread::sleep_for(kPause);
  }
  return Error::message("agent store is busy");
}

}  // namespace tarn_core::agents
