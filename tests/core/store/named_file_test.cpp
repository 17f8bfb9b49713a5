// The one writer of files the environment names: never the wallet's own
// files, however the path reaches them, never through a link, and a file
// that shares the vault's bytes through a hard link is replaced by name.
#include "core/store/named_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = tarn_core::store;
using tarn_core::error::Kind;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::write_text;

constexpr const char* kVault = R"({"active_id":"w1","wallets":[{"id":"w1","secret":"sealed"}]})";
constexpr const char* kPicture = "\x89PNG\r\n\x1a\n a picture";

constexpr const char* kTasks = R"({"tasks":[{"id":"tk_1","tool":"send"}]})";

class NamedFile : public ::testing::Test {
 protected:
  TempDir home;
  TempDir elsewhere;
  // The account's own home, as the password database would give it.
  std::optional<fs::path> account = home.path();
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (home / "conf").string()};
  ScopedEnv cache{"XDG_CACHE_HOME", (home / "cached").string()};
  fs::path data = home / ".local/share/tarn-wallet";
  fs::path vault = data / "wallets.json";

  void SetUp() override {
    for (const auto& dir : {data, home / "conf/tarn-wallet", home / "cached/tarn-wallet/idl"}) {
      fs::create_directories(dir);
    }
    write_text(vault, kVault);
  }

  // Everything in the wallet's data folder, by name and bytes.
  std::string data_listing() const {
    std::string out;
    for (const auto& name : tarn_test::folder_names(data)) out += name + "=" + read_text(data / name) + "\n";
    return out;
  }
};

TEST_F(NamedFile, NothingOfTheWalletsOwnIsEverWritten) {
  const fs::path out = elsewhere.path();
  fs::create_directory_symlink(data, out / "looks-harmless");
  fs::create_symlink(vault, out / "link.png");
  const std::string inside = "it is inside the wallet's own folders";
  struct Case {
    fs::path path;
    std::string why;
  } cases[] = {
      {vault, inside},
      {data / "other.png", inside},
      {data, inside},
      {home / ".local/share/tarn-vault/wallets.json", inside},
      {home / ".local/share/mossbank-wallet/wallets.json", inside},
      {home / "conf/tarn-wallet/agents.json", inside},
      {home / "cached/tarn-wallet/idl/shot.png", inside},
      {home / ".cache/tarn-wallet/shot.png", inside},
      {out / "looks-harmless/wallets.json", inside},
      {out / "." / ".." / out.filename() / "looks-harmless" / "settings.json", inside},
      {out / "looks-harmless/new-folder/shot.png", inside},
      {out / "link.png", "it is a symbolic link"},
      {out / "..", "it names no file"},
  };
  const std::string before = data_listing();
  for (const store::NamedFile& kind : {store::kScreenshot, store::kLastMintRecord, store::kDappAnswer}) {
    for (const auto& c : cases) {
      const std::string want = "The " + std::string(kind.what) + " cannot go to " + c.path.string() + ": " + c.why;
      EXPECT_EQ(store::named_file_refusal(kind, c.path.string(), account), want) << c.path;
      const auto written = store::write_named_file(kind, c.path, kPicture, account);
      ASSERT_FALSE(written) << kind.what << " at " << c.path;
      EXPECT_EQ(written.error().kind(), Kind::Message);
      EXPECT_EQ(written.error().text(), want);
    }
  }
  // Byte for byte, and no temporary file left beside it.
  EXPECT_EQ(read_text(vault), kVault);
  EXPECT_EQ(data_listing(), before);
  EXPECT_TRUE(fs::is_symlink(out / "link.png"));
  EXPECT_FALSE(fs::exists(data / "new-folder"));
}

// Outside the wallet's folders: a screenshot and the last-mint record
// replace a file by its name, the dApp's answer takes only a new or empty one.
TEST_F(NamedFile, WhatMayStandAtTheNameDependsOnTheFile) {
  const fs::path out = elsewhere.path();
  ASSERT_EQ(::link(vault.c_str(), (out / "hard.png").c_str()), 0);
  write_text(out / "old.png", "an older picture");
  ASSERT_EQ(::chmod((out / "old.png").c_str(), 0644), 0);
  write_text(out / "empty.json", "");
  const std::string full = "it already holds something; the answer goes only to a new or empty file";
  struct Case {
    store::NamedFile kind;
    fs::path path;
    std::string refused;  // empty: written
  } cases[] = {
      // A hard link shares the vault's bytes, never its name: the name is replaced.
      {store::kScreenshot, out / "hard.png", ""},
      {store::kScreenshot, out / "old.png", ""},
      {store::kScreenshot, out / "new.png", ""},
      {store::kLastMintRecord, out / "old.png", ""},
      {store::kDappAnswer, out / "old.png", full},
      {store::kDappAnswer, out / "empty.json", ""},
      {store::kDappAnswer, out / "answer.json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind.what) + " at " + c.path.string());
    const std::string before = fs::exists(c.path) ? read_text(c.path) : "";
    const auto written = store::write_named_file(c.kind, c.path, kPicture, account);
    if (!c.refused.empty()) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().text(), "The " + std::string(c.kind.what) + " cannot go to " + c.path.string() +
                                            ": " + c.refused);
      EXPECT_EQ(read_text(c.path), before);
      continue;
    }
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(read_text(c.path), kPicture);
    EXPECT_EQ(tarn_test::file_mode(c.path), 0600u);
  }
  EXPECT_EQ(read_text(vault), kVault);
  EXPECT_EQ(tarn_test::folder_names(out).size(), 5u);  // no temporary file left
}

// A screenshot never makes a folder; the last-mint record makes its own, owner-only.
TEST_F(NamedFile, OnlyTheLastMintRecordMakesItsFolder) {
  const fs::path shot = elsewhere / "missing/shot.png";
  const auto refused = store::write_named_file(store::kScreenshot, shot, kPicture, account);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::Io);
  EXPECT_FALSE(fs::exists(elsewhere / "missing"));

  const fs::path record = elsewhere / "new/folder/mint.json";
  ASSERT_TRUE(store::write_named_file(store::kLastMintRecord, record, "{}", account));
  EXPECT_EQ(read_text(record), "{}");
  EXPECT_EQ(tarn_test::file_mode(elsewhere / "new/folder"), 0700u);
}

// A launcher may move HOME and the XDG folders; the folders under the
// account's own home, with their default names, stay the wallet's.
TEST_F(NamedFile, MovedFoldersLeaveTheAccountsOwnGuarded) {
  const fs::path moved = elsewhere / "moved-home";
  const fs::path conf = home / ".config/tarn-wallet";
  fs::create_directories(conf);
  fs::create_directories(home / ".cache/tarn-wallet");
  const fs::path tasks = conf / "agent-tasks.json";
  write_text(tasks, kTasks);
  fs::create_directory_symlink(data, elsewhere / "to-data");
  const std::string inside = "it is inside the wallet's own folders";
  struct Case {
    const char* what;
    std::optional<std::string> home_env, config_env, cache_env;
    fs::path path;
    std::string why;  // empty: written
  } cases[] = {
      {"HOME moved", moved.string(), std::nullopt, std::nullopt, vault, inside},
      {"HOME moved", moved.string(), std::nullopt, std::nullopt, tasks, inside},
      {"HOME moved", moved.string(), std::nullopt, std::nullopt, home / ".local/share/tarn-vault/wallets.json",
       inside},
      {"HOME moved", moved.string(), std::nullopt, std::nullopt, home / ".cache/tarn-wallet/shot.png", inside},
      {"HOME moved, a link", moved.string(), std::nullopt, std::nullopt, elsewhere / "to-data/wallets.json", inside},
      {"XDG_CONFIG_HOME moved", home.path().string(), (moved / ".config").string(), std::nullopt, tasks, inside},
      {"all moved", moved.string(), (moved / ".config").string(), (moved / ".cache").string(), tasks, inside},
      {"all moved", moved.string(), (moved / ".config").string(), (moved / ".cache").string(),
       home / ".local/share/tarn-wallet/new-folder/mint.json", inside},
      // The moved folders are the wallet's too, and the rest of the home is not.
      {"HOME moved", moved.string(), std::nullopt, std::nullopt, moved / ".local/share/tarn-wallet/wallets.json",
       inside},
      {"HOME moved", moved.string(), std::nullopt, std::nullopt, home / "Pictures/shot.png", ""},
  };
  fs::create_directories(home / "Pictures");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.path.string());
    ScopedEnv home_moved("HOME", c.home_env);
    ScopedEnv config_moved("XDG_CONFIG_HOME", c.config_env);
    ScopedEnv cache_moved("XDG_CACHE_HOME", c.cache_env);
    for (const store::NamedFile& kind : {store::kScreenshot, store::kLastMintRecord}) {
      const auto written = store::write_named_file(kind, c.path, kPicture, account);
      if (c.why.empty()) {
        EXPECT_TRUE(written) << written.error().text();
        continue;
      }
      ASSERT_FALSE(written) << kind.what;
      EXPECT_EQ(written.error().text(), "The " + std::string(kind.what) + " cannot go to " + c.path.string() +
                                            ": " + c.why);
    }
  }
  EXPECT_EQ(read_text(home / "Pictures/shot.png"), kPicture);
  // Byte for byte, and nothing beside them.
  EXPECT_EQ(read_text(vault), kVault);
  EXPECT_EQ(read_text(tasks), kTasks);
  EXPECT_EQ(tarn_test::folder_names(data), std::vector<std::string>{"wallets.json"});
  EXPECT_EQ(tarn_test::folder_names(conf), std::vector<std::string>{"agent-tasks.json"});
  EXPECT_TRUE(tarn_test::folder_names(home / ".cache/tarn-wallet").empty());
  EXPECT_FALSE(fs::exists(moved));
}

// Writes `text` to the file descriptor whole; a child's report to its parent.
void report(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Runs `body` in a child process with its own user and mount namespaces, in
// which `folder` is bind-mounted at `at`: the same folder under another path,
// device and inode alike. What `body` returns comes back; nothing, with the
// reason in `why`, when this system allows no such mount.
std::optional<std::string> with_bind_mount(const fs::path& folder, const fs::path& at,
                                           const std::function<std::string()>& body, std::string& why) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    why = "no pipe";
    return std::nullopt;
  }
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    why = "no child process";
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    const auto write_file = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return false;
      const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      return done;
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      report(pipe_fds[1], std::string("-unshare: ") + std::strerror(errno));
      ::_exit(0);
    }
    // The same ids inside as outside: the child stays the owner of the test's files.
    write_file("/proc/self/setgroups", "deny");
    if (!write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      report(pipe_fds[1], "-no id map");
      ::_exit(0);
    }
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      report(pipe_fds[1], std::string("-bind mount: ") + std::strerror(errno));
      ::_exit(0);
    }
    report(pipe_fds[1], "+" + body());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
    why = "the child failed";
    return std::nullopt;
  }
  if (out[0] == '-') {
    why = out.substr(1);
    return std::nullopt;
  }
  return out.substr(1);
}

// A bind mount shows the data folder under a path no wallet folder has:
// judged by device and inode, it is still the wallet's.
TEST_F(NamedFile, AWalletFolderMountedElsewhereIsStillTheWallets) {
  const fs::path at = elsewhere / "mounted";
  fs::create_directory(at);
  fs::create_directories(data / "icons");
  const fs::path paths[] = {at / "wallets.json", at / "new.png", at / "icons/coin.png", at / "new-folder/mint.json"};
  std::string why;
  const auto replies = with_bind_mount(data, at, [&] {
    std::string out;
    for (const fs::path& path : paths) {
      for (const store::NamedFile& kind : {store::kScreenshot, store::kLastMintRecord, store::kDappAnswer}) {
        const auto refusal = store::named_file_refusal(kind, path.string(), account);
        const auto written = store::write_named_file(kind, path, kPicture, account);
        out += refusal.value_or("allowed") + "|" + (written ? "written" : written.error().text()) + "\n";
      }
    }
    return out;
  }, why);
  if (!replies) GTEST_SKIP() << "no bind mount on this system: " << why;
  std::string want;
  for (const fs::path& path : paths) {
    for (const store::NamedFile& kind : {store::kScreenshot, store::kLastMintRecord, store::kDappAnswer}) {
      const std::string refused = "The " + std::string(kind.what) + " cannot go to " + path.string() +
                                  ": it is inside the wallet's own folders";
      want += refused + "|" + refused + "\n";
    }
  }
  EXPECT_EQ(*replies, want);
  // Byte for byte, and nothing beside it.
  EXPECT_EQ(read_text(vault), kVault);
  EXPECT_EQ(tarn_test::folder_names(data), (std::vector<std::string>{"icons", "wallets.json"}));
  EXPECT_TRUE(fs::is_empty(data / "icons"));
}

// The account's home comes from the password database, whatever HOME says.
TEST(AccountHome, IsThePasswordDatabasesHomeOfThisUser) {
  std::optional<std::string> listed;
  std::ifstream passwd("/etc/passwd");
  for (std::string line; std::getline(passwd, line);) {
    // name:password:uid:gid:comment:home:shell
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
    if (fields.size() >= 6 && fields[2] == std::to_string(::getuid())) {
      listed = fields[5];
      break;
    }
  }
  if (!listed) GTEST_SKIP() << "this user is not listed in /etc/passwd";
  tarn_test::TempDir elsewhere;
  ScopedEnv moved("HOME", elsewhere.path().string());
  EXPECT_EQ(store::account_home(), std::optional<fs::path>(*listed));
}

}  // namespace
