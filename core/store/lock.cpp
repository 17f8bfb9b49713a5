/*
 * Takes an exclusive flock on one file in the store's folder, polling until a deadline, and counts
 * per thread how many guards are held. The outermost take owns the descriptor; a further take of
 * the same folder on that thread only raises the count. Moves hand a guard over without touching
 * the count, and release lowers it once per guard. The outermost guard must outlive the nested
 * ones, since closing its descriptor ends the lock whatever the count says.
 */
#include "core/store/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/store/paths.hpp"

namespace tarn_core::store {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{20};

// How many guards this thread holds, and the folder of the outermost one.
thread_local int held_depth = 0;
thread_local fs::path held_folder;

}  // namespace

Result<StoreLock> StoreLock::take(std::chrono::milliseconds wait) { return take_in(user_data_dir(), wait); }

Result<StoreLock> StoreLock::take_in(const fs::path& folder, std::chrono::milliseconds wait) {
  // flock belongs to the open file, so a second open here would wait for this thread's own lock.
  if (held_depth > 0 && held_folder == folder) {
    ++held_depth;
    return StoreLock(-1, true);
  }
  if (!folder.empty()) TARN_TRY(create_private_dirs(folder));
  const fs::path path = folder / kStoreLockName;
  auto opened = open_regular_file(path, O_RDWR | O_CREAT);
  if (!opened) return std::move(opened).error();
  const int fd = opened->fd;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = kFirstPause;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (held_depth++ == 0) held_folder = folder;
      return StoreLock(fd, false);
    }
    int err = errno;
    if (err == EINTR) continue;
    // The deadline is read after a try, so a wait of zero still makes one attempt.
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      if (err != EWOULDBLOCK) return Error::io_errno(err);
      // Rounded up to whole seconds: 1500 ms reads as 2 s.
      return Error::message("the wallet store is busy: another TARN Wallet program kept it locked for " +
                            std::to_string((wait.count() + 999) / 1000) + " s; nothing was changed");
    }
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4, 8, 16, then 20 ms.
    pause = std::min(pause * 2, kLongestPause);
  }
}

StoreLock::~StoreLock() { release(); }

StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(other.fd_), nested_(other.nested_) {
  other.fd_ = -1;
  other.nested_ = false;
}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    nested_ = other.nested_;
    other.fd_ = -1;
    other.nested_ = false;
  }
  return *this;
}

// Closing the descriptor drops the lock; the file stays, so that every
// process always locks the same file.
void StoreLock::release() {
  // A moved-from guard has neither mark, so it cannot lower the count twice.
  if (fd_ < 0 && !nested_) return;
  --held_depth;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  nested_ = false;
}

}  // namespace tarn_core::store
