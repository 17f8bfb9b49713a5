// Reads "sol <lamports>", "usd <double>" or "ui <raw> <decimals>" lines and
// prints what the format module makes of each, one line per request.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "core/model/format.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "sol") {
      std::string n;
      in >> n;
      std::cout << tarn_core::format::format_sol(std::strtoull(n.c_str(), nullptr, 10)) << "\n";
    } else if (op == "usd") {
      std::string v;
      in >> v;
      std::cout << tarn_core::format::format_usd(std::strtod(v.c_str(), nullptr)) << "\n";
    } else if (op == "ui") {
      std::string raw;
      int d = 0;
      in >> raw >> d;
      std::cout << tarn_core::format::format_ui_amount(std::strtoull(raw.c_str(), nullptr, 10),
                                                       static_cast<std::uint8_t>(d))
                << "\n";
    } else {
      std::cout << "?\n";
    }
  }
  return 0;
}
