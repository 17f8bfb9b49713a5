#include "core/store/lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "core/store/paths.hpp"
#include "core/store/wallets.hpp"
#include "tests/support/child.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn_core::store;
using tarn_test::Child;
using tarn_test::run_together;
using tarn_test::spawn;
using tarn_test::TempDir;
using tarn_test::wait_exit;

WalletRecord watch(const std::string& id) {
  WalletRecord r;
  r.id = id;
  r.name = id;
  r.address = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  r.key_type = "watch";
  r.derivation_path = "";
  return r;
}

// A holder keeps others out until it dies, and its death (SIGKILL, no
// clean-up of its own) frees the store at once.
TEST(StoreLock, HeldUntilItsHolderDiesEvenByKill) {
  TempDir dir;
  int ready[2], never[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(never), 0);
  Child holder;
  holder.pid = spawn([&] {
    auto held = StoreLock::take_in(dir.path());
    char c = held ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) return false;
    return ::read(never[0], &c, 1) >= 0;  // blocks until killed
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  auto busy = StoreLock::take_in(dir.path(), std::chrono::milliseconds(100));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind(), tarn_core::error::Kind::Message);
  EXPECT_NE(busy.error().text().find("the wallet store is busy"), std::string::npos) << busy.error().text();

  ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
  ASSERT_EQ(::waitpid(holder.pid, nullptr, 0), holder.pid);
  holder.pid = -1;
  auto taken = StoreLock::take_in(dir.path(), std::chrono::milliseconds(0));
  ASSERT_TRUE(taken) << taken.error().text();
  EXPECT_EQ(tarn_test::file_mode(dir / std::string(kStoreLockName)), 0600u);
  for (int fd : {ready[0], ready[1], never[0], never[1]}) ::close(fd);
}

// A holder that calls a store function taking the lock again does not wait
// on itself; another thread of the process still waits until the outer
// guard is gone.
TEST(StoreLock, NestedOnOneThreadExclusiveAcrossThreads) {
  TempDir dir;
  auto other_thread_gets_it = [&] {
    bool got = false;
    std::thread t([&] { got = StoreLock::take_in(dir.path(), std::chrono::milliseconds(50)).ok(); });
    t.join();
    return got;
  };
  {
    auto outer = StoreLock::take_in(dir.path(), std::chrono::milliseconds(0));
    ASSERT_TRUE(outer);
    {
      auto inner = StoreLock::take_in(dir.path(), std::chrono::milliseconds(0));
      ASSERT_TRUE(inner) << inner.error().text();
      const fs::path file = dir / "wallets.json";
      ASSERT_TRUE(update_store(file, [](WalletStore& s) -> tarn_core::Status {
        s.wallets.push_back(watch("w"));
        return {};
      }));
    }
    EXPECT_FALSE(other_thread_gets_it());
  }
  EXPECT_TRUE(other_thread_gets_it());
}

TEST(StoreLock, ALinkAtTheLockFileIsNotFollowed) {
  TempDir dir;
  tarn_test::write_text(dir / "elsewhere", "x");
  fs::create_symlink(dir / "elsewhere", dir / std::string(kStoreLockName));
  auto r = StoreLock::take_in(dir.path(), std::chrono::milliseconds(0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
  EXPECT_EQ(tarn_test::read_text(dir / "elsewhere"), "x");
}

// Many processes changing one wallets file at once: every change that was
// reported saved is in the file, in each process's order, and nothing but
// the file and its lock is left in the folder.
TEST(UpdateStore, ConcurrentProcessesLoseNoChange) {
  constexpr int kProcesses = 6;
  constexpr int kChanges = 5;
  TempDir dir;
  const fs::path file = dir / "wallets.json";
  WalletStore seed;
  seed.wallets.push_back(watch("seed"));
  ASSERT_TRUE(save_store(file, seed).ok());

  const auto codes = run_together(kProcesses, [&](int p) {
    for (int i = 0; i < kChanges; ++i) {
      std::string id = std::to_string(p) + "_" + std::to_string(i);
      auto st = update_store(file, [&](WalletStore& s) -> tarn_core::Status {
        s.wallets.push_back(watch(id));
        return {};
      });
      if (!st) return false;
    }
    return true;
  });
  for (int code : codes) EXPECT_EQ(code, 0);

  auto after = load_store(file);
  ASSERT_TRUE(after.ok()) << after.error().text();
  ASSERT_EQ(after->wallets.size(), 1u + kProcesses * kChanges);
  EXPECT_EQ(after->wallets[0].id, "seed");
  std::vector<int> next(kProcesses, 0);
  std::set<std::string> ids;
  for (std::size_t i = 1; i < after->wallets.size(); ++i) {
    const std::string& id = after->wallets[i].id;
    ids.insert(id);
    int p = id[0] - '0';
    EXPECT_EQ(id, std::to_string(p) + "_" + std::to_string(next[p]++));
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kProcesses * kChanges));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"wallets.json", std::string(kStoreLockName)}));
}

}  // namespace
