#pragma once
// The tool server's wire: JSON-RPC 2.0 messages, one per line, read from a
// byte stream and answered with at most one compact line each.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/error.hpp"

namespace tarn_core::mcp {

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
// A longer line is refused whole; no message of this protocol comes near it.
inline constexpr std::size_t kMaxLineBytes = 4u << 20;
// Arrays and objects nested deeper than this are refused before they are used.
inline constexpr std::size_t kMaxNesting = 128;

// Splits a byte stream into lines ("\n" ends one; the end of the stream ends
// the last). A line past the limit is dropped up to its end and reported once.
class LineReader {
 public:
  // Fills up to n bytes; the count, 0 at the end, below 0 on a failure.
  using Source = std::function<long(char* buf, std::size_t n)>;
  enum class Event { Line, TooLong, End };

  explicit LineReader(Source source, std::size_t max_line = kMaxLineBytes);

  // The next line (without its "\n") in `line`, a TooLong, or the End, which
  // a failed read also is. Once End, always End.
  Event next(std::string& line);

 private:
  bool fill();

  Source source_;
  std::size_t max_line_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

using ToolCaller = std::function<Result<nlohmann::json>(std::string_view tool, const nlohmann::json& arguments)>;

// The reply line (ending in "\n") to one input line, or nothing for a blank
// line or a notification.
std::optional<std::string> answer_line(std::string_view line, const ToolCaller& call_tool);
// The reply to a line that was over the limit.
std::string too_long_reply();

}  // namespace tarn_core::mcp
