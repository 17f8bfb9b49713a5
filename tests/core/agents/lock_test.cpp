#include "core/agents/lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include "core/agents/agents.hpp"
#include "tests/support/child.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn_core::agents;
using tarn_test::Child;
using tarn_test::run_together;
using tarn_test::ScopedEnv;
using tarn_test::spawn;
using tarn_test::TempDir;
using tarn_test::wait_exit;

class AgentLock : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
  fs::path file = home.path() / "tarn-wallet/agents.lock";

  // A lock file left behind, last modified `offset` seconds from now.
  void leave_lock_file(long offset) {
    fs::create_directories(file.parent_path());
    tarn_test::write_text(file, "");
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += offset;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
};

ino_t inode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

TEST_F(AgentLock, TakesTheFileWithItsHolderAndDeletesItOnDrop) {
  {
    auto held = lock();
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(held->path(), file);
    ASSERT_TRUE(fs::exists(file));
    // "<pid> <start time>\n": the start time tells a reused pid apart.
    const std::string text = tarn_test::read_text(file);
    const std::string pid = std::to_string(::getpid()) + " ";
    EXPECT_EQ(text.rfind(pid, 0), 0u) << text;
    EXPECT_GT(text.size(), pid.size() + 1);
    EXPECT_EQ(text.find_first_not_of("0123456789", pid.size()), text.size() - 1) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(tarn_test::file_mode(file), 0600u);
    Lock moved = std::move(*held);
    EXPECT_TRUE(fs::exists(file));
  }
  EXPECT_FALSE(fs::exists(file));
}

// The agent files' folder is made owner-only whatever the umask, and one an
// older version left open to everyone is closed.
TEST_F(AgentLock, TheConfigurationFolderIsOwnerOnly) {
  mode_t old_mask = ::umask(0);
  auto made = lock();
  ::umask(old_mask);
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(tarn_test::file_mode(file.parent_path()), 0700u);
  made = tarn_core::Result<Lock>(tarn_core::Error::message("dropped"));
  ::chmod(file.parent_path().c_str(), 0777);
  ASSERT_TRUE(lock());
  EXPECT_EQ(tarn_test::file_mode(file.parent_path()), 0700u);
}

TEST_F(AgentLock, FileOlderThanTheLimitIsTakenAtOnce) {
  for (long offset : {-11L, -3600L}) {
    leave_lock_file(offset);
    ino_t stale = inode_of(file);
    fs::path kept = home.path() / "kept";
    fs::create_hard_link(file, kept);  // keeps the stale inode number from coming back
    auto held = lock();
    ASSERT_TRUE(held) << offset << ": " << held.error().text();
    EXPECT_NE(inode_of(file), stale);
    fs::remove(kept);
  }
}

// A clock set back must not leave a lock file that never ages.
TEST_F(AgentLock, FileFarInTheFutureCountsAsLeftBehind) {
  leave_lock_file(3600);
  auto held = lock();
  ASSERT_TRUE(held) << held.error().text();
}

TEST_F(AgentLock, ReleaseLeavesAnotherHoldersFileAlone) {
  auto held = lock();
  ASSERT_TRUE(held);
  // Another process judged ours stale, deleted it and took the lock.
  fs::rename(file, home.path() / "ours");
  tarn_test::write_text(file, "");
  held = tarn_core::Result<Lock>(tarn_core::Error::message("dropped"));
  EXPECT_TRUE(fs::exists(file));

  // Dropping a guard whose file is already gone reports nothing.
  fs::remove(file);
  auto again = lock();
  ASSERT_TRUE(again);
  fs::remove(file);
}

TEST_F(AgentLock, AFreshFileMakesOthersWaitThenFail) {
  using clock = std::chrono::steady_clock;
  // Two fresh lock files at once, each in its own folder: one just made,
  // one a few seconds in the future.
  TempDir other;
  pid_t child = spawn([&] {
    ScopedEnv x("XDG_CONFIG_HOME", other.path().string());
    fs::path f = other.path() / "tarn-wallet/agents.lock";
    fs::create_directories(f.parent_path());
    tarn_test::write_text(f, "");
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 5;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, f.c_str(), times, 0) != 0) return false;
    auto r = lock();
    return !r && r.error().text() == "agent store is busy" && fs::exists(f);
  });
  leave_lock_file(0);
  auto start = clock::now();
  auto r = lock();
  auto waited = clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Message);
  EXPECT_EQ(r.error().text(), "agent store is busy");
  // 200 tries with a 25 ms pause after each.
  EXPECT_GE(waited, std::chrono::milliseconds(200 * 25));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(wait_exit(child), 0);
}

TEST_F(AgentLock, AHolderInAnotherProcessOutlastsTheWait) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t holder = spawn([&] {
    auto held = lock();
    char c = held ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) return false;
    if (::read(done[0], &c, 1) < 0) return false;  // hold until the parent has given up
    return held.ok();
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto r = lock();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "agent store is busy");
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  EXPECT_EQ(wait_exit(holder), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(lock());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// A holder killed while it held the lock: the next caller takes it at once,
// long before the age rule (11 s) would, where waiting would end in
// "agent store is busy" after five seconds.
TEST_F(AgentLock, AKilledHoldersLockIsTakenAtOnce) {
  int ready[2], never[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(never), 0);
  pid_t holder = spawn([&] {
    auto held = lock();
    char c = held ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) return false;
    return ::read(never[0], &c, 1) >= 0;  // blocks until killed
  });
  Child reap{holder};  // killed and reaped on every path out of the test
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  reap.pid = -1;
  ASSERT_TRUE(fs::exists(file));
  const std::string left = tarn_test::read_text(file);
  EXPECT_EQ(left.rfind(std::to_string(holder) + " ", 0), 0u) << left;

  auto held = lock();
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_NE(tarn_test::read_text(file), left);
  for (int fd : {ready[0], ready[1], never[0], never[1]}) ::close(fd);
}

// Fresh lock files judged by their contents: a holder that no longer runs
// (no such pid, or a live pid whose start time differs: a reused pid) is
// gone; contents of another form fall back to the age rule and wait.
TEST_F(AgentLock, FreshFilesAreJudgedByTheirHolder) {
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {
      {"2147483646 12345\n", true},
      {std::to_string(::getpid()) + " 1\n", true},
      {"holder: me\n", false},
  };
  for (const auto& c : cases) {
    fs::create_directories(file.parent_path());
    tarn_test::write_text(file, c.text);
    auto r = lock();
    EXPECT_EQ(r.ok(), c.taken) << c.text;
    if (!r) {
      EXPECT_EQ(r.error().text(), "agent store is busy");
      EXPECT_EQ(tarn_test::read_text(file), c.text);
      fs::remove(file);
    }
  }
}

TEST_F(AgentLock, ConcurrentProcessesLoseNoChange) {
  constexpr int kProcesses = 4;
  constexpr int kCycles = 15;
  const auto codes = run_together(kProcesses, [&](int p) {
    for (int i = 0; i < kCycles; ++i) {
      auto held = lock();
      if (!held) return false;
      auto book = load_tasks_for_change();
      if (!book) return false;
      Task t;
      t.id = "tk_" + std::to_string(p) + "_" + std::to_string(i);
      t.agent_id = "ag_" + std::to_string(p);
      t.args = nlohmann::json::object();
      t.status = TaskStatus::Allowed;
      t.created = t.updated = now();
      book->tasks.push_back(std::move(t));
      if (!save_tasks(*book)) return false;
    }
    return true;
  });
  for (int code : codes) EXPECT_EQ(code, 0);

  TaskBook book = load_tasks();
  ASSERT_EQ(book.tasks.size(), static_cast<std::size_t>(kProcesses * kCycles));
  std::set<std::string> ids;
  std::vector<int> next(kProcesses, 0);
  for (const auto& t : book.tasks) {
    ids.insert(t.id);
    int p = t.agent_id.back() - '0';
    // Each process's changes appear in the order it made them.
    EXPECT_EQ(t.id, "tk_" + std::to_string(p) + "_" + std::to_string(next[p]++));
  }
  EXPECT_EQ(ids.size(), book.tasks.size());
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
