#pragma once
// The core library's one error type and the Result that carries it.
#include <string>
#include <utility>
#include <variant>

namespace tarn_core::error {

enum class Kind { Message, WrongPassword, InvalidMnemonic, InvalidAddress, Rpc, Io, Json };

class Error {
 public:
  static Error message(std::string text) { return Error(Kind::Message, std::move(text)); }
  static Error wrong_password() { return Error(Kind::WrongPassword, {}); }
  static Error invalid_mnemonic() { return Error(Kind::InvalidMnemonic, {}); }
  static Error invalid_address() { return Error(Kind::InvalidAddress, {}); }
  static Error rpc(std::string text) { return Error(Kind::Rpc, std::move(text)); }
  // No answer from another service than the node: of the Rpc kind, so that
  // it is told as a network that could not be reached, under the service's
  // own prefix ("jupiter: …") and not "rpc: ".
  static Error service_unreached(std::string text) {
    Error e(Kind::Rpc, std::move(text));
    e.own_prefix_ = true;
    return e;
  }
  // An operating-system error number: "<strerror> (os error N)".
  static Error io_errno(int errnum);
  // An I/O failure that has no error number (for example a short write).
  static Error io(std::string description) { return Error(Kind::Io, std::move(description)); }
  // A JSON reader or writer failure; line and column are 1-based, 0 when unknown.
  static Error json(std::string message, std::size_t line = 0, std::size_t column = 0);

  Kind kind() const { return kind_; }
  // The payload: the message, rpc text, I/O description or JSON text (empty for the fixed kinds).
  const std::string& detail() const { return detail_; }
  // What users see.
  std::string text() const;

  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  bool own_prefix_ = false;
};

}  // namespace tarn_core::error

namespace tarn_core {

using error::Error;

// A value or the core error. Result<void> carries only success or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return err_; }
  Error&& error() && { return std::move(err_); }

 private:
  Error err_ = Error::message({});
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tarn_core

// Propagates a failed Result from the enclosing function: TARN_TRY(write_private(p, b));
#define TARN_TRY(expr)                                  \
  do {                                                  \
    auto&& tarn_try_result_ = (expr);                   \
    if (!tarn_try_result_) return tarn_try_result_.error(); \
  } while (0)
