#pragma once
// The cross-process lock around every load-change-save of the agent files:
// "agents.lock" exists while a process holds it. Taken by an exclusive
// create, released by deleting it. It holds "<pid> <start time>\n" of its
// holder (the start time from /proc/<pid>/stat, so a reused pid is told
// apart): a lock whose holder no longer runs is taken at once. A file 11
// seconds old, or one whose contents are not of that form, counts as left
// behind as well.
#include <sys/types.h>
#include <time.h>

#include <filesystem>

#include "core/model/error.hpp"

namespace tarn_core::agents {

// Which file a lock is: a deleted file's inode number can come back for a
// new one, so the modification time is part of it.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
};

class Lock {
 public:
  Lock(std::filesystem::path path, FileIdentity id) : path_(std::move(path)), id_(id) {}
  ~Lock();
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  void release();

  std::filesystem::path path_;  // empty once moved from
  FileIdentity id_;
};

std::filesystem::path lock_path();

// Blocks for at most about five seconds; then "agent store is busy".
Result<Lock> lock();

}  // namespace tarn_core::agents
