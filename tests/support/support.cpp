/*
 * Gives tests scratch folders, scoped environment changes, small file helpers and a way to run a
 * program and collect its output. In the test process, environment writes go through set_env,
 * which holds exclusively the lock that tarn_variables_set shares while it scans environ.
 * run_process serves the child's three standard streams from one poll loop, then reaps it.
 */
#include "tests/support/support.hpp"

#include "core/model/text.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <shared_mutex>
#include <stdexcept>

extern char** environ;

namespace tarn_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("tarn-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    // False for a name that already exists, so an existing folder is not taken over; the loop
    // tries another random name instead.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner access comes back first, since remove_all cannot empty a folder that a test made
  // unreadable or read-only. Errors go to ec because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  std::unique_lock changing(tarn_core::text::environment_lock());
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Must come before set_env, which overwrites the value the destructor puts back.
  old_ = tarn_core::text::env_bytes(name_.c_str());
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, old_); }

std::vector<std::string> tarn_variables_set() {
  std::shared_lock reading(tarn_core::text::environment_lock());
  std::vector<std::string> names;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name.starts_with("TARN_") && !name.starts_with("TARN_TEST_")) names.emplace_back(name);
  }
  return names;
}

unsigned file_mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& extra_env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Runs in the child, so the parent's environment stays as it was. putenv keeps the pointer
    // itself, and the child's copy of extra_env lives until the exec.
    for (const auto& kv : extra_env) ::putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProcessResult r;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input, closing now gives the child end of file at once; a child that reads stdin would
  // otherwise wait while the loop waits for its output.
  if (input.empty()) { ::close(in_fd); in_fd = -1; }
  bool out_open = true, err_open = true;
  // Both outputs are drained together, since a child blocked on one full pipe would never close
  // the other. The loop ends once both are closed, even if input is left over.
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_i = n++; }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    auto drain = [&](int idx, int fd, std::string& dst, bool& open) {
      // A hang-up also leads to a read: bytes may still be buffered, and only a read of 0 or an
      // error marks the stream closed.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t k = ::read(fd, buf, sizeof buf);
      if (k <= 0) open = false;
      else dst.append(buf, static_cast<std::size_t>(k));
    };
    drain(out_i, out_pipe[0], r.out, out_open);
    drain(err_i, err_pipe[0], r.err, err_open);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = ::write(in_fd, input.data() + written, input.size() - written);
      if (k > 0) written += static_cast<std::size_t>(k);
      // A write may take only part of the input, so written keeps the offset for the next round.
      // Closing after the last byte gives the child its end of file.
      if (k < 0 || written == input.size()) { ::close(in_fd); in_fd = -1; }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported as shells do: signal 9 gives 137. A program that could not be
  // executed gives 127.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

fs::path source_dir() { return TARN_SOURCE_DIR; }
fs::path binary_dir() { return TARN_BINARY_DIR; }

}  // namespace tarn_test
