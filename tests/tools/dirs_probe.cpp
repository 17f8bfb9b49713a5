// Prints where the store's folders and files are for this process's
// environment, one path a line: config_dir, user_data_dir, wallets_path,
// sent_ledger_path, last_mint_path.
#include <iostream>

#include "core/store/paths.hpp"

int main() {
  namespace store = tarn_core::store;
  std::cout << store::config_dir().native() << "\n"
            << store::user_data_dir().native() << "\n"
            << store::wallets_path().native() << "\n"
            << store::sent_ledger_path().native() << "\n"
            << store::last_mint_path().native() << "\n";
  return 0;
}
