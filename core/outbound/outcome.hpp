#pragma once
// What a run that takes a transaction to the network ends with: its result,
// or the step it stopped at with the error. The send run and the swap run
// share the shape.
#include <utility>
#include <variant>

namespace tarn_core::outbound {

template <class Done, class Failure>
class [[nodiscard]] Outcome {
 public:
  Outcome(Done done) : v_(std::move(done)) {}
  Outcome(Failure failure) : v_(std::move(failure)) {}

  explicit operator bool() const { return v_.index() == 0; }
  const Done& operator*() const { return std::get<0>(v_); }
  const Done* operator->() const { return &std::get<0>(v_); }
  const Failure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<Done, Failure> v_;
};

}  // namespace tarn_core::outbound
