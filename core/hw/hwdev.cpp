#include "core/hw/hwdev.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/model/text.hpp"

namespace tarn_core::hwdev {

namespace {

// sysfs attribute files are a page at most.
constexpr std::size_t kMaxSysfsBytes = 64 * 1024;

int poll_ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // Round up so a poll never returns just before the deadline and spins.
  return static_cast<int>(std::min<long long>(left + 1, 1000));
}

}  // namespace

Platform host_platform() {
  Platform p;
#ifdef TARN_TEST_BUILD
  if (auto sys = text::env_value("TARN_TEST_SYSFS_ROOT")) p.sysfs_root = *sys;
  if (auto dev = text::env_value("TARN_TEST_DEV_ROOT")) p.dev_root = *dev;
#endif
  return p;
}

bool names_node(std::string_view id) {
  if (id.empty() || id.front() != '/') return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(id), ec);
}

std::optional<std::uint16_t> parse_hex16(std::string_view t) {
  while (t.size() >= 4 && t.substr(0, 4) == "0000") t.remove_prefix(4);
  if (t.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
    if (v > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

HidUevent parse_hid_uevent(std::string_view text) {
  HidUevent u;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("HID_ID=")) {
      std::vector<std::string_view> parts;
      std::string_view rest = line.substr(7);
      while (true) {
        auto c = rest.find(':');
        parts.push_back(rest.substr(0, c));
        if (c == std::string_view::npos) break;
        rest = rest.substr(c + 1);
      }
      if (parts.size() >= 3) {
        u.vendor = parse_hex16(parts[1]).value_or(0);
        u.product = parse_hex16(parts[2]).value_or(0);
      }
    } else if (line.starts_with("HID_UNIQ=")) {
      u.serial = text::trim(line.substr(9));
    } else if (line.starts_with("HID_NAME=")) {
      u.name = text::trim(line.substr(9));
    }
  }
  return u;
}

std::vector<HidrawEntry> hidraw_entries(const Platform& platform) {
  std::vector<HidrawEntry> out;
  const auto dir = platform.sysfs_root / "class" / "hidraw";
  for (const std::string& name : list_dir(dir)) {
    if (!name.starts_with("hidraw")) continue;
    auto uevent = read_small_file(dir / name / "device" / "uevent");
    if (!uevent) continue;
    out.push_back({(platform.dev_root / name).string(), parse_hid_uevent(*uevent)});
  }
  return out;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out(kMaxSysfsBytes, '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (in.bad()) return std::nullopt;
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

std::vector<std::string> list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  while (!ec && it != end) {
    names.push_back(it->path().filename().string());
    it.increment(ec);
  }
  return names;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* t = strerror_r(errnum, buf, sizeof buf);
  return std::string(t) + " (os error " + std::to_string(errnum) + ")";
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OpenResult open_node(const std::string& path, bool read_only) {
  int flags = (read_only ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  OpenResult r;
  if (fd < 0) r.errnum = errno;
  else r.fd = Fd(fd);
  return r;
}

int write_all(int fd, std::span<const std::uint8_t> data, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (Clock::now() >= deadline) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, poll_ms_until(deadline)) < 0 && errno != EINTR) return errno;
  }
  return 0;
}

ReadOutcome read_before(int fd, std::span<std::uint8_t> out, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, poll_ms_until(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {-2, errno};
    }
    if (ready == 0) {
      if (Clock::now() >= deadline) return {-1, 0};
      continue;
    }
    ssize_t n = ::read(fd, out.data(), out.size());
    if (n >= 0) return {static_cast<long>(n), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Clock::now() >= deadline) return {-1, 0};
      continue;
    }
    return {-2, errno};
  }
}

void nap_until(std::chrono::milliseconds ms, Clock::time_point deadline) {
  auto wake = std::min(Clock::now() + ms, deadline);
  std::this_thread::sleep_until(wake);
}

}  // namespace tarn_core::hwdev
