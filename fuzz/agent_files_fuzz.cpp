// The agent files (the registry, the task book and the run claims) are shared
// by two programs and may be edited by hand: the readers must survive any
// bytes, and whatever they accept must be written in a form that reads back
// to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/agents/agents.hpp"
#include "core/agents/claims.hpp"

namespace {

template <class Parse, class Write>
void round_trip(std::string_view bytes, Parse parse, Write write) {
  auto first = parse(bytes);
  if (!first) return;
  std::string text = write(*first);
  auto second = parse(text);
  if (!second || write(*second) != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarn_core::agents;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  round_trip(bytes, parse_tasks, tasks_text);
  round_trip(bytes, parse_registry, registry_text);
  round_trip(bytes, parse_run_claims, run_claims_text);
  return 0;
}
