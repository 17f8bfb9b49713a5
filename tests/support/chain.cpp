#include "tests/support/chain.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "core/http.hpp"

namespace tarn_test {

LocalChain::LocalChain() {
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  const std::string script = std::string(TARN_TESTS_DIR) + "/chain/server.mjs";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    const char* argv[] = {"node", script.c_str(), "--exit-with-stdin", nullptr};
    ::execvp("node", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  std::string line;
  char c;
  while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out_pipe[0]);
  const auto at = line.find("http://");
  if (at == std::string::npos) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the local chain did not start: " + line);
  }
  url_ = line.substr(at);
}

LocalChain::~LocalChain() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

nlohmann::json LocalChain::control(const std::string& method, nlohmann::json params) const {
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

void LocalChain::fault(const std::string& node, nlohmann::json rule) const {
  rule["node"] = node;
  control("fault", std::move(rule));
}

nlohmann::json LocalChain::log(const std::string& node) const { return control("log", {{"node", node}}); }

std::size_t LocalChain::count(const std::string& node, const std::string& method) const {
  return control("log", {{"node", node}, {"method", method}}).size();
}

std::string LocalChain::keypair() const { return control("keypair")["address"].get<std::string>(); }

LocalChain& shared_chain() {
  static LocalChain chain;
  return chain;
}

}  // namespace tarn_test
