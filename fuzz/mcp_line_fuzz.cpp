// The tool server's input side over arbitrary bytes: the line reader fed in
// chunks of the sizes the first bytes choose, every line answered, and the
// tool-call arguments handed to the argument readers.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/mcp/mcp.hpp"
#include "core/mcp/protocol.hpp"
#include "core/store/wallets.hpp"

using namespace tarn_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two bytes are spent on the settings below, so an input of exactly two leaves the reader an
  // empty stream.
  if (size < 2) return 0;
  // Adding 1 keeps the chunk in 1 to 64, so a read cannot come back empty early on its account:
  // byte 64 gives 1, byte 63 gives 64.
  const std::size_t chunk = 1 + data[0] % 64;
  // Ranges from 1 to 4081 in steps of 16; a byte of 2 gives 33.
  const std::size_t max_line = 1 + data[1] * 16u;
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);

  store::WalletStore wallets;
  store::WalletRecord record;
  record.id = "w";
  record.address = "11111111111111111111111111111111";
  wallets.wallets.push_back(std::move(record));
  const mcp::ToolCaller readers = [&](std::string_view, const nlohmann::json& args) -> Result<nlohmann::json> {
    // These results are dropped; only arg_addr below decides between an error and a value.
    for (const char* key : {"address", "hex", "query", "signature", "base58"}) (void)mcp::arg_s(args, key);
    auto addr = mcp::arg_addr(args, wallets);
    if (!addr) return addr.error();
    return nlohmann::json(*addr);
  };

  std::size_t pos = 0;
  mcp::LineReader reader(
      [&](char* buf, std::size_t n) -> long {
        // Once pos reaches input.size() this is 0, so the callback reports no more bytes.
        const std::size_t take = std::min({n, chunk, input.size() - pos});
        std::copy_n(input.data() + pos, take, buf);
        pos += take;
        return static_cast<long>(take);
      },
      max_line);
  std::string line;
  for (;;) {
    const auto event = reader.next(line);
    if (event == mcp::LineReader::Event::End) break;
    // Trapping turns a line over the limit into a crash the fuzzer records.
    if (event == mcp::LineReader::Event::Line && line.size() > max_line) __builtin_trap();
    if (event == mcp::LineReader::Event::Line) (void)mcp::answer_line(line, readers);
  }
  return 0;
}
