/*
 * Checks the tool table, the argument filter, the line splitter and the reply text in process,
 * with no client or network behind them. The table test compares three listings of tool names: the
 * server's, the policy's and the handlers'. The splitter gets its bytes from a callback, so each
 * case decides how the input is cut into reads. The reply tests pass a lambda as the tool caller
 * and compare whole output lines byte for byte, so key order and spacing are part of what is
 * pinned.
 */
#include "core/mcp/mcp.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/agents/policy.hpp"
#include "core/mcp/protocol.hpp"
#include "core/mcp/run.hpp"

namespace {

using namespace tarn_core;
using nlohmann::json;

// The policy lists the server's tools, and every tool that only reads runs
// through exactly one handler; no handler runs a tool the server does not list.
TEST(McpToolTable, PolicyAndHandlersCoverEveryTool) {
  const auto table = mcp::tools();
  std::set<std::string_view> names;
  for (const mcp::ToolDef& t : table) {
    // The second member is false when the name was already in the set, so this names the duplicate
    // that the count below would only hint at.
    EXPECT_TRUE(names.insert(t.name).second) << t.name;
    const auto kind = agents::tool_kind(t.name);
    // Must stop the test here, as the next line dereferences the kind.
    ASSERT_TRUE(kind) << t.name;
    // The write flag has to be true for exactly these two kinds, so a changed kind without a
    // changed flag fails.
    EXPECT_EQ(t.write, *kind == agents::Kind::Spend || *kind == agents::Kind::SelfWrite) << t.name;
  }
  // A pinned total: adding or removing a tool means changing this number as well.
  EXPECT_EQ(names.size(), 37u);
  const auto policy_names = agents::tool_names();
  // The sizes are compared first because turning the policy's names into a set would swallow a
  // duplicate.
  EXPECT_EQ(policy_names.size(), names.size());
  EXPECT_EQ(std::set<std::string_view>(policy_names.begin(), policy_names.end()), names);
  EXPECT_EQ(table.front().name, "wallet_ping");
  EXPECT_EQ(table.back().name, "wallet_nonce_close");

  // Counts handlers per tool rather than noting presence, so a tool claimed by two lists shows up
  // as 2.
  std::map<std::string_view, int> handled;
  for (auto handlers : {mcp::detail::wallet_handlers(), mcp::detail::transaction_handlers(),
                        mcp::detail::network_handlers()}) {
    for (const mcp::detail::NamedHandler& h : handlers) {
      EXPECT_TRUE(names.count(h.name)) << h.name;
      ++handled[h.name];
    }
  }
  for (const mcp::ToolDef& t : table) {
    // The ping tool is expected to have a handler whatever kind the policy gives it.
    const bool runs_here = agents::tool_kind(t.name) == agents::Kind::Read || t.name == "wallet_ping";
    // Indexing the map creates a zero for a name that no handler claimed, which is the value
    // expected of the remaining tools.
    EXPECT_EQ(handled[t.name], runs_here ? 1 : 0) << t.name;
  }
}

struct ReadCase {
  const char* name;
  std::string input;
  std::size_t chunk;  // bytes the source hands over per read
  std::size_t max;
  std::vector<std::string> events;  // a line, or "<too long>"
};

// Runs a reader over the input and returns its events in order, with a marker standing in for a
// line that passed the limit.
std::vector<std::string> read_all(const std::string& input, std::size_t chunk, std::size_t max) {
  std::size_t pos = 0;
  mcp::LineReader reader(
      [&](char* buf, std::size_t n) -> long {
        // Takes the smallest of the room offered, the chunk size and what is left. With "abc\n"
        // and chunk 1 that is four reads of one byte; after them it returns 0, which stands for
        // the end of input.
        const std::size_t take = std::min({n, chunk, input.size() - pos});
        std::copy_n(input.data() + pos, take, buf);
        pos += take;
        return static_cast<long>(take);
      },
      max);
  std::vector<std::string> out;
  std::string line;
  // The bound turns a reader that never reports its end into a failed comparison instead of a
  // hang.
  for (int guard = 0; guard < 100; ++guard) {
    const auto event = reader.next(line);
    if (event == mcp::LineReader::Event::End) break;
    out.push_back(event == mcp::LineReader::Event::TooLong ? "<too long>" : line);
  }
  // End stays End.
  EXPECT_EQ(reader.next(line), mcp::LineReader::Event::End);
  return out;
}

// A task keeps only the tool's own arguments, bounded; oversize or deep
// calls are refused with the limit they passed.
TEST(McpTaskArguments, KeepOnlyKnownBoundedValues) {
  // Exactly as long as allowed; the case that appends one more letter is the first length refused.
  const std::string at_limit(mcp::kMaxTaskArgumentBytes, 'a');
  // The arguments object is the first level.
  json shallow = "x";
  // Counting from 1 wraps the text in one array less than the limit. With the limit of 8 that is
  // seven arrays, and the arguments object makes eight levels; the further array in the next value
  // makes nine.
  for (std::size_t i = 1; i < mcp::kMaxCallArgumentsDepth; ++i) shallow = json::array({shallow});
  json deep = json::array({shallow});
  // A null message marks a case that must be accepted. Arguments that are a list instead of an
  // object are accepted too, and leave an empty object.
  struct Case {
    const char* what;
    const char* tool;
    json args;
    json kept;         // when accepted
    const char* says;  // when refused
  } cases[] = {
      {"unknown keys go", "wallet_send_sol", {{"to", "T"}, {"amount", "1"}, {"memo", "m"}, {"nested", shallow}},
       {{"to", "T"}, {"amount", "1"}}, nullptr},
      {"null is left out", "wallet_send_sol", {{"to", "T"}, {"amount", nullptr}}, {{"to", "T"}}, nullptr},
      {"numbers stay", "wallet_token_create", {{"symbol", "S"}, {"decimals", 6}, {"supply", 5}},
       {{"symbol", "S"}, {"decimals", 6}, {"supply", 5}}, nullptr},
      {"not an object", "wallet_send_sol", json::array({"to"}), json::object(), nullptr},
      {"longest text", "wallet_send_sol", {{"to", at_limit}}, {{"to", at_limit}}, nullptr},
      {"text too long", "wallet_send_sol", {{"to", at_limit + "a"}}, nullptr, "argument to is longer than 4096 bytes"},
      {"known key holds a list", "wallet_send_sol", {{"amount", json::array({1})}}, nullptr,
       "argument amount must be a single value"},
      {"too deep", "wallet_send_sol", {{"to", "T"}, {"x", deep}}, nullptr, "nested more than 8 levels"},
      {"too large", "wallet_send_sol", {{"to", "T"}, {"x", std::string(mcp::kMaxCallArgumentsBytes, 'x')}}, nullptr,
       "larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    auto r = mcp::task_arguments(c.tool, c.args);
    if (c.says == nullptr) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().text();
      EXPECT_EQ(*r, c.kept) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_NE(r.error().text().find(c.says), std::string::npos) << c.what << ": " << r.error().text();
      // Each refusal must also tell the caller that no task was left behind.
      EXPECT_NE(r.error().text().find("nothing was queued"), std::string::npos) << c.what;
    }
  }
}

TEST(McpLineReader, SplitsLinesAcrossAnyReadSizes) {
  // The limit counts the text without its newline, so eight digits pass at 8 and nine do not. A
  // line over the limit gives one event however many reads it spans, and reading resumes after its
  // newline, which is why "ok" still arrives.
  const std::vector<ReadCase> cases = {
      {"empty input", "", 7, 8, {}},
      {"one line", "abc\n", 1, 8, {"abc"}},
      {"no final newline", "abc\nde", 2, 8, {"abc", "de"}},
      {"blank lines kept", "\n\nx\n", 3, 8, {"", "", "x"}},
      {"exactly the limit", "12345678\n", 3, 8, {"12345678"}},
      {"one past the limit", "123456789\nok\n", 3, 8, {"<too long>", "ok"}},
      {"long line in one read", "123456789abcdefgh\nok\n", 64, 8, {"<too long>", "ok"}},
      {"long line ends the input", "ok\n123456789", 4, 8, {"ok", "<too long>"}},
      {"limit reached at the newline", "1234\n5678\n", 5, 4, {"1234", "5678"}},
      {"two long lines", "aaaaaaaaaa\nbbbbbbbbbb\nc", 3, 4, {"<too long>", "<too long>", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_all(c.input, c.chunk, c.max), c.events) << c.name;
  }
}

TEST(McpLineReader, AFailedReadIsTheEnd) {
  int calls = 0;
  mcp::LineReader reader([&](char* buf, std::size_t) -> long {
    // The first call delivers one byte without a newline and the later ones fail.
    if (calls++ > 0) return -1;
    buf[0] = 'x';
    return 1;
  });
  std::string line;
  // The unfinished text is still handed over as a line before the end is reported.
  EXPECT_EQ(reader.next(line), mcp::LineReader::Event::Line);
  EXPECT_EQ(line, "x");
  EXPECT_EQ(reader.next(line), mcp::LineReader::Event::End);
  // One good read and one failed one: the reader must not ask the source again after the failure.
  EXPECT_EQ(calls, 2);
}

// What a tool call hands the caller: the name as given and the arguments
// unchanged, an empty object when there are none.
TEST(McpAnswerLine, HandsToolCallsOverUnchanged) {
  std::vector<std::pair<std::string, json>> seen;
  // Records the call before choosing an outcome, so a call that throws or returns an error is
  // counted as well.
  const mcp::ToolCaller caller = [&](std::string_view tool, const json& args) -> Result<json> {
    seen.emplace_back(std::string(tool), args);
    if (tool == "boom") throw std::runtime_error("library fault");
    if (tool == "fail") return Error::invalid_address();
    // The keys are given out of order and the replies list "a" first, because the JSON library
    // sorts object keys. The non-ASCII letter must come out as itself, not as an escape.
    return json{{"z", 1}, {"a", "\u00b5"}};
  };
  // Arguments given as null arrive as null, while absent ones become an empty object. A name that
  // is not a string reaches the caller as empty text. Both an error and an exception become a
  // normal result with isError set, not a protocol error.
  struct Case {
    std::string line;
    std::string tool;
    json args;
    std::string reply;
  } cases[] = {
      {R"({"id":1,"method":"tools/call","params":{"name":"t","arguments":[1,"x"]}})", "t", json::array({1, "x"}),
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"a\":\"µ\",\"z\":1}","type":"text"}],"isError":false}})"},
      {R"({"id":2,"method":"tools/call","params":{"name":" t "}})", " t ", json::object(),
       R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"{\"a\":\"µ\",\"z\":1}","type":"text"}],"isError":false}})"},
      {R"({"id":3,"method":"tools/call","params":{"name":"fail","arguments":null}})", "fail", nullptr,
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"invalid address","type":"text"}],"isError":true}})"},
      {R"({"id":4,"method":"tools/call","params":{"name":"boom"}})", "boom", json::object(),
       R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"internal error: library fault","type":"text"}],"isError":true}})"},
      {R"({"id":5,"method":"tools/call","params":{"name":7}})", "", json::object(),
       R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"{\"a\":\"µ\",\"z\":1}","type":"text"}],"isError":false}})"},
  };
  for (const auto& c : cases) {
    seen.clear();
    EXPECT_EQ(mcp::answer_line(c.line, caller), c.reply + "\n") << c.line;
    // Exactly one call per line; it must hold before the first entry is read.
    ASSERT_EQ(seen.size(), 1u) << c.line;
    EXPECT_EQ(seen[0].first, c.tool);
    EXPECT_EQ(seen[0].second, c.args);
  }
}

// The id comes back exactly as the client wrote it, whatever number it is.
TEST(McpAnswerLine, EchoesTheIdExactly) {
  const mcp::ToolCaller caller = [](std::string_view, const json&) -> Result<json> { return json::object(); };
  // Parsing these into numbers would lose their spelling: 1e2 would become 100.0, -0.50 would drop
  // its last zero, and 18446744073709551616 is one more than 64 bits hold.
  for (const std::string id : {"123456789012345678901234567890", "1e2", "-0.50", "18446744073709551616", "7",
                               "\"abc\"", "null"}) {
    const std::string ping = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
    EXPECT_EQ(mcp::answer_line(ping, caller), R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})" "\n");
    // The id inside params is a decoy: only the one at the top level may be echoed.
    const std::string unknown = R"({"id":)" + id + R"(,"method":"nope","params":{"id":1.5}})";
    EXPECT_EQ(mcp::answer_line(unknown, caller),
              R"({"error":{"code":-32601,"message":"unknown method nope"},"id":)" + id + R"(,"jsonrpc":"2.0"})" "\n");
  }
  // Of two ids the last one counts, as everywhere in the message.
  EXPECT_EQ(mcp::answer_line(R"({"id":1.25e1,"id":2.50,"method":"ping"})", caller),
            R"({"id":2.50,"jsonrpc":"2.0","result":{}})" "\n");
}

}  // namespace
