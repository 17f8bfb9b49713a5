// Agents and tasks are managed here once the agent registry operations exist;
// until then every command is refused in the command line's own reply form.
#include "core/bin/admin.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/jsonio.hpp"

namespace tarn_mcp {

int admin(const std::vector<std::string>& /*args*/) {
  const std::string line =
      tarn_core::jsonio::compact(nlohmann::json{{"error", "admin commands are not available in this build"}}) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 1;
}

}  // namespace tarn_mcp
