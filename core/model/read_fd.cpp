/*
 * Collects a descriptor's remaining bytes in chunks of up to 64 KiB, leaving the descriptor open.
 */
#include "core/model/read_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace tarn_core::read_fd {

Result<std::string> read_all(int fd, std::size_t max_bytes, Error too_large) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io_errno(errno);
    }
    if (n == 0) return out;
    // Checked before the append, so `out` never outgrows the limit; exactly `max_bytes` still
    // passes.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return too_large;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace tarn_core::read_fd
