#pragma once
// A node for fuzz targets: a loopback HTTP server in the fuzzing process that
// answers each JSON-RPC request with a body the input gave for its method,
// as it comes (the envelope included), and keeps what was asked. Each
// request gets its own connection, closed after the answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarn_fuzz {

class LoopbackNode {
 public:
  // A method's answers, in the order its requests come: the last one again
  // once they run out. A method not named gets `otherwise`.
  using Answers = std::map<std::string, std::vector<std::string>>;

  LoopbackNode() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      std::abort();
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    // It serves until the process ends.
    std::thread([this] { serve(); }).detach();
  }

  const std::string& url() const { return url_; }

  // The answers for the next input; what was asked before is forgotten.
  void answer(Answers answers, std::string otherwise) {
    std::lock_guard<std::mutex> hold(mutex_);
    answers_ = std::move(answers);
    otherwise_ = std::move(otherwise);
    asked_.clear();
  }

  // The requests since answer(), each the method and the request's body.
  std::vector<std::pair<std::string, std::string>> asked() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return asked_;
  }

 private:
  static constexpr std::size_t kMostHead = 16 * 1024;
  static constexpr std::size_t kMostBody = 1024 * 1024;

  void serve() {
    while (true) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      handle(connection);
      ::close(connection);
    }
  }

  static bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  static std::string method_of(const std::string& body) {
    const std::string_view key = "\"method\":\"";
    const auto at = body.find(key);
    if (at == std::string::npos) return {};
    const auto end = body.find('"', at + key.size());
    return end == std::string::npos ? std::string() : body.substr(at + key.size(), end - at - key.size());
  }

  std::string next_answer(const std::string& method, const std::string& body) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::size_t earlier = 0;
    for (const auto& [asked, _] : asked_) earlier += asked == method ? 1 : 0;
    asked_.emplace_back(method, body);
    const auto found = answers_.find(method);
    if (found == answers_.end() || found->second.empty()) return otherwise_;
    return found->second[std::min(earlier, found->second.size() - 1)];
  }

  void handle(int connection) {
    std::string request;
    char chunk[4096];
    std::size_t head_end = std::string::npos;
    while ((head_end = request.find("\r\n\r\n")) == std::string::npos) {
      if (request.size() > kMostHead) return;
      const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      request.append(chunk, static_cast<std::size_t>(got));
    }
    std::string head = request.substr(0, head_end);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t length = 0;
    if (const auto at = head.find("content-length:"); at != std::string::npos) {
      length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    }
    if (length > kMostBody) return;
    if (head.find("expect: 100-continue") != std::string::npos &&
        !send_all(connection, "HTTP/1.1 100 Continue\r\n\r\n")) {
      return;
    }
    std::string body = request.substr(head_end + 4);
    while (body.size() < length) {
      const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      body.append(chunk, static_cast<std::size_t>(got));
    }
    const std::string answer = next_answer(method_of(body), body);
    send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(answer.size()) + "\r\n\r\n" + answer);
  }

  int listener_ = -1;
  std::string url_;
  mutable std::mutex mutex_;
  Answers answers_;
  std::string otherwise_;
  std::vector<std::pair<std::string, std::string>> asked_;
};

// One node per fuzzing process; its thread serves until the process ends.
inline LoopbackNode& loopback_node() {
  static LoopbackNode* node = new LoopbackNode();
  return *node;
}

}  // namespace tarn_fuzz
