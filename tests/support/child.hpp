#pragma once
// Forked children for tests that need a second process (lock holders).
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace tarn_test {

// Runs body in a child process and gives its pid; the child exits 0 when body returns true.
template <class F>
pid_t spawn(F body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

// The child's exit code, or -1 when it did not exit normally.
inline int wait_exit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs body(0) .. body(count - 1) each in a child process, all let go at
// once through a closing pipe, and gives their exit codes in that order.
template <class F>
std::vector<int> run_together(int count, F body) {
  int gate[2];
  if (::pipe(gate) != 0) return std::vector<int>(count, -1);
  std::vector<pid_t> children;
  for (int p = 0; p < count; ++p) {
    children.push_back(spawn([&, p] {
      ::close(gate[1]);
      char c;
      if (::read(gate[0], &c, 1) < 0) return false;  // all start together once the gate closes
      return body(p);
    }));
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<int> codes;
  for (pid_t pid : children) codes.push_back(wait_exit(pid));
  return codes;
}

// Kills and reaps the child also when the test fails half-way; set pid to -1
// once the test has reaped it itself.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace tarn_test
