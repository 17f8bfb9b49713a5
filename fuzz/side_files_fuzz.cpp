// settings.json and contacts.json are read by both programs and may be edited
// by hand. Whatever bytes they hold, reading never fails or crashes, and what
// was read is written in a form that reads back to the same record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/store/contacts.hpp"
#include "core/store/settings.hpp"

namespace {

namespace fs = std::filesystem;

// One scratch folder per fuzzing process.
const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tarn-side-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

void put(const fs::path& p, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace store = tarn_core::store;
  const fs::path input = scratch() / "input.json";
  const fs::path again = scratch() / "again.json";
  put(input, data, size);

  store::Settings settings = store::load_settings(input);
  if (!store::save_settings(again, settings)) std::abort();
  if (!(store::load_settings(again) == settings)) __builtin_trap();

  auto contacts = store::load_contacts(input);
  fs::remove(again);
  if (!store::save_contacts(again, contacts)) std::abort();
  if (store::load_contacts(again) != contacts) __builtin_trap();
  return 0;
}
