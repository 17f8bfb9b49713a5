#pragma once
// The admin command line of tarn-mcp: one command, one JSON line on standard
// output, the exit status.
#include <string>
#include <vector>

namespace tarn_mcp {

int admin(const std::vector<std::string>& args);

}  // namespace tarn_mcp
