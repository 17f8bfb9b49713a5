// A hardware wallet stand-in for tests that run whole programs:
//   hw_device ledger [reject|locked|silent]
//   hw_device trezor [reject|pin]
// prints the device node (a pseudo-terminal) on the first line, serves until
// standard input ends, then prints {"requests": n} (commands or messages the
// device received) and exits.
#include <iostream>
#include <memory>
#include <string>

#include "tests/support/hw_model.hpp"

int main(int argc, char** argv) {
  using namespace tarn_test::hw;
  const std::string kind = argc > 1 ? argv[1] : "";
  const std::string how = argc > 2 ? argv[2] : "";
  std::unique_ptr<LedgerModel> ledger;
  std::unique_ptr<TrezorModel> trezor;
  std::unique_ptr<TrezorHid> hid;
  if (kind == "ledger") {
    LedgerOptions o;
    if (how == "reject") o.mode = LedgerMode::Reject;
    if (how == "locked") o.mode = LedgerMode::Locked;
    if (how == "silent") o.mode = LedgerMode::Silent;
    ledger = std::make_unique<LedgerModel>(o);
    std::cout << ledger->path() << std::endl;
  } else if (kind == "trezor") {
    TrezorOptions o;
    o.reject = how == "reject";
    o.pin_locked = how == "pin";
    trezor = std::make_unique<TrezorModel>(o);
    hid = std::make_unique<TrezorHid>(*trezor);
    std::cout << hid->path() << std::endl;
  } else {
    std::cerr << "usage: hw_device ledger|trezor [mode]\n";
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::size_t n = ledger ? ledger->exchanges().size() : trezor->received().size();
  hid.reset();
  ledger.reset();
  std::cout << "{\"requests\": " << n << "}" << std::endl;
  return 0;
}
