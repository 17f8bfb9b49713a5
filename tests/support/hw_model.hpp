#pragma once
// Stand-ins for hardware wallets: a pseudo-terminal in place of the device
// node, firmware models that speak the Ledger HID and Trezor v1 framing and
// sign with ed25519 keys derived from a test seed, a fake usbfs request
// function and a fake sysfs tree.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/hw/hwdev.hpp"

namespace tarn_test::hw {

using Bytes = std::vector<std::uint8_t>;
using Frame = std::array<std::uint8_t, 64>;

// The seed of "abandon abandon ... about" with an empty passphrase.
Bytes test_seed();

// SLIP-0010 ed25519 key at a path (every index hardened).
struct Key {
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 32> pub{};
  std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> msg) const;
  std::string address() const;
};
Key derive(std::span<const std::uint8_t> seed, const std::vector<std::uint32_t>& indices);
// The address of the test seed's key at a path.
std::string seed_address(const std::vector<std::uint32_t>& indices);
bool verify(std::span<const std::uint8_t> sig, std::span<const std::uint8_t> msg, const std::string& address);

std::string hex(std::span<const std::uint8_t> b);
Bytes unhex(const std::string& h);

// A pseudo-terminal pair in raw mode; the driver opens path(), the model
// talks on the master side.
class PtyNode {
 public:
  PtyNode();
  ~PtyNode();
  PtyNode(const PtyNode&) = delete;
  PtyNode& operator=(const PtyNode&) = delete;
  const std::string& path() const { return path_; }
  // Exactly n bytes the driver wrote; false when none came within the wait.
  bool read_exact(std::uint8_t* out, std::size_t n, int wait_ms);
  // Writes one unit and waits (bounded) until the driver has read it, so
  // every driver read sees exactly one unit.
  void write_unit(std::span<const std::uint8_t> unit);

 private:
  int master_ = -1;
  int slave_ = -1;
  int notify_ = -1;
  std::string path_;
};

enum class LedgerMode { Normal, Reject, Locked, AppClosed, Silent };
struct LedgerOptions {
  LedgerMode mode = LedgerMode::Normal;
  // Before each reply: a 6-byte scrap and a reply whose channel and
  // sequence numbers are wrong (both must be tolerated).
  bool noisy = false;
  // Cut the public key or the signature to this many bytes.
  std::optional<std::size_t> cut_reply;
};

// A Ledger with the Solana application open, behind a pseudo-terminal.
class LedgerModel {
 public:
  using Mode = LedgerMode;
  using Options = LedgerOptions;
  struct Exchange {
    Bytes apdu;
    Bytes reply;
  };

  LedgerModel() : LedgerModel(LedgerOptions{}) {}
  explicit LedgerModel(LedgerOptions options);
  ~LedgerModel();
  const std::string& path() const { return pty_.path(); }
  std::vector<Exchange> exchanges();
  std::vector<Frame> frames_in();
  std::vector<Frame> frames_out();
  // Messages the model signed, in order.
  std::vector<Bytes> signed_messages();

  Bytes handle(const Bytes& apdu);

 private:
  void run();
  Options opt_;
  PtyNode pty_;
  std::mutex mu_;
  std::vector<Exchange> exchanges_;
  std::vector<Frame> in_, out_;
  std::vector<Bytes> signed_;
  Bytes sign_buf_;
  bool sign_open_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct TrezorOptions {
  bool bootloader = false;
  std::optional<bool> initialized = true;
  bool passphrase_on_device = false;  // Features field 36
  bool ask_passphrase = false;        // PassphraseRequest before answering
  bool pin_locked = false;            // PinMatrixRequest instead of answering
  bool reject = false;                // Failure ActionCancelled at the button
  bool silent = false;                // never answers a Solana request
  bool answer_address_to_sign = false;  // SolanaAddress in reply to SolanaSignTx
};

// Trezor firmware: v1 packets in, v1 packets out.
class TrezorModel {
 public:
  using Options = TrezorOptions;
  struct Received {
    std::uint16_t type;
    Bytes payload;
  };

  TrezorModel() : TrezorModel(TrezorOptions{}) {}
  explicit TrezorModel(TrezorOptions options) : opt_(options) {}
  // Takes one packet from the host; packets to send back.
  std::vector<Frame> on_packet(const Frame& p);
  std::vector<Received> received();
  std::vector<Bytes> signed_messages();

 private:
  std::vector<Frame> on_message(std::uint16_t type, const Bytes& payload);
  std::vector<Frame> next_step();
  Options opt_;
  std::mutex mu_;
  Bytes inbuf_;
  std::uint16_t in_type_ = 0;
  std::uint32_t in_len_ = 0;
  bool in_open_ = false;
  std::vector<Received> received_;
  std::vector<Bytes> signed_;
  // What the current request still waits for, then its answer.
  std::deque<std::uint16_t> steps_;
  std::uint16_t final_type_ = 0;
  Bytes final_payload_;
};

// The Trezor model behind a pseudo-terminal, as a hidraw node.
class TrezorHid {
 public:
  // report_number: put a 0x00 report number in front of every packet;
  // junk_first: send one packet without the "?##" marker before replies.
  TrezorHid(TrezorModel& model, bool report_number = false, bool junk_first = false);
  ~TrezorHid();
  const std::string& path() const { return pty_.path(); }

 private:
  TrezorModel& model_;
  bool report_number_, junk_first_;
  PtyNode pty_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The Trezor model behind a fake usbfs request function.
class TrezorUsb {
 public:
  explicit TrezorUsb(TrezorModel& model) : model_(model) {}
  tarn_core::hwdev::UsbIoctl ioctl();
  struct Call {
    unsigned long request;
    unsigned endpoint = 0;
    unsigned length = 0;
    unsigned timeout = 0;
  };
  std::vector<Call> calls();
  int claim_failures = 0;   // claims that fail with EBUSY first
  int read_error = 0;       // errno for bulk reads when non-zero

 private:
  int handle(unsigned long request, void* arg);
  TrezorModel& model_;
  std::mutex mu_;
  std::deque<Frame> pending_;
  std::vector<Call> calls_;
};

// A fake sysfs tree.
void add_hidraw(const std::filesystem::path& sysfs, const std::string& name, const std::string& uevent);
void add_usb(const std::filesystem::path& sysfs, const std::string& name,
             const std::map<std::string, std::string>& files);
// A device node under a fake /dev that leads to target.
void link_node(const std::filesystem::path& node, const std::string& target);

}  // namespace tarn_test::hw
