#pragma once
// One of the Node test servers (tests/chain, tests/services) as a child
// process: started on a free port, stopped with the object. Used by the C++
// tests and the benchmarks, so it needs no test framework.
#include <nlohmann/json.hpp>

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarn_test {

class NodeServer {
 public:
  // script: the server's path; args follow it. The server exits with our
  // end of its stdin, so a crashed test leaves no server behind.
  explicit NodeServer(const std::string& script, std::vector<std::string> args = {});
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  // http://127.0.0.1:PORT, as the server printed it.
  const std::string& url() const { return url_; }

  // One control request; throws on an error answer (tests only).
  nlohmann::json control(const std::string& method, nlohmann::json params = nlohmann::json::object()) const;

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string url_;
};

}  // namespace tarn_test
