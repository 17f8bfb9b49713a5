// Drives the Ledger and Trezor drivers for the Node oracle tests. Reads one
// JSON request a line and answers each with one JSON line (bytes as hex):
//   {"op":"ledger","path":..,"message":..,"display":b}  runs the driver against the
//       Ledger model -> {"address","signature","exchanges":[{apdu,reply}],"framesIn","framesOut"}
//   {"op":"ledger-pack","apdu":..}        -> {"frames":[..]}
//   {"op":"ledger-unpack","frames":[..]}  -> {"reply":..}
//   {"op":"trezor-encode","path":..,"message":..} -> {"getAddress","getAddressShown","signTx","ackOnDevice","ackEmpty"}
//   {"op":"trezor-parse","kind":"address"|"signature"|"failure","payload":..} -> {"value"}
//   {"op":"trezor","path":..,"message":..,"usb":b} runs the driver against the Trezor
//       model -> {"address","signature","received":[{type,payload}]}
// A failure answers {"error": <display text>}.
#include <nlohmann/json.hpp>

#include <string>

#include "core/hw/ledger.hpp"
#include "core/hw/trezor.hpp"
#include "tests/support/hw_model.hpp"
#include "tests/support/support.hpp"
#include "tests/tools/jobs.hpp"

namespace {

using namespace tarn_core;
using tarn_test::hw::hex;
using tarn_test::hw::unhex;
using nlohmann::json;

json fail(const Error& e) { return {{"error", e.text()}}; }

json frames_json(const std::vector<tarn_test::hw::Frame>& frames) {
  json out = json::array();
  for (const auto& f : frames) out.push_back(hex(f));
  return out;
}

// The model is created anew for each request, so the exchanges and frames in the answer belong to
// this request alone. Both driver calls run against the same model, the address first, so its
// record covers the two commands in that order. A driver error returns early and the record is
// then left out of the answer.
json run_ledger(const json& req) {
  tarn_test::hw::LedgerModel model;
  const std::string path = req.at("path");
  auto msg = unhex(req.at("message"));
  auto address = ledger::get_address(model.path(), path, req.value("display", false));
  if (!address) return fail(address.error());
  auto sig = ledger::sign_message(model.path(), path, msg);
  if (!sig) return fail(sig.error());
  json ex = json::array();
  for (const auto& e : model.exchanges()) ex.push_back({{"apdu", hex(e.apdu)}, {"reply", hex(e.reply)}});
  return {{"address", *address}, {"signature", hex(*sig)}, {"exchanges", ex},
          {"framesIn", frames_json(model.frames_in())}, {"framesOut", frames_json(model.frames_out())}};
}

// Like run_ledger, but the simulated device can be reached by two transports. The model is
// declared outside the branches because its record of received messages is read after the
// transport object is gone.
json run_trezor(const json& req) {
  tarn_test::hw::TrezorModel model;
  const std::string path = req.at("path");
  auto msg = unhex(req.at("message"));
  // A Result has to hold something from the start, so both begin as errors. When the address call
  // fails, signing is skipped and sig keeps its starting error; that is why address is checked
  // first below, so the driver's own text is the one reported.
  Result<std::string> address = Error::message("");
  Result<trezor::Signature> sig = Error::message("");
  if (req.value("usb", false)) {
    // Declared before usb and platform, so the folder is destroyed after them and outlives both
    // driver calls.
    tarn_test::TempDir tmp;
    tarn_test::hw::TrezorUsb usb(model);
    // The fake sysfs entry and the fake device node must agree: busnum 1 and devnum 2 correspond
    // to dev/bus/usb/001/002, each number padded to three digits. Changing one without the other
    // would describe a device whose node does not exist.
    tarn_test::hw::add_usb(tmp / "sys", "1-1", {{"idVendor", "1209"}, {"idProduct", "53c1"}, {"busnum", "1"}, {"devnum", "2"}});
    std::filesystem::create_directories(tmp / "dev/bus/usb/001");
    tarn_test::write_text(tmp / "dev/bus/usb/001/002", "");
    // Both roots point into the temporary folder and the ioctl comes from the model, so this
    // branch works on the simulated device instead of the machine's own /sys and /dev.
    hwdev::Platform platform{tmp / "sys", tmp / "dev", usb.ioctl()};
    address = trezor::get_address("", path, true, platform);
    if (address) sig = trezor::sign_message("", path, msg, platform);
  } else {
    tarn_test::hw::TrezorHid hid(model);
    address = trezor::get_address(hid.path(), path, true);
    if (address) sig = trezor::sign_message(hid.path(), path, msg);
  }
  if (!address) return fail(address.error());
  if (!sig) return fail(sig.error());
  json got = json::array();
  for (const auto& m : model.received()) got.push_back({{"type", m.type}, {"payload", hex(m.payload)}});
  return {{"address", *address}, {"signature", hex(*sig)}, {"received", got}};
}

// Picks the handler by "op". Fields read with at() throw when absent, and answer_lines does not
// catch exceptions, so a request must carry the fields its op needs; only fields read with value()
// may be left out.
json answer(const json& req) {
  const std::string op = req.at("op");
  if (op == "ledger") return run_ledger(req);
  if (op == "trezor") return run_trezor(req);
  if (op == "ledger-pack") {
    json out = json::array();
    for (const auto& f : ledger::pack_hid_frames(unhex(req.at("apdu")))) out.push_back(hex(f));
    return {{"frames", out}};
  }
  if (op == "ledger-unpack") {
    std::vector<ledger::Report> reports;
    for (const auto& h : req.at("frames")) {
      auto b = unhex(h);
      // The report has a fixed size and starts zeroed. A shorter frame is padded with zeros and a
      // longer one is cut to the report size, so a test can send just the leading bytes: five
      // bytes given fill r[0] to r[4] and the rest stay 0.
      ledger::Report r{};
      std::copy_n(b.begin(), std::min(b.size(), r.size()), r.begin());
      reports.push_back(r);
    }
    auto reply = ledger::unpack_hid_frames(reports);
    if (!reply) return fail(reply.error());
    return {{"reply", hex(*reply)}};
  }
  if (op == "trezor-encode") {
    const std::string path = req.at("path");
    auto msg = unhex(req.at("message"));
    // The two address requests differ only in the final flag, which lets the test compare the
    // encoding with and without showing the address on the device.
    auto a = trezor::encode_solana_get_address(path, false);
    auto shown = trezor::encode_solana_get_address(path, true);
    auto tx = trezor::encode_solana_sign_tx(path, msg);
    if (!a) return fail(a.error());
    return {{"getAddress", hex(*a)}, {"getAddressShown", hex(*shown)}, {"signTx", hex(*tx)},
            {"ackOnDevice", hex(trezor::encode_passphrase_ack(true))}, {"ackEmpty", hex(trezor::encode_passphrase_ack(false))}};
  }
  if (op == "trezor-parse") {
    const std::string kind = req.at("kind");
    auto payload = unhex(req.at("payload"));
    if (kind == "failure") return {{"value", trezor::parse_failure(payload)}};
    if (kind == "address") {
      auto a = trezor::parse_solana_address(payload);
      if (!a) return fail(a.error());
      return {{"value", *a}};
    }
    auto s = trezor::parse_solana_signature(payload);
    if (!s) return fail(s.error());
    return {{"value", hex(*s)}};
  }
  return {{"error", "unknown op " + op}};
}

}  // namespace

int main() { return tarn_tools::answer_lines(answer); }
