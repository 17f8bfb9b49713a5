/*
 * Runs a Node script as a child process and talks to it over HTTP. The constructor forks, blocks
 * until the child has printed one line on stdout and takes the base URL from it; control() posts
 * JSON-RPC requests to that URL, and the destructor stops and reaps the child. The write end of
 * the child's stdin stays open as long as the object lives.
 */
#include "tests/support/node_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "core/net/http.hpp"

namespace tarn_test {

NodeServer::NodeServer(const std::string& script, std::vector<std::string> args) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these descriptors out of programs started later, which would otherwise
  // hold the server's stdin open. The dup2 copies on 0 and 1 lose the flag, so node keeps those.
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  args.insert(args.begin(), {"node", script, "--exit-with-stdin"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::execvp("node", argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  std::string line;
  char c;
  while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out_pipe[0]);
  // A child that exits without printing leaves the line empty and ends in the failure branch.
  const auto at = line.find("http://");
  if (at == std::string::npos) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(stdin_fd_);
    throw std::runtime_error(script + " did not start: " + line);
  }
  url_ = line.substr(at);
}

NodeServer::~NodeServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

nlohmann::json NodeServer::control(const std::string& method, nlohmann::json params) const {
  tarn_core::http::Request request;
  request.url = url_ + "/control";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump();
  request.timeout_ms = 60'000;
  auto response = tarn_core::http::post(request);
  if (!response) throw std::runtime_error("control " + method + ": " + response.error().text());
  auto body = nlohmann::json::parse(response->body);
  if (body.contains("error")) throw std::runtime_error("control " + method + ": " + body["error"].dump());
  return body["result"];
}

}  // namespace tarn_test
