#pragma once
// The one lock around every load-change-save of the store's files (wallets,
// settings, contacts and the side records): an advisory flock on
// "store.lock" beside wallets.json. The kernel drops it when its holder
// dies, so a killed program never leaves the store locked. The command line,
// the window and the signer all take it; readers never do, because every
// file is replaced whole by a rename.
#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/model/error.hpp"

namespace tarn_core::store {

inline constexpr std::string_view kStoreLockName = "store.lock";
// Long enough for another program's key derivation under the lock.
inline constexpr std::chrono::milliseconds kStoreLockWait{60000};

// Nested takes on one thread (a holder calling update_store or
// remember_nonce) pass at once; another thread of the same process waits
// like another process. A guard is released on the thread that took it.
class StoreLock {
 public:
  // The lock of the data directory (beside wallets_path()).
  static Result<StoreLock> take(std::chrono::milliseconds wait = kStoreLockWait);
  // The lock of the store whose files lie in `folder`.
  static Result<StoreLock> take_in(const std::filesystem::path& folder,
                                   std::chrono::milliseconds wait = kStoreLockWait);

  ~StoreLock();
  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  StoreLock(int fd, bool nested) : fd_(fd), nested_(nested) {}
  void release();

  int fd_ = -1;
  bool nested_ = false;  // taken inside another take on this thread: releases nothing
};

}  // namespace tarn_core::store
