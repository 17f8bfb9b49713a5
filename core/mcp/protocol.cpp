/*
 * Turns a byte stream into lines and each line into at most one JSON-RPC reply. LineReader
 * collects a line from chunks and reports an oversized one as an event, for which too_long_reply
 * has the answer. answer_line takes a complete line, checks its nesting, parses it and picks the
 * reply by method, handing tool calls to the ToolCaller it is given. Reading state lives in
 * LineReader alone; answer_line remembers nothing between lines and so enforces no order of
 * messages. Replies are assembled around the id as text, so that a number goes back as the client
 * wrote it.
 */
#include "core/mcp/protocol.hpp"

#include <algorithm>
#include <optional>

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

// For replies sent before a message could be parsed, where the id is null. Once an id is known,
// error_line is used, which takes it as finished text.
std::string error_reply(const json& id, int code, const std::string& message) {
  return line_of(json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}});
}

// The text of a top-level "id" that is a non-integer number, as the client
// wrote it: a number like 123456789012345678901234567890 reads as a float,
// and writing that back would change the id.
class RawIdFinder : public nlohmann::json_sax<json> {
 public:
  std::optional<std::string> raw;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  // Depth 1 is the inside of the outermost value, so an "id" within params does not count. From
  // {"id":1.50,"params":{"id":2.5}} this keeps "1.50".
  bool number_float(number_float_t, const string_t& text) override {
    if (depth_ == 1 && key_is_id_) raw = text;
    return value();
  }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& k) override {
    // Set by a key and cleared by whatever value follows, so the flag covers just the one value
    // that belongs to that key.
    key_is_id_ = depth_ == 1 && k == "id";
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Of repeated ids the last counts, as in the parsed message; raw is only
  // read when that last id is a non-integer number.
  bool value() {
    key_is_id_ = false;
    return true;
  }
  bool open() {
    key_is_id_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    if (depth_ > 0) --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  bool key_is_id_ = false;
};

// The id as it goes into the reply: exactly the client's text for a number.
std::string id_text(std::string_view line, const json& id) {
  // Parsing loses the spelling of a float (1.50 and 1.5 are the same double), so the line is
  // scanned a second time for it. Other ids are written from the parsed value.
  if (id.is_number_float()) {
    RawIdFinder finder;
    try {
      json::sax_parse(line, &finder);
    } catch (const json::exception&) {
    }
    if (finder.raw) return *finder.raw;
  }
  return jsonio::compact(id);
}

// The reply members are written in sorted order around an id written as text.
std::string result_line(const std::string& id, const json& result) {
  // The id is inserted without quoting or escaping, so it must already be valid JSON text, as
  // id_text returns it.
  return "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":" + jsonio::compact(result) + "}\n";
}
std::string error_line(const std::string& id, int code, const std::string& message) {
  return "{\"error\":" + jsonio::compact(json{{"code", code}, {"message", message}}) + ",\"id\":" + id +
         ",\"jsonrpc\":\"2.0\"}\n";
}

// A missing member and a value that is not an object both read as null, so callers need no checks
// of their own. The reference can point into the value passed in, which must outlive it.
const json& member(const json& value, const char* key) {
  static const json kNull = nullptr;
  if (!value.is_object()) return kNull;
  const auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

// A failed tool call is still a JSON-RPC result, with "isError" true and the message as its text.
// JSON-RPC errors are kept for messages that reach no tool.
json tool_result(Result<json> outcome) {
  const bool failed = !outcome;
  std::string text = failed ? outcome.error().text() : jsonio::compact(*outcome);
  return json{{"content", json::array({{{"text", std::move(text)}, {"type", "text"}}})}, {"isError", failed}};
}

}  // namespace

LineReader::LineReader(Source source, std::size_t max_line) : source_(std::move(source)), max_line_(max_line) {}

// Overwrites the buffer, so next must have used up or dropped its content first. The end of the
// stream and a failed read both return false.
bool LineReader::fill() {
  buf_.resize(kReadChunk);
  const long n = source_(buf_.data(), buf_.size());
  if (n <= 0) {
    buf_.clear();
    return false;
  }
  // Holds the size to what was offered, even if the source reports a larger count.
  buf_.resize(static_cast<std::size_t>(std::min<unsigned long>(static_cast<unsigned long>(n), kReadChunk)));
  return true;
}

// Joins pieces until a newline turns up. If the source gives "abc" and then "def\ngh", the first
// call returns "abcdef" and leaves pos_ at 4, and the next call starts at "gh".
LineReader::Event LineReader::next(std::string& line) {
  line.clear();
  bool dropping = false;
  for (;;) {
    const std::size_t newline = buf_.find('\n', pos_);
    const std::size_t end = newline == std::string::npos ? buf_.size() : newline;
    const std::size_t len = end - pos_;
    // Tested before appending, so the line never grows past the limit. A line of exactly max_line_
    // bytes still passes, as the newline is not counted.
    if (!dropping && line.size() + len > max_line_) {
      dropping = true;
      // Swapping with a fresh string gives the memory back at once, which clear() need not do.
      std::string().swap(line);
    }
    if (!dropping) line.append(buf_, pos_, len);
    if (newline != std::string::npos) {
      pos_ = newline + 1;
      return dropping ? Event::TooLong : Event::Line;
    }
    buf_.clear();
    pos_ = 0;
    // ended_ is tested first, so the source is not read again after its end. A last line without a
    // newline is still delivered, and the call after it returns End.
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
  // Measured on the text ahead of the parse, so that a deep message gets its own error instead of
  // "Parse error". A depth of 128 passes and 129 is refused.
  if (jsonio::nesting_depth(line, kMaxNesting) > kMaxNesting) {
    return error_reply(nullptr, kInvalidRequest, "message nested too deeply");
  }
  // The last of repeated members wins here, and RawIdFinder follows the same rule for "id"; the
  // two must stay in step.
  auto parsed = jsonio::parse(line, jsonio::Duplicates::LastWins, {.max_depth = kMaxNesting, .max_bytes = kMaxLineBytes});
  if (!parsed) return error_reply(nullptr, kParseError, "Parse error");
  const json& message = *parsed;

  const json& method_value = member(message, "method");
  const std::string method = method_value.is_string() ? method_value.get<std::string>() : std::string();
  // Left unanswered even when it carries an id.
  if (method == "notifications/initialized") return std::nullopt;
  // A notification is never answered, whatever its method.
  if (message.is_object() && !message.contains("id")) return std::nullopt;

  // An id that is present but null is no notification: it is answered, with a null id.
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
    // Points into the parsed message to spare a copy. Only absent arguments become {}; a null or
    // other value is passed on as it is.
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
    return error_line(id_text(line, id), kMethodNotFound, "unknown method " + method);
  }
  return result_line(id_text(line, id), result);
}

}  // namespace tarn_core::mcp
