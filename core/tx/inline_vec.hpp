#pragma once
// A vector that keeps up to N elements in place and moves to the heap beyond,
// so that an instruction with a few accounts and a short data field (nearly
// every one) costs no allocation. Elements are always owned: a copy or a move
// never leaves a view into another object.
#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarn_core::tx {

template <class T, std::size_t N>
class InlineVec {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  static constexpr std::size_t kInPlace = N;

  InlineVec() = default;
  InlineVec(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  InlineVec(const std::vector<T>& items) { assign(items.begin(), items.end()); }  // NOLINT: as a vector is
  InlineVec(std::vector<T>&& items) {  // NOLINT: as a vector is
    if (items.size() > N) {
      heap_ = std::move(items);
    } else {
      assign(items.begin(), items.end());
    }
  }
  InlineVec(size_type count, const T& value) { assign(count, value); }
  template <class It>
    requires(!std::is_integral_v<It>)
  InlineVec(It first, It last) {
    assign(first, last);
  }

  InlineVec& operator=(std::initializer_list<T> items) {
    assign(items.begin(), items.end());
    return *this;
  }

  template <class It>
    requires(!std::is_integral_v<It>)
  void assign(It first, It last) {
    clear();
    if constexpr (std::forward_iterator<It>) {
      const auto count = static_cast<size_type>(std::distance(first, last));
      if (count <= N) {
        std::copy(first, last, inline_.begin());
        size_ = count;
      } else {
        heap_.assign(first, last);
      }
    } else {
      for (; first != last; ++first) push_back(*first);
    }
  }
  void assign(size_type count, const T& value) {
    clear();
    reserve(count);
    for (size_type i = 0; i < count; ++i) push_back(value);
  }

  // Elements live in heap_ when it is not empty, else in the first size_ of inline_.
  T* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
  const T* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
  size_type size() const { return heap_.empty() ? size_ : heap_.size(); }
  bool empty() const { return size() == 0; }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  T& operator[](size_type i) { return data()[i]; }
  const T& operator[](size_type i) const { return data()[i]; }
  T& at(size_type i) {
    if (i >= size()) throw_range();
    return data()[i];
  }
  const T& at(size_type i) const {
    if (i >= size()) throw_range();
    return data()[i];
  }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  void reserve(size_type count) {
    if (count > N) spill(count);
  }
  void clear() {
    if (!heap_.empty()) std::vector<T>().swap(heap_);
    size_ = 0;
  }
  void push_back(const T& value) {
    if (heap_.empty() && size_ < N) {
      inline_[size_++] = value;
      return;
    }
    if (heap_.empty()) spill(N + 1);
    heap_.push_back(value);
  }
  // Adds `count` elements and returns the first, for a caller that then
  // writes each of them without a check per element. Their values until then
  // are unspecified.
  T* grow(size_type count) {
    if (heap_.empty() && size_ + count <= N) {
      T* first = inline_.data() + size_;
      size_ += count;
      return first;
    }
    const size_type old = size();
    spill(old + count);
    heap_.resize(old + count);
    return heap_.data() + old;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_back(T{std::forward<Args>(args)...});
    return back();
  }
  void pop_back() {
    if (heap_.empty()) {
      --size_;
    } else {
      heap_.pop_back();
    }
  }
  void resize(size_type count, const T& value = T{}) {
    std::vector<T> all = to_vector();
    all.resize(count, value);
    *this = InlineVec(std::move(all));
  }
  template <class It>
  iterator insert(const_iterator pos, It first, It last) {
    const auto at = pos - begin();
    std::vector<T> all = to_vector();
    all.insert(all.begin() + at, first, last);
    *this = InlineVec(std::move(all));
    return begin() + at;
  }
  iterator insert(const_iterator pos, const T& value) {
    const T copy = value;  // the value may live in this vector
    return insert(pos, &copy, &copy + 1);
  }
  iterator erase(const_iterator first, const_iterator last) {
    const auto at = first - begin();
    std::vector<T> all = to_vector();
    all.erase(all.begin() + at, all.begin() + (last - begin()));
    *this = InlineVec(std::move(all));
    return begin() + at;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }

  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
  operator std::vector<T>() const { return to_vector(); }  // NOLINT: where a vector is asked for

  friend bool operator==(const InlineVec& a, const InlineVec& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const InlineVec& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  [[noreturn]] static void throw_range() { throw std::out_of_range("InlineVec::at"); }

  // Moves the elements to the heap with room for `count`.
  void spill(size_type count) {
    if (!heap_.empty()) {
      heap_.reserve(count);
      return;
    }
    std::vector<T> moved;
    moved.reserve(count);
    moved.assign(inline_.begin(), inline_.begin() + size_);
    size_ = 0;
    if (moved.empty()) {
      // Nothing to move yet: stay in place until an element needs the heap.
      return;
    }
    heap_ = std::move(moved);
  }

  std::size_t size_ = 0;
  std::array<T, N> inline_{};
  std::vector<T> heap_;
};

}  // namespace tarn_core::tx
