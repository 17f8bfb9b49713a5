// Start-up of the wallet window as a user sees it: the time from spawning
// tarn-vault to the first frame of its window painted, on a store with one
// wallet (the lock page), on a private X server. Median of several starts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/store.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kLineBoundMs = 60'000;

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of the child's fd `fd_out`
};

// Starts argv with `fd_out` of the child writing into a pipe; env as given.
Child spawn_with_pipe(const std::vector<std::string>& argv, const std::vector<std::string>& env, int fd_out) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p[1], fd_out);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (fd_out != 1) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  Child c;
  const int rc = ::posix_spawnp(&c.pid, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(p[1]);
  if (rc != 0) {
    ::close(p[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  c.out = p[0];
  return c;
}

// Reads until a line containing `needle` arrives; false at the end or the bound.
bool wait_for(int fd, const std::string& needle, std::string& seen) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLineBoundMs);
  while (seen.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

void stop(Child& c) {
  if (c.pid > 0) {
    ::kill(c.pid, SIGTERM);
    ::waitpid(c.pid, nullptr, 0);
  }
  if (c.out >= 0) ::close(c.out);
  c = {};
}

struct Rig {
  fs::path home;
  Child xvfb;
  std::string display;

  Rig() {
    home = fs::temp_directory_path() / ("tarn-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    tarn_core::store::WalletStore store;
    tarn_core::store::WalletRecord watch;
    watch.id = "bench";
    watch.name = "Bench";
    watch.address = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
    watch.key_type = "watch";
    store.wallets.push_back(watch);
    fs::create_directories(tarn_core::store::wallets_path().parent_path());
    if (!tarn_core::store::save_store(tarn_core::store::wallets_path(), store)) throw std::runtime_error("store");

    // -displayfd: the server picks a free display and writes its number when ready.
    xvfb = spawn_with_pipe({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                           {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")}, 3);
    std::string seen;
    if (!wait_for(xvfb.out, "\n", seen)) throw std::runtime_error("Xvfb did not start");
    display = ":" + seen.substr(0, seen.find('\n'));
  }
  ~Rig() {
    stop(xvfb);
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  std::vector<std::string> env() const {
    std::vector<std::string> e = {
        "PATH=/usr/bin:/bin", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "DISPLAY=" + display, "GSK_RENDERER=cairo", "GTK_A11Y=none", "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "TARN_TRACE_FIRST_FRAME=1", "ASAN_OPTIONS=detect_leaks=0"};
    if (const char* data = std::getenv("TARN_DATA_DIR")) e.push_back(std::string("TARN_DATA_DIR=") + data);
    return e;
  }
};

void BM_SpawnToFirstFrameLockPage(benchmark::State& state) {
  static Rig rig;
  for (auto _ : state) {
    const auto start = Clock::now();
    Child vault = spawn_with_pipe({TARN_VAULT_BIN}, rig.env(), 2);
    std::string seen;
    const bool drawn = wait_for(vault.out, "tarn-vault: first frame", seen);
    const auto end = Clock::now();
    stop(vault);
    if (!drawn) {
      state.SkipWithError(("no first frame: " + seen).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_SpawnToFirstFrameLockPage)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
