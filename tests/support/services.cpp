#include "tests/support/services.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "core/http.hpp"
#include "tests/support/chain.hpp"

namespace tarn_test {

LocalServices::LocalServices(const std::string& chain_url) {
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  const std::string script = std::string(TARN_TESTS_DIR) + "/services/server.mjs";
  std::vector<std::string> args = {"node", script, "--exit-with-stdin"};
  if (!chain_url.empty()) {
    args.push_back("--chain");
    args.push_back(chain_url);
  }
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
  const auto at = line.find("http://");
  if (at == std::string::npos) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the local services did not start: " + line);
  }
  url_ = line.substr(at);
}

LocalServices::~LocalServices() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

nlohmann::json LocalServices::control(const std::string& method, nlohmann::json params) const {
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

nlohmann::json LocalServices::requests(const std::string& service, const std::string& path) const {
  nlohmann::json params = {{"service", service}};
  if (!path.empty()) params["path"] = path;
  return control("log", params);
}

LocalServices& shared_services() {
  static LocalServices services(shared_chain().url());
  return services;
}

std::string tiny_png_base64() {
  return "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
}
std::string tiny_jpeg_base64() {
  return "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////"
         "////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=";
}
std::string tiny_gif_base64() { return "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="; }

}  // namespace tarn_test
