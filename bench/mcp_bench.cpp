// Cold start of the tool server, as a host starts one per session: the time
// from spawn to the answer to "initialize", and to the first "tools/list"
// answer, for tarn-mcp and for the smallest Node SDK server with the same 37
// tool names (tests/fixtures/mcp/sdk_server.mjs). Ends with the two ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The closing newline ends the message, since the exchange is one JSON object per line.
constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";
// Two messages in one write, but one answer: the first has no id, which makes it a JSON-RPC
// notification, so a single read_line afterwards is enough.
constexpr const char* kListTools =
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
    "\n";

struct Samples {
  std::vector<double> initialize_ms;
  std::vector<double> tools_list_ms;
};
// Keyed by the name given to BM_ColdStart, which fills it; main reads it after the runs.
// References to a map's entries stay valid when others are added.
std::map<std::string, Samples> g_samples;

// Takes a copy, so sorting leaves the caller's samples in order. An even count yields the upper
// middle value: for 40 samples, index 20, the 21st smallest. No samples yield 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Waits for one whole line. Each reply is awaited before the next request is
// written, so nothing after it is in the pipe yet.
bool read_line(int fd, std::string& pending) {
  for (;;) {
    if (const auto nl = pending.find('\n'); nl != std::string::npos) {
      pending.erase(0, nl + 1);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    // The 30 seconds apply to each wait for data, not to the whole line. A timeout and a poll
    // error both count as no answer.
    if (::poll(&p, 1, 30'000) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // Zero means the server closed its output, so no newline can come any more.
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

// Loops because a pipe may take only part of the text. A write error is not reported here;
// cold_start judges success by the read that follows.
void write_all(int fd, const char* text) {
  std::string_view rest(text);
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The env list is the server's entire environment, not additions to the caller's.
struct Server {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

// Spawn to initialize answer, and spawn to tools/list answer, in milliseconds.
bool cold_start(const Server& server, double& to_initialize, double& to_list) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child needs only the copies on 0 and 1. If it kept in[1], it would hold its own stdin
  // open, never see end of input there, and could leave the waitpid below hanging.
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (const auto& a : server.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : server.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // Started after the setup and right before the spawn, so process creation is part of both times.
  const auto start = Clock::now();
  pid_t pid = -1;
  // Returns an error number instead of setting errno; pid is meaningful only when that is 0.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent then drops the child's pipe ends. Holding on to out[1] would hide the end of output
  // when a server exits early, and read_line would wait for its timeout.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  bool ok = rc == 0;
  std::string pending;
  if (ok) {
    write_all(in[1], kInitialize);
    ok = read_line(out[0], pending);
    to_initialize = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  if (ok) {
    write_all(in[1], kListTools);
    ok = read_line(out[0], pending);
    // Counted from the same start, so this time includes the initialize exchange.
    to_list = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  ::close(in[1]);
  ::close(out[0]);
  // Closing in[1] above gives the server end of input; this waits for its exit, outside both
  // timings, so one run doesn't overlap the next.
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  return ok;
}

void BM_ColdStart(benchmark::State& state, const Server& server, const std::string& name) {
  Samples& samples = g_samples[name];
  for (auto _ : state) {
    double to_initialize = 0;
    double to_list = 0;
    if (!cold_start(server, to_initialize, to_list)) {
      state.SkipWithError("the server did not answer");
      return;
    }
    // The library expects seconds: 50 ms is passed as 0.05. Only the tools/list time becomes the
    // benchmark's own time; the initialize time shows as a counter.
    state.SetIterationTime(to_list / 1000);
    samples.initialize_ms.push_back(to_initialize);
    samples.tools_list_ms.push_back(to_list);
  }
  state.counters["initialize_ms"] = median(samples.initialize_ms);
  state.counters["tools_list_ms"] = median(samples.tools_list_ms);
}

}  // namespace

int main(int argc, char** argv) {
  // Both servers get an empty HOME of their own and the caller's PATH.
  char home_template[] = "/tmp/tarn-mcp-bench-XXXXXX";
  // Fills in the X's of home_template in place and returns that same buffer, so home is valid as
  // long as the array is.
  const char* home = ::mkdtemp(home_template);
  if (!home) return 1;
  const char* path = std::getenv("PATH");
  const std::vector<std::string> env = {std::string("HOME=") + home, std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
  static const Server tarn{{TARN_MCP_BIN}, env};
  static const Server node{{"node", TARN_SOURCE_DIR "/tests/fixtures/mcp/sdk_server.mjs"}, env};

  // With manual time, the reported figure is what BM_ColdStart passes to SetIterationTime, which
  // leaves out the server's shutdown.
  benchmark::RegisterBenchmark("cold_start/tarn-mcp", BM_ColdStart, tarn, std::string("tarn"))
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
  benchmark::RegisterBenchmark("cold_start/node-sdk", BM_ColdStart, node, std::string("node"))
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // If a filter on the command line skipped a server, indexing creates an empty entry for it,
  // which the check below catches.
  const Samples& t = g_samples["tarn"];
  const Samples& n = g_samples["node"];
  if (!t.initialize_ms.empty() && !n.initialize_ms.empty()) {
    // A ratio above 1 means tarn-mcp answered sooner: 200 ms against 10 ms prints 20.0x.
    std::printf("cold start, median, Node SDK server / tarn-mcp: to initialize %.1fx (%.2f ms / %.2f ms), "
                "to tools/list %.1fx (%.2f ms / %.2f ms)\n",
                median(n.initialize_ms) / median(t.initialize_ms), median(n.initialize_ms), median(t.initialize_ms),
                median(n.tools_list_ms) / median(t.tools_list_ms), median(n.tools_list_ms), median(t.tools_list_ms));
  }
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing after the results are printed.
  std::filesystem::remove_all(home, ec);
  return 0;
}
