// The read tools that need no network over arbitrary arguments: the bytes are
// one JSON value handed to each of them as its arguments. The tools read the
// wallets and contacts files of a HOME that this target makes its own.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/model/jsonio.hpp"
#include "core/mcp/mcp.hpp"

using namespace tarn_core;

namespace {

char g_home[] = "/tmp/tarn-mcp-fuzz-XXXXXX";

// The tools may create files under HOME; none outlive the run.
void remove_home() {
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::mkdtemp(g_home)) {
    ::setenv("HOME", g_home, 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(g_home) + "/.config").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    std::atexit(remove_home);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto args = jsonio::parse(std::string_view(reinterpret_cast<const char*>(data), size), jsonio::Duplicates::LastWins);
  if (!args) return 0;
  for (const char* tool : {"wallet_ping", "wallet_address", "wallet_info", "wallet_list_wallets", "wallet_derive_ata",
                           "wallet_get_contacts", "wallet_find_contact", "wallet_encode_base58", "wallet_decode_base58",
                           "wallet_send_sol", "wallet_task_status", "wallet_nope"}) {
    (void)mcp::run_tool(nullptr, tool, *args, "http://127.0.0.1:9");
  }
  return 0;
}
