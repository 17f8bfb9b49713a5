#include "core/mcp/protocol.hpp"

#include <algorithm>

#include "core/model/jsonio.hpp"
#include "core/mcp/mcp.hpp"
#include "core/model/text.hpp"

namespace tarn_core::mcp {

using nlohmann::json;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;

std::string line_of(const json& reply) { return jsonio::compact(reply) + "\n"; }

std::string error_reply(const json& id, int code, const std::string& message) {
  return line_of(json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}});
}

// The deepest nesting of arrays and objects, counted on the text so that a
// deep value is never built: copying and printing one recurse.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

const json& member(const json& value, const char* key) {
  static const json kNull = nullptr;
  if (!value.is_object()) return kNull;
  const auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

json tool_result(Result<json> outcome) {
  const bool failed = !outcome;
  std::string text = failed ? outcome.error().text() : jsonio::compact(*outcome);
  return json{{"content", json::array({{{"text", std::move(text)}, {"type", "text"}}})}, {"isError", failed}};
}

}  // namespace

LineReader::LineReader(Source source, std::size_t max_line) : source_(std::move(source)), max_line_(max_line) {}

bool LineReader::fill() {
  buf_.resize(kReadChunk);
  const long n = source_(buf_.data(), buf_.size());
  if (n <= 0) {
    buf_.clear();
    return false;
  }
  buf_.resize(static_cast<std::size_t>(std::min<unsigned long>(static_cast<unsigned long>(n), kReadChunk)));
  return true;
}

LineReader::Event LineReader::next(std::string& line) {
  line.clear();
  bool dropping = false;
  for (;;) {
    const std::size_t newline = buf_.find('\n', pos_);
    const std::size_t end = newline == std::string::npos ? buf_.size() : newline;
    const std::size_t len = end - pos_;
    if (!dropping && line.size() + len > max_line_) {
      dropping = true;
      std::string().swap(line);
    }
    if (!dropping) line.append(buf_, pos_, len);
    if (newline != std::string::npos) {
      pos_ = newline + 1;
      return dropping ? Event::TooLong : Event::Line;
    }
    buf_.clear();
    pos_ = 0;
    if (ended_ || !fill()) {
      ended_ = true;
      if (dropping) return Event::TooLong;
      return line.empty() ? Event::End : Event::Line;
    }
  }
}

std::string too_long_reply() {
  return error_reply(nullptr, kInvalidRequest, "request line is over 4 MiB");
}

std::optional<std::string> answer_line(std::string_view raw, const ToolCaller& call_tool) {
  const std::string line = text::trim(raw);
  if (line.empty()) return std::nullopt;
  if (nesting_depth(line) > kMaxNesting) return error_reply(nullptr, kInvalidRequest, "message nested too deeply");
  auto parsed = jsonio::parse(line, jsonio::Duplicates::LastWins);
  if (!parsed) return error_reply(nullptr, kParseError, "Parse error");
  const json& message = *parsed;

  const json& method_value = member(message, "method");
  const std::string method = method_value.is_string() ? method_value.get<std::string>() : std::string();
  if (method == "notifications/initialized") return std::nullopt;
  // A notification is never answered, whatever its method.
  if (message.is_object() && !message.contains("id")) return std::nullopt;

  const json& id = member(message, "id");
  const json& params = member(message, "params");
  json result;
  if (method == "initialize") {
    result = {{"capabilities", {{"tools", json::object()}}},
              {"protocolVersion", std::string(kProtocolVersion)},
              {"serverInfo", {{"name", std::string(kServerName)}, {"version", std::string(kServerVersion)}}}};
  } else if (method == "ping") {
    result = json::object();
  } else if (method == "tools/list") {
    result = {{"tools", tools_list_json()}};
  } else if (method == "tools/call") {
    const json& name = member(params, "name");
    static const json kNoArguments = json::object();
    const json* arguments = &kNoArguments;
    if (params.is_object()) {
      if (const auto it = params.find("arguments"); it != params.end()) arguments = &*it;
    }
    const std::string_view tool = name.is_string() ? name.get_ref<const std::string&>() : std::string_view();
    try {
      result = tool_result(call_tool(tool, *arguments));
    } catch (const std::exception& e) {
      // A library's exception ends this call, never the session.
      result = tool_result(Error::message(std::string("internal error: ") + e.what()));
    }
  } else {
    return error_reply(id, kMethodNotFound, "unknown method " + method);
  }
  return line_of(json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}});
}

}  // namespace tarn_core::mcp
