/*
 * Checks where the store puts its config, data and last-mint files, and what its private writer,
 * orphan clean-up and bounded readers do to real files. The path tests come in two styles: some
 * change variables inside the test process through scoped guards, others start a probe program
 * under an emptied environment and compare the lines it prints. The writer tests work in temporary
 * folders and check the outcome, the bytes, the mode bits and often the full folder listing, so a
 * stray temporary shows up as an extra name. Umask, file-size limit and signal handlers belong to
 * the whole process, so tests that change them put the old values back.
 */
#include "core/store/paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <sstream>
#include <vector>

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
    // An empty value counts as unset, so the result is the same as in the block above and not a
    // path starting at the root.
    ScopedEnv x("XDG_CONFIG_HOME", "");
    EXPECT_EQ(tarn_core::store::config_dir(), home.path() / ".config/tarn-wallet");
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", "/somewhere/cfg");
    EXPECT_EQ(tarn_core::store::config_dir(), fs::path("/somewhere/cfg/tarn-wallet"));
  }
}

// With a wallets file only in tarn-vault, that folder is chosen; once tarn-wallet holds one as
// well, tarn-wallet wins although the other file is still there.
TEST(UserDataDir, PrefersTheFirstCandidateHoldingAWalletsFile) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  fs::path base = home.path() / ".local/share";
  tarn_test::write_text(base / "tarn-vault/wallets.json", "{}");
  EXPECT_EQ(tarn_core::store::user_data_dir(), base / "tarn-vault");
  // Choosing the fallback must not create the preferred folder as a side effect.
  EXPECT_FALSE(fs::exists(base / "tarn-wallet"));
  tarn_test::write_text(base / "tarn-wallet/wallets.json", "{}");
  EXPECT_EQ(tarn_core::store::user_data_dir(), base / "tarn-wallet");
}

TEST(LastMintPath, TrimsTheOverride) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  {
    // Whitespace goes at both ends, the newline included: two leading spaces and the trailing
    // space and newline are dropped, leaving /x/mint.json.
    ScopedEnv m("TARN_LAST_MINT_PATH", "  /x/mint.json \n");
    EXPECT_EQ(tarn_core::store::last_mint_path(), fs::path("/x/mint.json"));
  }
  {
    // A value of spaces alone trims to nothing and counts as no override, so the default under the
    // config folder applies.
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
  // The replaced file was 0644, so 0600 shows that the mode is not carried over from the old file.
  EXPECT_EQ(tarn_test::file_mode(p), 0600u);
  EXPECT_EQ(tarn_test::folder_names(dir / "cfg"), std::vector<std::string>{"sent.json"});
}

TEST(WritePrivate, FailsWithIoWhenTheParentCannotBeMade) {
  TempDir dir;
  tarn_test::write_text(dir / "file", "x");
  // The path runs through a regular file, so the folder file/sub cannot be created by anyone,
  // whatever their permissions.
  auto r = tarn_core::store::write_private(dir / "file/sub/x.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(r.error().text().rfind("io: ", 0), 0u);
}

// Files another writer is in the middle of (or an older version left) at the
// old shared temporary name are neither used nor touched.
TEST(WritePrivate, AnotherWritersTemporaryIsNeverTouched) {
  TempDir dir;
  fs::path p = dir / "sent.json";
  tarn_test::write_text(dir / "sent.json.tmp", "another writer's bytes");
  fs::path target = dir / "elsewhere";
  tarn_test::write_text(target, "untouched");
  // A writer that opened this fixed temporary name and followed the link would put its bytes into
  // the target file.
  fs::create_symlink(target, dir / "nonces.json.tmp");
  ASSERT_TRUE(tarn_core::store::write_private(p, "new"));
  ASSERT_TRUE(tarn_core::store::write_private(dir / "nonces.json", "secret"));
  EXPECT_EQ(tarn_test::read_text(p), "new");
  EXPECT_EQ(tarn_test::file_mode(p), 0600u);
  EXPECT_EQ(tarn_test::read_text(dir / "sent.json.tmp"), "another writer's bytes");
  EXPECT_EQ(tarn_test::read_text(target), "untouched");
  EXPECT_EQ(tarn_test::read_text(dir / "nonces.json"), "secret");
  EXPECT_EQ(tarn_test::folder_names(dir.path()),
            (std::vector<std::string>{"elsewhere", "nonces.json", "nonces.json.tmp", "sent.json", "sent.json.tmp"}));
}

TEST(WritePrivate, AFailedRenameKeepsTheOldEntryAndLeavesNoTemporary) {
  mode_t old_mask = ::umask(0);
  for (const char* name : {"sent.json", "wallets"}) {
    TempDir dir;
    // A non-empty folder where the file should go makes the rename fail.
    tarn_test::write_text(dir / name / "keep", "x");
    auto r = tarn_core::store::write_private(dir / name, "secret");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
    EXPECT_EQ(tarn_test::read_text(dir / name / "keep"), "x");
    // The parent is listed because a temporary made beside the target would appear there, not
    // inside the folder that blocks the rename.
    EXPECT_EQ(tarn_test::folder_names(dir.path()), std::vector<std::string>{name});
  }
  ::umask(old_mask);
}

// A write the system refuses part way (here the file-size limit) keeps the
// old file and removes its temporary.
TEST(WritePrivate, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  fs::path p = dir / "sent.json";
  tarn_test::write_text(p, "old");
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again afterwards without
  // privileges. With 16 bytes allowed and 4096 to write, the file can be begun but not finished.
  small.rlim_cur = 16;
  // Passing the file-size limit raises SIGXFSZ, which by default ends the process; when it is
  // ignored, the write fails with an error the writer can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = tarn_core::store::write_private(p, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
  EXPECT_EQ(tarn_test::read_text(p), "old");
  EXPECT_EQ(tarn_test::folder_names(dir.path()), std::vector<std::string>{"sent.json"});
}

// What writers killed mid-write left is cleared; a live writer's temporary
// and every other file stay.
TEST(WritePrivate, OnlyTheTemporariesOfDeadWritersAreCleared) {
  TempDir dir;
  const std::string hex = "0123456789abcdef";
  const std::string live = std::to_string(::getpid());
  // A name is cleared only if every part fits: the target's own name, the id of a process that is
  // gone, and the full 16 hex digits. The others each miss one part: the id is this running
  // process, the digits stop after four, the name belongs to settings.json, or there is no id at
  // all.
  struct Case {
    std::string name;
    bool cleared;
  } cases[] = {
      {".wallets.json.2147483646." + hex + ".tmp", true},
      {".wallets.json." + live + "." + hex + ".tmp", false},
      {".wallets.json.2147483646.0123.tmp", false},
      {".settings.json.2147483646." + hex + ".tmp", false},
      {"wallets.json.tmp", false},
      {"wallets.json", false},
  };
  for (const auto& c : cases) tarn_test::write_text(dir / c.name, "x");
  tarn_core::store::remove_orphan_temporaries(dir / "wallets.json");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.cleared) << c.name;
}

// A link at the target is refused: never followed, never silently replaced.
TEST(WritePrivate, ALinkAtTheTargetIsRefusedAndLeftAsItIs) {
  TempDir dir;
  fs::path target = dir / "unrelated";
  tarn_test::write_text(target, "someone else's file");
  ::chmod(target.c_str(), 0644);
  for (const char* name : {"wallets.json", "last-mint.json", "dangling.json"}) {
    fs::path link = dir / name;
    // The dangling link matters because an existence check that follows links would report nothing
    // there, and writing through it would create the file nowhere.
    fs::create_symlink(std::string(name) == "dangling.json" ? dir / "nowhere" : target, link);
    auto r = tarn_core::store::write_private(link, "secret");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
    EXPECT_NE(r.error().text().find("symbolic link"), std::string::npos) << r.error().text();
    EXPECT_TRUE(fs::is_symlink(link));
  }
  EXPECT_EQ(tarn_test::read_text(target), "someone else's file");
  EXPECT_EQ(tarn_test::file_mode(target), 0644u);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// Every folder a writer makes is owner-only whatever the umask; folders that
// were there keep their bits.
TEST(WritePrivate, FoldersItMakesAreOwnerOnlyWhateverTheUmask) {
  // A umask of 0777 strips every bit from a new folder or file, so 0700 and 0600 can come out only
  // if the modes are set explicitly after creation. A umask of 0 shows the opposite: nothing is
  // masked, so the writer itself must ask for narrow bits.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
    TempDir dir;
    fs::create_directory(dir / "kept");
    ::chmod((dir / "kept").c_str(), 0755);
    // The mask covers just the call under test, so the temporary folder and the kept one are set
    // up under the normal umask.
    mode_t old_mask = ::umask(mask);
    auto r = tarn_core::store::write_private(dir / "kept/a/b/x.json", "{}");
    ::umask(old_mask);
    ASSERT_TRUE(r) << mask << ": " << r.error().text();
    EXPECT_EQ(tarn_test::file_mode(dir / "kept"), 0755u);
    EXPECT_EQ(tarn_test::file_mode(dir / "kept/a"), 0700u) << mask;
    EXPECT_EQ(tarn_test::file_mode(dir / "kept/a/b"), 0700u) << mask;
    EXPECT_EQ(tarn_test::file_mode(dir / "kept/a/b/x.json"), 0600u) << mask;
  }
}

TEST(UserDataDir, IsOwnerOnlyUnderAnOpenUmaskAndAnOpenOldFolderIsClosed) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  mode_t old_mask = ::umask(0);
  // The home is empty, so no candidate holds a wallets file; the call falls back to tarn-wallet
  // and creates it along with both parents.
  fs::path made = tarn_core::store::user_data_dir();
  ::umask(old_mask);
  EXPECT_EQ(made, home.path() / ".local/share/tarn-wallet");
  for (const char* p : {".local", ".local/share", ".local/share/tarn-wallet"}) {
    EXPECT_EQ(tarn_test::file_mode(home.path() / p), 0700u) << p;
  }
  // A folder an older version left open to everyone.
  ::chmod(made.c_str(), 0777);
  // The wallets file makes this folder the chosen candidate, and merely asking for the path again
  // narrows it from 0777 to 0700.
  tarn_test::write_text(made / "wallets.json", "{}");
  EXPECT_EQ(tarn_core::store::user_data_dir(), made);
  EXPECT_EQ(tarn_test::file_mode(made), 0700u);
}

// The descriptor reader stops at its limit with the caller's error; the file
// reader tells a missing file from one over its limit.
TEST(ReadAll, LimitsAndMissingFiles) {
  using tarn_core::Error;
  // The limit is inclusive: three bytes fit a limit of 3 and four do not, and an empty file fits a
  // limit of 0.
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
      // The file reader takes no error from its caller, so going over the limit is reported as
      // EFBIG.
      EXPECT_EQ(file.error(), Error::io_errno(EFBIG));
    }
  }
  TempDir dir;
  // A missing file is a success holding no value, which lets callers tell it from a failed read.
  auto missing = tarn_core::store::read_file_if_exists(dir / "none.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // A folder exists but cannot be read as a file, so it must come back as an error and not as
  // missing.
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

// Runs the probe through env: -i drops every inherited variable, -C sets the working directory,
// and the assignments must stand before the program's path. A failed run is recorded but does not
// stop the test, so callers check the number of lines before indexing them.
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

// Only a leading marker is replaced: with a home of /tmp/h, "@/.config/tarn-wallet" becomes
// /tmp/h/.config/tarn-wallet, while /srv/cfg/tarn-wallet passes through unchanged.
std::string expand(std::string s, const fs::path& home, const fs::path& cwd) {
  if (s.starts_with("@")) return home.string() + s.substr(1);
  if (s.starts_with("~")) return cwd.string() + s.substr(1);
  return s;
}

TEST(StoreDirs, FollowTheEnvironmentOfAnEmptyProcess) {
  // Unset and empty differ for HOME: unset falls back to /tmp, empty gives relative paths. For
  // XDG_CONFIG_HOME, an empty or non-UTF-8 value is ignored, but a single space is used as it
  // stands and yields the relative path " /tarn-wallet".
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
    // The probe's lines come in a fixed order: config folder, data folder, wallets file, sent
    // file, last-mint file.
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
  // A relative override is trimmed but stays relative; it is not joined to the working directory
  // or the config folder.
  EXPECT_EQ(lines[4], "mints/last.json");
  lines = probe(cwd.path(), {"HOME=" + home.path().string(), "TARN_LAST_MINT_PATH=   "});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], home.path().string() + "/.config/tarn-wallet/last-mint.json");
}

}  // namespace
