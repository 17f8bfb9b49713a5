#pragma once
// Shared by the C++ tests.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn_test {

// A fresh folder under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable, holding the
// program's environment lock so that no worker reads it meanwhile.
void set_env(const std::string& name, const std::optional<std::string>& value);

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The TARN_ variables set now, but the test build's own hooks (TARN_TEST_*):
// a fixture unsets them, so that a request holds only what the test sets
// (an agent task's request refuses any other, the runner's TARN_SOURCE_DIR too).
std::vector<std::string> tarn_variables_set();

std::string read_text(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);
// The permission bits of a file; one that cannot be looked at fails the test.
unsigned file_mode(const std::filesystem::path& p);
// The names a folder holds, hidden ones too, sorted: what a writer left there.
std::vector<std::string> folder_names(const std::filesystem::path& dir);

// Runs a program with arguments, feeding stdin; returns exit status and stdout.
struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::vector<std::string>& extra_env = {});

std::filesystem::path source_dir();
std::filesystem::path binary_dir();

}  // namespace tarn_test
