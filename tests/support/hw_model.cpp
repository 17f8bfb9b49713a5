/*
 * Plays Ledger and Trezor devices inside the test process, so drivers can talk to them without
 * hardware. PtyNode offers a pseudo-terminal as the device file; a model thread reads 64-byte
 * frames from it, joins them into a message, answers it and writes the reply back frame by frame.
 * TrezorModel holds the protocol state by itself and is fed either by TrezorHid over the terminal
 * or by TrezorUsb through a replacement ioctl. Both devices derive their keys from one fixed seed,
 * so tests can predict addresses and verify signatures. Logs shared with the test thread are
 * guarded by mutexes, and destructors set a stop flag before joining.
 */
#include "tests/support/hw_model.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "core/model/codec.hpp"

namespace tarn_test::hw {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string hex(std::span<const std::uint8_t> b) { return tarn_core::codec::hex_encode(b); }

// Bad hex in a test is a mistake in the test itself, so it throws instead of handing back an
// error.
Bytes unhex(const std::string& h) {
  auto bytes = tarn_core::codec::hex_decode(h);
  if (!bytes) throw std::invalid_argument("not hex: " + h);
  return std::move(*bytes);
}

// A fixed seed gives the same address for a path in every run.
Bytes test_seed() {
  return unhex(
      "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc1"
      "9a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4");
}

namespace {

// The multi-part calls accept a key of any length, which matters because derive passes a 12-byte
// text first and 32-byte chain codes afterwards.
void hmac512(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, std::uint8_t out[64]) {
  crypto_auth_hmacsha512_state st;
  crypto_auth_hmacsha512_init(&st, key.data(), key.size());
  crypto_auth_hmacsha512_update(&st, data.data(), data.size());
  crypto_auth_hmacsha512_final(&st, out);
}

}  // namespace

// Hardened Ed25519 derivation: each HMAC yields 64 bytes, the left half being the private seed and
// the right half the chain code for the next level. With no indices the master key is returned.
Key derive(std::span<const std::uint8_t> seed, const std::vector<std::uint32_t>& indices) {
  if (sodium_init() < 0) throw std::runtime_error("sodium");
  static const std::string curve = "ed25519 seed";
  std::uint8_t I[64];
  hmac512({reinterpret_cast<const std::uint8_t*>(curve.data()), curve.size()}, seed, I);
  for (std::uint32_t i : indices) {
    // Sets the hardened bit whether or not the caller did, so 44 and 0x8000002C give the same key.
    i |= 0x80000000u;
    // The hashed input is a zero byte, the 32-byte parent key and the index in big-endian order,
    // 37 bytes in all.
    Bytes data{0x00};
    data.insert(data.end(), I, I + 32);
    for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<std::uint8_t>(i >> s));
    std::uint8_t chain[32];
    std::memcpy(chain, I + 32, 32);
    hmac512(chain, data, I);
  }
  Key k;
  std::memcpy(k.seed.data(), I, 32);
  std::uint8_t sk[64];
  crypto_sign_seed_keypair(k.pub.data(), sk, k.seed.data());
  sodium_memzero(sk, sizeof sk);
  return k;
}

// Ed25519 signatures are deterministic, so the same key and message always give the same 64 bytes.
std::array<std::uint8_t, 64> Key::sign(std::span<const std::uint8_t> msg) const {
  std::uint8_t pk[32], sk[64];
  crypto_sign_seed_keypair(pk, sk, seed.data());
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), sk);
  sodium_memzero(sk, sizeof sk);
  return sig;
}

std::string Key::address() const { return tarn_core::codec::base58_encode(pub); }

std::string seed_address(const std::vector<std::uint32_t>& indices) { return derive(test_seed(), indices).address(); }

bool verify(std::span<const std::uint8_t> sig, std::span<const std::uint8_t> msg, const std::string& address) {
  auto pk = tarn_core::codec::base58_decode(address);
  // The verify call reads fixed lengths through bare pointers, so both sizes must be checked
  // before it.
  if (!pk || pk->size() != 32 || sig.size() != 64) return false;
  return crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pk->data()) == 0;
}

// ---- pseudo-terminal ----

PtyNode::PtyNode() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("pty");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
  path_ = name;
  // Kept open so the master never sees a hang-up between driver opens.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave_ < 0) throw std::runtime_error("pty slave");
  // Raw mode turns off echo and the translation of control bytes. Without it the model would get
  // its own output back, and binary frames would be altered.
  termios t{};
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  // The master must not block, because the read and write loops do their own waiting.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Watches for reads of the node, which is how write_unit learns that the driver has taken a
  // unit.
  notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify_ < 0 || inotify_add_watch(notify_, name, IN_ACCESS) < 0) throw std::runtime_error("inotify");
}

PtyNode::~PtyNode() {
  if (notify_ >= 0) ::close(notify_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

// wait_ms limits only the wait for the first byte. Once part of a unit has arrived, the loop keeps
// polling 200 ms or more at a time until the unit is whole. A false result after a time-out
// therefore means that nothing was consumed.
bool PtyNode::read_exact(std::uint8_t* out, std::size_t n, int wait_ms) {
  std::size_t got = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (got < n) {
    pollfd p{master_, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    // Once a unit has started, wait for the rest of it.
    if (left <= 0 && got == 0) return false;
    if (::poll(&p, 1, std::max(left, got ? 200 : 0)) <= 0) {
      if (got == 0) return false;
      continue;
    }
    // EAGAIN and EINTR just go round again. EIO also retries, after a short sleep so that the loop
    // does not spin.
    ssize_t r = ::read(master_, out + got, n - got);
    if (r > 0) got += static_cast<std::size_t>(r);
    else if (r < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return false;
    else if (r < 0 && errno == EIO) std::this_thread::sleep_for(1ms);
  }
  return true;
}

void PtyNode::write_unit(std::span<const std::uint8_t> unit) {
  char ev[4096];
  // Events from earlier reads are drained before writing; a stale one would end the wait below at
  // once.
  while (::read(notify_, ev, sizeof ev) > 0) {
  }
  std::size_t done = 0;
  while (done < unit.size()) {
    // The write may take part of the unit, or nothing while the buffer is full, so it is repeated
    // from where it stopped.
    ssize_t r = ::write(master_, unit.data() + done, unit.size() - done);
    if (r > 0) done += static_cast<std::size_t>(r);
    else std::this_thread::sleep_for(1ms);
  }
  // Every read of the node is an access event: wait for the driver's read
  // of this unit, so no read ever sees two units run together.
  pollfd p{notify_, POLLIN, 0};
  // The wait is bounded: after three seconds without a read the model goes on.
  if (::poll(&p, 1, 3000) > 0) {
    while (::read(notify_, ev, sizeof ev) > 0) {
    }
  }
}

// ---- Ledger ----

namespace {

// Puts a two-byte length before the message and cuts the whole into pieces of 59 bytes behind a
// five-byte header. A 64-byte signature with its status is 66 bytes, 68 with the length, and needs
// two frames carrying 59 and 9.
std::vector<Frame> ledger_frames(const Bytes& msg, std::uint16_t channel, std::uint16_t seq_base) {
  std::vector<Frame> out;
  Bytes data{static_cast<std::uint8_t>(msg.size() >> 8), static_cast<std::uint8_t>(msg.size())};
  data.insert(data.end(), msg.begin(), msg.end());
  std::size_t pos = 0;
  for (std::uint16_t seq = 0; pos < data.size(); ++seq) {
    // Zeroed, so the unused tail of the last frame is padding.
    Frame f{};
    std::uint16_t s = static_cast<std::uint16_t>(seq + seq_base);
    f[0] = static_cast<std::uint8_t>(channel >> 8);
    f[1] = static_cast<std::uint8_t>(channel);
    f[2] = 0x05;
    f[3] = static_cast<std::uint8_t>(s >> 8);
    f[4] = static_cast<std::uint8_t>(s);
    std::size_t n = std::min<std::size_t>(59, data.size() - pos);
    std::memcpy(f.data() + 5, data.data() + pos, n);
    pos += n;
    out.push_back(f);
  }
  return out;
}

// The high byte goes first: 0x9000 becomes 90 00.
Bytes sw(std::uint16_t s) { return {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)}; }

// Reads a count byte and that many big-endian indices, so three indices take 13 bytes. The count
// must be 1 to 10 and every index hardened. The caller may read used only when a path is returned.
std::optional<std::vector<std::uint32_t>> ledger_path(std::span<const std::uint8_t> data, std::size_t* used) {
  if (data.empty()) return std::nullopt;
  std::size_t n = data[0];
  if (n == 0 || n > 10 || data.size() < 1 + 4 * n) return std::nullopt;
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto* p = data.data() + 1 + 4 * i;
    std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    if (!(v & 0x80000000u)) return std::nullopt;
    out.push_back(v);
  }
  *used = 1 + 4 * n;
  return out;
}

}  // namespace

// The thread starts in the constructor body, when the members have been initialised.
LedgerModel::LedgerModel(Options options) : opt_(options) { thread_ = std::thread([this] { run(); }); }

LedgerModel::~LedgerModel() {
  // The loop sees the flag between reads, which wait about 20 ms for a first byte.
  stop_ = true;
  thread_.join();
}

// Turns one command into its reply, which ends in a two-byte status. A locked device or closed
// application answers first, so in those modes even a malformed command gets the mode's status.
Bytes LedgerModel::handle(const Bytes& apdu) {
  if (opt_.mode == Mode::Locked) return sw(0x5515);
  if (opt_.mode == Mode::AppClosed) return sw(0x6E00);
  // Four header bytes and a length byte precede the data. The minimum size is tested first because
  // apdu[4] is read in the second test.
  if (apdu.size() < 5 || apdu.size() != 5u + apdu[4]) return sw(0x6700);
  if (apdu[0] != 0xE0) return sw(0x6E00);
  const std::uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
  std::span<const std::uint8_t> data(apdu.data() + 5, apdu[4]);
  Bytes seed = test_seed();
  if (ins == 0x05) {
    std::size_t used = 0;
    auto path = ledger_path(data, &used);
    if (!path || used != data.size()) return sw(0x6A80);
    // Refusal applies only when p1 asks for confirmation; a plain key request still succeeds in
    // Reject mode.
    if (p1 == 0x01 && opt_.mode == Mode::Reject) return sw(0x6985);
    auto key = derive(seed, *path);
    Bytes out(key.pub.begin(), key.pub.end());
    // Shortens the key but keeps the success status, giving a reply that is wrong only in its
    // length.
    if (opt_.cut_reply) out.resize(*opt_.cut_reply);
    auto s = sw(0x9000);
    out.insert(out.end(), s.begin(), s.end());
    return out;
  }
  if (ins == 0x06) {
    if (p1 != 0x01) return sw(0x6B00);
    // The application's chunk flags: without "extend" a command starts a new
    // message; "more" says further chunks follow.
    if (p2 & 0x01) {
      // A continuation needs a message left open by an earlier chunk.
      if (!sign_open_) return sw(0x6A80);
    } else {
      sign_buf_.clear();
    }
    sign_buf_.insert(sign_buf_.end(), data.begin(), data.end());
    // A message in three chunks comes with p2 of 2, 3 and 1, and a single chunk with 0. Chunks
    // that announce more are only acknowledged.
    if (p2 & 0x02) {
      sign_open_ = true;
      return sw(0x9000);
    }
    sign_open_ = false;
    Bytes payload = std::move(sign_buf_);
    // A moved-from vector has unspecified content, so it is cleared before the next message.
    sign_buf_.clear();
    if (payload.empty() || payload[0] != 1) return sw(0x6A80);
    std::size_t used = 0;
    auto path = ledger_path(std::span(payload).subspan(1), &used);
    if (!path) return sw(0x6A80);
    if (opt_.mode == Mode::Reject) return sw(0x6985);
    // The message follows the leading byte and the path; with three indices it starts at offset
    // 14.
    Bytes msg(payload.begin() + 1 + static_cast<std::ptrdiff_t>(used), payload.end());
    auto sig = derive(seed, *path).sign(msg);
    {
      // Reached only after the refusal check, so rejected messages are not in the list.
      std::lock_guard lk(mu_);
      signed_.push_back(msg);
    }
    Bytes out(sig.begin(), sig.end());
    if (opt_.cut_reply) out.resize(*opt_.cut_reply);
    auto s = sw(0x9000);
    out.insert(out.end(), s.begin(), s.end());
    return out;
  }
  return sw(0x6D00);
}

void LedgerModel::run() {
  // Both live outside the loop because a command can span several frames.
  Bytes msg;
  std::size_t total = 0;
  while (!stop_) {
    Frame f{};
    if (!pty_.read_exact(f.data(), f.size(), 20)) continue;
    {
      // Frames are logged before the header check, so tests also see those the model ignores.
      std::lock_guard lk(mu_);
      in_.push_back(f);
    }
    std::uint16_t seq = static_cast<std::uint16_t>((f[3] << 8) | f[4]);
    if (f[0] != 0x01 || f[1] != 0x01 || f[2] != 0x05) continue;
    if (seq == 0) {
      // The first frame carries the length and 57 bytes of data, later ones 59 each. A 100-byte
      // command takes two frames, 116 bytes in all, and resize then removes the padding.
      total = (std::size_t{f[5]} << 8) | f[6];
      msg.assign(f.begin() + 7, f.end());
    } else {
      msg.insert(msg.end(), f.begin() + 5, f.end());
    }
    if (msg.size() < total) continue;
    msg.resize(total);
    Bytes apdu = std::move(msg);
    msg.clear();
    // The command is logged with an empty reply and nothing is sent, leaving the driver to time
    // out.
    if (opt_.mode == Mode::Silent) {
      std::lock_guard lk(mu_);
      exchanges_.push_back({apdu, {}});
      continue;
    }
    Bytes reply = handle(apdu);
    {
      // Logged before the reply is written, so a test that has received the answer also finds the
      // exchange.
      std::lock_guard lk(mu_);
      exchanges_.push_back({apdu, reply});
    }
    // A noisy device sends a six-byte scrap first, then the real reply on another channel with
    // sequence numbers starting at 7.
    if (opt_.noisy) {
      const std::uint8_t scrap[6] = {0x01, 0x01, 0x05, 0x00, 0x00, 0x00};
      pty_.write_unit(scrap);
    }
    auto frames = opt_.noisy ? ledger_frames(reply, 0x0202, 7) : ledger_frames(reply, 0x0101, 0);
    for (const auto& fr : frames) {
      {
        std::lock_guard lk(mu_);
        out_.push_back(fr);
      }
      pty_.write_unit(fr);
    }
  }
}

// This and the other log getters return a copy made under the lock, so the test can read it while
// the thread keeps adding.
std::vector<LedgerModel::Exchange> LedgerModel::exchanges() {
  std::lock_guard lk(mu_);
  return exchanges_;
}
std::vector<Frame> LedgerModel::frames_in() {
  std::lock_guard lk(mu_);
  return in_;
}
std::vector<Frame> LedgerModel::frames_out() {
  std::lock_guard lk(mu_);
  return out_;
}
std::vector<Bytes> LedgerModel::signed_messages() {
  std::lock_guard lk(mu_);
  return signed_;
}

// ---- Trezor ----

namespace {

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
void put_varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}
// The key is a varint too, which matters from field 16 up: field 36 gives 288, written as A0 02.
void put_uint(Bytes& out, std::uint32_t field, std::uint64_t v) {
  put_varint(out, field << 3);
  put_varint(out, v);
}
void put_bytes(Bytes& out, std::uint32_t field, std::span<const std::uint8_t> b) {
  put_varint(out, (field << 3) | 2);
  put_varint(out, b.size());
  out.insert(out.end(), b.begin(), b.end());
}

// The eight header bytes are part of the data being cut, so a 55-byte payload fills one frame
// exactly and a 56-byte one needs two. An empty payload still gives one frame.
std::vector<Frame> v1_frames(std::uint16_t type, const Bytes& payload) {
  std::vector<Frame> out;
  Bytes data{'#', '#', static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
  for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<std::uint8_t>(payload.size() >> s));
  data.insert(data.end(), payload.begin(), payload.end());
  for (std::size_t pos = 0; pos < data.size(); pos += 63) {
    Frame f{};
    f[0] = '?';
    std::memcpy(f.data() + 1, data.data() + pos, std::min<std::size_t>(63, data.size() - pos));
    out.push_back(f);
  }
  return out;
}

// Field 2 is a varint flag in one request and a byte string in the other; the wire type decides
// whether show or tx is set.
struct Request {
  std::vector<std::uint32_t> path;
  bool show = false;
  Bytes tx;
};

// Reads the fields of SolanaGetAddress / SolanaSignTx (varints and bytes only).
Request read_request(const Bytes& p) {
  Request r;
  std::size_t i = 0;
  // Returns false when the input ends inside a number or ten bytes pass without a final one.
  auto varint = [&](std::uint64_t& v) {
    v = 0;
    for (int s = 0; i < p.size() && s < 64; s += 7) {
      std::uint8_t b = p[i++];
      v |= std::uint64_t{b & 0x7Fu} << s;
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  while (i < p.size()) {
    std::uint64_t key, v;
    // Malformed input ends the reading, and the fields found so far are kept.
    if (!varint(key)) break;
    if ((key & 7) == 0) {
      if (!varint(v)) break;
      if ((key >> 3) == 1) r.path.push_back(static_cast<std::uint32_t>(v));
      if ((key >> 3) == 2) r.show = v != 0;
    } else if ((key & 7) == 2) {
      // Compared with the bytes that remain, so a huge length cannot overflow the sum or run past
      // the end.
      if (!varint(v) || v > p.size() - i) break;
      if ((key >> 3) == 2) r.tx.assign(p.begin() + static_cast<std::ptrdiff_t>(i), p.begin() + static_cast<std::ptrdiff_t>(i + v));
      i += v;
    } else {
      break;
    }
  }
  return r;
}

}  // namespace

// Holds the lock while the message is handled too; on_message and next_step rely on that and do
// not lock themselves. The first packet has nine header bytes and 55 of data, later ones 63.
std::vector<Frame> TrezorModel::on_packet(const Frame& p) {
  std::lock_guard lk(mu_);
  if (!in_open_) {
    if (p[0] != '?' || p[1] != '#' || p[2] != '#') return {};
    in_type_ = static_cast<std::uint16_t>((p[3] << 8) | p[4]);
    in_len_ = (std::uint32_t{p[5]} << 24) | (std::uint32_t{p[6]} << 16) | (std::uint32_t{p[7]} << 8) | p[8];
    inbuf_.assign(p.begin() + 9, p.end());
    in_open_ = true;
  } else {
    if (p[0] != '?') return {};
    inbuf_.insert(inbuf_.end(), p.begin() + 1, p.end());
  }
  if (inbuf_.size() < in_len_) return {};
  // Drops the padding of the last packet. The message is closed before it is handled, so the next
  // packet must open a new one.
  inbuf_.resize(in_len_);
  in_open_ = false;
  return on_message(in_type_, inbuf_);
}

// The step stays at the front of the queue until its acknowledgement arrives; on_message removes
// it then. With no steps left, the prepared final answer goes out.
std::vector<Frame> TrezorModel::next_step() {
  if (!steps_.empty()) {
    Bytes req;
    if (steps_.front() == 26) put_uint(req, 1, 8);  // ButtonRequest_Other... any code will do
    return v1_frames(steps_.front(), req);
  }
  return v1_frames(final_type_, final_payload_);
}

std::vector<Frame> TrezorModel::on_message(std::uint16_t type, const Bytes& payload) {
  received_.push_back({type, payload});
  Bytes seed = test_seed();
  switch (type) {
    case 0: {
      // Message 0 abandons whatever steps were still waiting.
      steps_.clear();
      Bytes f;
      const std::string vendor = "trezor.io";
      put_bytes(f, 1, {reinterpret_cast<const std::uint8_t*>(vendor.data()), vendor.size()});
      put_uint(f, 2, 2);
      if (opt_.bootloader) put_uint(f, 5, 1);
      // Three cases: the field is left out, sent as 0 or sent as 1.
      if (opt_.initialized) put_uint(f, 12, *opt_.initialized ? 1 : 0);
      if (opt_.passphrase_on_device) put_uint(f, 36, 1);
      return v1_frames(17, f);
    }
    case 27:
    case 42: {
      // An acknowledgement must match the waiting step, 27 for 26 and 42 for 41. Otherwise a
      // failure is sent and the queue stays as it was.
      std::uint16_t want = type == 27 ? 26 : 41;
      if (steps_.empty() || steps_.front() != want) {
        Bytes f;
        put_uint(f, 1, 1);
        return v1_frames(3, f);
      }
      steps_.pop_front();
      return next_step();
    }
    case 902:
    case 904: {
      if (opt_.pin_locked) return v1_frames(18, {});
      if (opt_.silent) return {};
      Request r = read_request(payload);
      steps_.clear();
      // The passphrase comes before the button. A signing request with both is answered by 41,
      // then 26 after message 42, then the signature after message 27.
      if (opt_.ask_passphrase) steps_.push_back(41);
      if (type == 904 || r.show) steps_.push_back(26);
      auto key = derive(seed, r.path);
      // The answer is computed now and held until the steps are acknowledged, so a refusal also
      // arrives only after them.
      final_payload_.clear();
      if (opt_.reject) {
        final_type_ = 3;
        put_uint(final_payload_, 1, 4);
      } else if (type == 902 || opt_.answer_address_to_sign) {
        final_type_ = 903;
        std::string a = key.address();
        put_bytes(final_payload_, 1, {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()});
      } else {
        final_type_ = 905;
        auto sig = key.sign(r.tx);
        // Recorded when the request arrives, before any step has been acknowledged.
        signed_.push_back(r.tx);
        put_bytes(final_payload_, 1, sig);
      }
      return next_step();
    }
    default: {
      Bytes f;
      put_uint(f, 1, 1);
      const std::string m = "Unexpected message";
      put_bytes(f, 2, {reinterpret_cast<const std::uint8_t*>(m.data()), m.size()});
      return v1_frames(3, f);
    }
  }
}

std::vector<TrezorModel::Received> TrezorModel::received() {
  std::lock_guard lk(mu_);
  return received_;
}

std::vector<Bytes> TrezorModel::signed_messages() {
  std::lock_guard lk(mu_);
  return signed_;
}

TrezorHid::TrezorHid(TrezorModel& model, bool report_number, bool junk_first)
    : model_(model), report_number_(report_number), junk_first_(junk_first) {
  thread_ = std::thread([this] {
    while (!stop_) {
      Frame f{};
      if (!pty_.read_exact(f.data(), f.size(), 20)) continue;
      for (const Frame& out : model_.on_packet(f)) {
        if (junk_first_) {
          // Cleared at once, so only the first reply packet is preceded by junk.
          junk_first_ = false;
          Frame junk{};
          junk[0] = '?';
          junk[1] = 'x';
          pty_.write_unit(junk);
        }
        // Prefixes a zero report number, making the unit 65 bytes instead of 64.
        if (report_number_) {
          Bytes unit{0x00};
          unit.insert(unit.end(), out.begin(), out.end());
          pty_.write_unit(unit);
        } else {
          pty_.write_unit(out);
        }
      }
    }
  });
}

TrezorHid::~TrezorHid() {
  stop_ = true;
  thread_.join();
}

tarn_core::hwdev::UsbIoctl TrezorUsb::ioctl() {
  // The callable keeps a pointer to this object, which must outlive it.
  return [this](int, unsigned long request, void* arg) { return handle(request, arg); };
}

std::vector<TrezorUsb::Call> TrezorUsb::calls() {
  std::lock_guard lk(mu_);
  return calls_;
}

int TrezorUsb::handle(unsigned long request, void* arg) {
  std::unique_lock lk(mu_);
  Call c{request};
  switch (request) {
    case 0x8004550F:  // claim interface
    case 0x80045510:  // release interface
      // For these requests the endpoint field of the log holds the interface number.
      std::memcpy(&c.endpoint, arg, 4);
      calls_.push_back(c);
      // Counts down one failure per claim: a value of 2 gives two EBUSY errors and then success.
      if (request == 0x8004550F && claim_failures > 0) {
        --claim_failures;
        errno = EBUSY;
        return -1;
      }
      return 0;
    case 0x8108551B:  // disconnect and claim: interface, flags, driver name
      std::memcpy(&c.endpoint, arg, 4);
      calls_.push_back(c);
      return 0;
    case 0xC0185502: {  // bulk: endpoint, length, time-out, then the data pointer
      auto* raw = static_cast<std::uint8_t*>(arg);
      std::uint8_t* data = nullptr;
      std::memcpy(&c.endpoint, raw, 4);
      std::memcpy(&c.length, raw + 4, 4);
      std::memcpy(&c.timeout, raw + 8, 4);
      // The pointer sits at offset 16, because three 4-byte fields are followed by four bytes of
      // padding on a 64-bit platform.
      std::memcpy(&data, raw + 16, sizeof data);
      calls_.push_back(c);
      if (c.length != 64) {
        errno = EINVAL;
        return -1;
      }
      if (c.endpoint == 0x01) {
        Frame f;
        std::memcpy(f.data(), data, 64);
        // The packet has been copied, so the lock is released while the model works under its own.
        // Replies are queued for later reads.
        lk.unlock();
        auto out = model_.on_packet(f);
        lk.lock();
        pending_.insert(pending_.end(), out.begin(), out.end());
        return 64;
      }
      if (c.endpoint == 0x81) {
        if (read_error) {
          errno = read_error;
          return -1;
        }
        if (pending_.empty()) {
          // Sleeps briefly without the lock instead of for the requested time-out. errno is set
          // after the sleep, so the sleep cannot overwrite it.
          lk.unlock();
          std::this_thread::sleep_for(2ms);
          errno = ETIMEDOUT;
          return -1;
        }
        std::memcpy(data, pending_.front().data(), 64);
        pending_.pop_front();
        return 64;
      }
      errno = EINVAL;
      return -1;
    }
    default:
      errno = ENOTTY;
      return -1;
  }
}

// ---- sysfs ----

void add_hidraw(const fs::path& sysfs, const std::string& name, const std::string& uevent) {
  fs::path dir = sysfs / "class" / "hidraw" / name / "device";
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // function returns.
  std::ofstream(dir / "uevent") << uevent;
}

void add_usb(const fs::path& sysfs, const std::string& name, const std::map<std::string, std::string>& files) {
  fs::path dir = sysfs / "bus" / "usb" / "devices" / name;
  fs::create_directories(dir);
  for (const auto& [k, v] : files) std::ofstream(dir / k) << v;
}

void link_node(const fs::path& node, const std::string& target) {
  fs::create_directories(node.parent_path());
  // The target need not exist, but an existing node makes this throw.
  fs::create_symlink(target, node);
}

}  // namespace tarn_test::hw
