// tarn-mcp: the agent tool server. With "admin" first it runs one admin
// command; otherwise it speaks the Model Context Protocol on standard input
// and output until its input ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/env_secret.hpp"
#include "core/mcp/mcp.hpp"
#include "core/mcp/protocol.hpp"
#include "core/store/store.hpp"
#include "core/model/text.hpp"
#include "server/admin.hpp"

namespace tarn_mcp {

namespace {

struct Channel {
  int in = -1;
  int out = -1;
};

// The protocol keeps private, close-on-exec copies of standard input and
// output. Descriptor 0 then reads nothing and descriptor 1 goes to standard
// error, so no library and no child process can take a request line or
// write between the replies.
// Points `target` at `fd` and closes `fd`, unless it already is `target`
// (the lowest free descriptor when `target` was closed at start).
void move_to(int fd, int target) {
  if (fd < 0 || fd == target) return;
  ::dup2(fd, target);
  ::close(fd);
}

Channel take_stdio() {
  Channel channel;
  channel.in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  channel.out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  move_to(::open("/dev/null", O_RDONLY), STDIN_FILENO);
  if (::fcntl(STDERR_FILENO, F_GETFD) >= 0) {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  } else {
    move_to(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
  }
  return channel;
}

// A host that closes its end makes writes fail instead of ending the
// process. A handler rather than SIG_IGN: children get the default back.
void on_sigpipe(int) {}

int serve() {
  const Channel channel = take_stdio();
  struct sigaction action = {};
  action.sa_handler = on_sigpipe;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);

  const std::string rpc_url =
      tarn_core::store::load_settings(tarn_core::store::settings_path()).rpc_url();
  // Read once and taken out of the environment: no other process of the
  // user finds the key in /proc, and no child inherits it.
  std::optional<tarn_core::bytes::SecretBytes> agent_key = tarn_core::text::take_env_secret("TARN_AGENT_KEY");
  if (agent_key && !tarn_core::text::valid_utf8(agent_key->view())) agent_key.reset();
  const tarn_core::mcp::ToolCaller call_tool = [&](std::string_view tool, const nlohmann::json& arguments) {
    return tarn_core::mcp::dispatch_as(agent_key ? std::optional(agent_key->view()) : std::nullopt, tool, arguments,
                                       rpc_url);
  };

  tarn_core::mcp::LineReader reader([fd = channel.in](char* buf, std::size_t n) -> long {
    for (;;) {
      const ssize_t r = ::read(fd, buf, n);
      if (r < 0 && errno == EINTR) continue;
      return static_cast<long>(r);
    }
  });
  std::string line;
  for (;;) {
    const auto event = reader.next(line);
    if (event == tarn_core::mcp::LineReader::Event::End) break;
    std::optional<std::string> reply;
    try {
      reply = event == tarn_core::mcp::LineReader::Event::TooLong ? tarn_core::mcp::too_long_reply()
                                                                    : tarn_core::mcp::answer_line(line, call_tool);
    } catch (const std::exception&) {
      // Nothing a library throws may end the session; the request goes unanswered.
    }
    // A reply that can't be written is lost; the loop goes on.
    if (reply) (void)tarn_core::store::write_all(channel.out, *reply);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Agent keys and tool arguments stay out of core dumps.
  tarn_core::bytes::disable_core_dumps();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && args.front() == "admin") return admin({args.begin() + 1, args.end()});
  return serve();
}

}  // namespace tarn_mcp

int main(int argc, char** argv) { return tarn_mcp::main(argc, argv); }
