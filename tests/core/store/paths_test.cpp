#include "core/store/paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;

TEST(ConfigDir, FollowsXdgConfigHomeThenHome) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  {
    ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(tarn_core::store::config_dir(), home.path() / ".config/tarn-wallet");
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", "");
    EXPECT_EQ(tarn_core::store::config_dir(), home.path() / ".config/tarn-wallet");
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", "/somewhere/cfg");
    EXPECT_EQ(tarn_core::store::config_dir(), fs::path("/somewhere/cfg/tarn-wallet"));
  }
}

TEST(UserDataDir, PrefersTheFirstCandidateHoldingAWalletsFile) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  fs::path base = home.path() / ".local/share";
  tarn_test::write_text(base / "tarn-vault/wallets.json", "{}");
  EXPECT_EQ(tarn_core::store::user_data_dir(), base / "tarn-vault");
  EXPECT_FALSE(fs::exists(base / "tarn-wallet"));
  tarn_test::write_text(base / "tarn-wallet/wallets.json", "{}");
  EXPECT_EQ(tarn_core::store::user_data_dir(), base / "tarn-wallet");
}

TEST(LastMintPath, TrimsTheOverride) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  {
    ScopedEnv m("TARN_LAST_MINT_PATH", "  /x/mint.json \n");
    EXPECT_EQ(tarn_core::store::last_mint_path(), fs::path("/x/mint.json"));
  }
  {
    ScopedEnv m("TARN_LAST_MINT_PATH", "   ");
    EXPECT_EQ(tarn_core::store::last_mint_path(), home.path() / ".config/tarn-wallet/last-mint.json");
  }
}

TEST(WritePrivate, ReplacesTheFileOwnerOnlyAndLeavesNoTemporary) {
  TempDir dir;
  fs::path p = dir / "cfg/sent.json";
  tarn_test::write_text(p, "old");
  ::chmod(p.c_str(), 0644);
  ASSERT_TRUE(tarn_core::store::write_private(p, "{\n  \"a\": 1\n}"));
  EXPECT_EQ(tarn_test::read_text(p), "{\n  \"a\": 1\n}");
  EXPECT_EQ(tarn_test::file_mode(p), 0600u);
  EXPECT_FALSE(fs::exists(dir / "cfg/sent.json.tmp"));
}

TEST(WritePrivate, FailsWithIoWhenTheParentCannotBeMade) {
  TempDir dir;
  tarn_test::write_text(dir / "file", "x");
  auto r = tarn_core::store::write_private(dir / "file/sub/x.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
  EXPECT_EQ(r.error().text().rfind("io: ", 0), 0u);
}

TEST(WritePrivate, LeftoverTemporaryIsReplacedOwnerOnly) {
  TempDir dir;
  fs::path p = dir / "sent.json";
  tarn_test::write_text(dir / "sent.json.tmp", "stale and much longer than the new bytes");
  ::chmod((dir / "sent.json.tmp").c_str(), 0666);
  ASSERT_TRUE(tarn_core::store::write_private(p, "new"));
  EXPECT_EQ(tarn_test::read_text(p), "new");
  EXPECT_EQ(tarn_test::file_mode(p), 0600u);
  EXPECT_FALSE(fs::exists(dir / "sent.json.tmp"));
}

TEST(WritePrivate, NeverWritesThroughALinkAtTheTemporaryName) {
  TempDir dir;
  fs::path target = dir / "elsewhere";
  tarn_test::write_text(target, "untouched");
  fs::create_symlink(target, dir / "nonces.json.tmp");
  auto r = tarn_core::store::write_private(dir / "nonces.json", "secret");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
  EXPECT_EQ(tarn_test::read_text(target), "untouched");
  EXPECT_FALSE(fs::exists(dir / "nonces.json"));
}

TEST(WritePrivate, AFailedRenameKeepsTheOldEntryAndAnOwnerOnlyTemporary) {
  // The temporary is "<stem>.json.tmp"; it is owner-only from its creation, so
  // the copy a failed rename leaves behind is too, whatever the umask.
  struct Case {
    const char* name;
    const char* tmp;
  } cases[] = {{"sent.json", "sent.json.tmp"}, {"wallets", "wallets.json.tmp"}};
  mode_t old_mask = ::umask(0);
  for (const auto& c : cases) {
    TempDir dir;
    // A non-empty folder where the file should go makes the rename fail.
    tarn_test::write_text(dir / c.name / "keep", "x");
    auto r = tarn_core::store::write_private(dir / c.name, "secret");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
    EXPECT_EQ(tarn_test::read_text(dir / c.name / "keep"), "x");
    ASSERT_TRUE(fs::exists(dir / c.tmp)) << c.tmp;
    EXPECT_EQ(tarn_test::file_mode(dir / c.tmp), 0600u);
    EXPECT_EQ(tarn_test::read_text(dir / c.tmp), "secret");
  }
  ::umask(old_mask);
}

// The descriptor reader stops at its limit with the caller's error; the file
// reader tells a missing file from one over its limit.
TEST(ReadAll, LimitsAndMissingFiles) {
  using tarn_core::Error;
  struct Case {
    std::string bytes;
    std::size_t max;
    bool fits;
  } cases[] = {{"", 0, true}, {"abc", 3, true}, {"abcd", 3, false}, {std::string(70000, 'x'), 70000, true}};
  for (const auto& c : cases) {
    TempDir dir;
    fs::path p = dir / "f";
    ASSERT_TRUE(tarn_core::store::write_private(p, c.bytes));
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto r = tarn_core::store::read_all(fd, c.max, Error::message("too large"));
    ::close(fd);
    auto file = tarn_core::store::read_file_if_exists(p, c.max);
    ASSERT_EQ(r.ok(), c.fits) << c.max;
    ASSERT_EQ(file.ok(), c.fits) << c.max;
    if (c.fits) {
      EXPECT_EQ(*r, c.bytes);
      EXPECT_EQ(**file, c.bytes);
    } else {
      EXPECT_EQ(r.error(), Error::message("too large"));
      EXPECT_EQ(file.error(), Error::io_errno(EFBIG));
    }
  }
  TempDir dir;
  auto missing = tarn_core::store::read_file_if_exists(dir / "none.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  auto folder = tarn_core::store::read_file_if_exists(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), Error::io_errno(EISDIR));
}

// The folders under a really empty environment: a child started by env -i with
// only the variables each case names.
struct DirsCase {
  const char* label;
  std::vector<std::string> env;  // NAME=value; "HOME=@" stands for the case's temporary home
  std::string config;            // "@" is the temporary home, "~" the working directory
  std::string data;
};

std::vector<std::string> probe(const fs::path& cwd, const std::vector<std::string>& env) {
  std::vector<std::string> argv = {"env", "-i", "-C", cwd.string()};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back((tarn_test::binary_dir() / "test-tools/dirs_probe").string());
  auto r = tarn_test::run_process(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string expand(std::string s, const fs::path& home, const fs::path& cwd) {
  if (s.starts_with("@")) return home.string() + s.substr(1);
  if (s.starts_with("~")) return cwd.string() + s.substr(1);
  return s;
}

TEST(StoreDirs, FollowTheEnvironmentOfAnEmptyProcess) {
  const DirsCase cases[] = {
      {"nothing set", {}, "/tmp/.config/tarn-wallet", "/tmp/.local/share/tarn-wallet"},
      {"home only", {"HOME=@"}, "@/.config/tarn-wallet", "@/.local/share/tarn-wallet"},
      {"empty xdg", {"HOME=@", "XDG_CONFIG_HOME="}, "@/.config/tarn-wallet", "@/.local/share/tarn-wallet"},
      {"xdg set", {"HOME=@", "XDG_CONFIG_HOME=/srv/cfg"}, "/srv/cfg/tarn-wallet", "@/.local/share/tarn-wallet"},
      {"xdg without home", {"XDG_CONFIG_HOME=/srv/cfg"}, "/srv/cfg/tarn-wallet", "/tmp/.local/share/tarn-wallet"},
      {"blank xdg counts", {"HOME=@", "XDG_CONFIG_HOME= "}, " /tarn-wallet", "@/.local/share/tarn-wallet"},
      {"xdg not utf-8", {"HOME=@", "XDG_CONFIG_HOME=/srv/\xff"}, "@/.config/tarn-wallet", "@/.local/share/tarn-wallet"},
      {"empty home", {"HOME="}, ".config/tarn-wallet", ".local/share/tarn-wallet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir home, cwd;
    std::vector<std::string> env;
    for (std::string kv : c.env) {
      if (kv == "HOME=@") kv = "HOME=" + home.path().string();
      env.push_back(kv);
    }
    auto lines = probe(cwd.path(), env);
    ASSERT_EQ(lines.size(), 5u);
    std::string config = expand(c.config, home.path(), cwd.path());
    std::string data = expand(c.data, home.path(), cwd.path());
    EXPECT_EQ(lines[0], config);
    EXPECT_EQ(lines[1], data);
    EXPECT_EQ(lines[2], data + "/wallets.json");
    EXPECT_EQ(lines[3], config + "/sent.json");
    EXPECT_EQ(lines[4], config + "/last-mint.json");
    // The data folder is created (relative to the working directory when HOME is empty).
    fs::path made = fs::path(data).is_absolute() ? fs::path(data) : cwd.path() / data;
    EXPECT_TRUE(fs::is_directory(made)) << made;
  }
}

TEST(StoreDirs, LastMintOverrideInAnEmptyProcess) {
  TempDir home, cwd;
  auto lines = probe(cwd.path(), {"HOME=" + home.path().string(), "TARN_LAST_MINT_PATH=  mints/last.json \t"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "mints/last.json");
  lines = probe(cwd.path(), {"HOME=" + home.path().string(), "TARN_LAST_MINT_PATH=   "});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], home.path().string() + "/.config/tarn-wallet/last-mint.json");
}

}  // namespace
