/*
 * Composes the detail of errors built from parts and renders an error for users; the kind's prefix
 * is added only in text(), so detail() stays without it.
 */
#include "core/model/error.hpp"

#include <cstring>

namespace tarn_core::error {

Error Error::io_errno(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return Error(Kind::Io, std::string(text) + " (os error " + std::to_string(errnum) + ")");
}

Error Error::json(std::string message, std::size_t line, std::size_t column) {
  if (line > 0) {
    message += " at line " + std::to_string(line) + " column " + std::to_string(column);
  }
  return Error(Kind::Json, std::move(message));
}

std::string Error::text() const {
  switch (kind_) {
    case Kind::Message: return detail_;
    case Kind::WrongPassword: return "wrong password";
    case Kind::InvalidMnemonic: return "invalid mnemonic";
    case Kind::InvalidAddress: return "invalid address";
    case Kind::Rpc: return own_prefix_ ? detail_ : "rpc: " + detail_;
    case Kind::Io: return "io: " + detail_;
    case Kind::Json: return "json: " + detail_;
  }
  return detail_;
}

}  // namespace tarn_core::error
