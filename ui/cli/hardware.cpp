// Hardware-wallet commands: the two scans list the connected devices and can
// ask one of them for its address; the two adds store a hardware account and
// never contact a device.
#include <nlohmann/json.hpp>

#include "core/model/jsonio.hpp"
#include "core/hw/ledger.hpp"
#include "core/store/store.hpp"
#include "core/hw/trezor.hpp"
#include "ui/cli/cli.hpp"

namespace tarn_vault::cli {

namespace {

namespace store = tarn_core::store;
namespace ledger = tarn_core::ledger;
namespace trezor = tarn_core::trezor;
using nlohmann::json;
using tarn_core::Result;

// A scan needs no request: unreadable or malformed input is an empty one.
RequestJson optional_request() {
  auto text = read_stdin();
  if (!text) return RequestJson::object();
  auto parsed = tarn_core::jsonio::parse_secret(text->view());
  return parsed ? std::move(*parsed) : RequestJson::object();
}

json device_json(const ledger::LedgerDevice& d) {
  return {{"hidraw", d.hidraw}, {"model", d.model}, {"path", d.path}, {"serial", d.serial}};
}

json device_json(const trezor::TrezorDevice& d) {
  return {{"hidraw", d.hidraw}, {"model", d.model},   {"path", d.path},
          {"plugin", "trezor"}, {"serial", d.serial}, {"transport", d.transport}};
}

// `ask` reads the address of the device node at a derivation path, shown on
// the device.
template <class Device, class Ask>
bool scan(Result<std::vector<Device>> listed, std::string_view family, std::string_view default_path, Ask ask) {
  if (!listed) {
    fail(listed.error().text());
    return true;
  }
  const RequestJson body = optional_request();
  const Request req(body);
  std::string path = req.raw("path");
  if (path.empty()) path = std::string(default_path);
  const bool wants_address = req.flag("display") || req.flag("confirm");
  const std::string device_id = req.raw("device_id");

  std::string address;
  if (wants_address && (!listed->empty() || !device_id.empty())) {
    // No id: the first device listed (the list is not empty then).
    const Device* chosen = device_id.empty() ? &listed->front() : nullptr;
    for (std::size_t i = 0; !chosen && i < listed->size(); ++i) {
      const Device& d = (*listed)[i];
      if (d.path == device_id || d.hidraw == device_id || d.serial == device_id) chosen = &d;
    }
    // The address of another device than the one asked for would be stored
    // as that device's account.
    if (!chosen) {
      fail("No connected " + std::string(family) + " matches " + device_id);
      return true;
    }
    auto got = ask(chosen->path, path);
    if (!got) {
      fail(got.error().text());
      return true;
    }
    address = std::move(*got);
  }

  json devices = json::array();
  for (const Device& d : *listed) devices.push_back(device_json(d));
  ok({{"address", address}, {"devices", std::move(devices)}, {"ok", true}, {"path", path}});
  return false;
}

bool add_hardware(std::string_view plugin) {
  auto body = read_request("Invalid payload");
  if (!body) return true;
  const Request req(*body);
  const std::string name = req.text("name");
  const std::string address = req.text("address");
  const std::string device_id = req.text("device_id");
  const std::string path = req.text("path");
  if (name.empty()) {
    fail("Name this wallet");
    return true;
  }
  auto added = change_record([&](store::WalletStore& s) -> Result<store::WalletRecord> {
    return store::add_hardware_wallet(s, name, address, plugin, device_id, path);
  });
  if (!added) return true;
  rec_ok(*added);
  return false;
}

}  // namespace

bool scan_ledger() {
  const auto platform = tarn_core::hwdev::host_platform();
  return scan(ledger::scan_devices(platform), "Ledger", ledger::kDefaultPath,
              [](const std::string& node, const std::string& path) { return ledger::get_address(node, path, true); });
}

bool scan_trezor() {
  const auto platform = tarn_core::hwdev::host_platform();
  return scan(trezor::scan_devices(platform), "Trezor", trezor::kDefaultPath,
              [&](const std::string& node, const std::string& path) {
                return trezor::get_address(node, path, true, platform);
              });
}

bool add_ledger() { return add_hardware("ledger"); }
bool add_trezor() { return add_hardware("trezor"); }

}  // namespace tarn_vault::cli
