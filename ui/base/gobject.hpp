#pragma once
// Ownership of GObjects and signal handlers in C++ terms. A Ref holds one
// strong reference and drops it when destroyed; copying takes another. A
// handler connected with `connect` owns its captures, which the instance
// frees when it is finalized or the handler is disconnected, so a capture
// can never be reached after the object that calls it is gone.
#include <glib-object.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace tarn_vault::gtk {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const Ref& other) : ptr_(other.ptr_) {
    if (ptr_) g_object_ref(ptr_);
  }
  Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~Ref() { reset(); }

  // Takes over a reference the caller owns (a "transfer full" return value).
  // A floating reference (a new widget) is sunk first, so the Ref owns it.
  static Ref adopt(T* ptr) {
    Ref r;
    if (ptr && g_object_is_floating(ptr)) g_object_ref_sink(ptr);
    r.ptr_ = ptr;
    return r;
  }
  // Takes a new reference of an object somebody else owns (a "transfer none"
  // pointer, a widget already in a container); sinks a floating one.
  static Ref share(T* ptr) {
    Ref r;
    if (ptr) g_object_ref_sink(ptr);
    r.ptr_ = ptr;
    return r;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // The pointer as another GObject type in its hierarchy (GTK_WIDGET-style casts).
  template <class U>
  U* as() const {
    return reinterpret_cast<U*>(ptr_);
  }

  void reset() {
    if (ptr_) g_object_unref(std::exchange(ptr_, nullptr));
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.ptr_ == b.ptr_; }

 private:
  T* ptr_ = nullptr;
};

template <class T>
Ref<T> adopt(T* ptr) {
  return Ref<T>::adopt(ptr);
}
template <class T>
Ref<T> share(T* ptr) {
  return Ref<T>::share(ptr);
}

namespace detail {

template <class F>
struct Callable : Callable<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) const> {
  using Ret = R;
  template <class Fn>
  static R trampoline(A... args, gpointer data) {
    return (*static_cast<Fn*>(data))(args...);
  }
};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...)> : Callable<R (C::*)(A...) const> {};

template <class Fn>
void destroy_closure(gpointer data, GClosure*) {
  delete static_cast<Fn*>(data);
}

}  // namespace detail

// Connects a lambda whose parameters are the signal's C parameters without the
// trailing user data, e.g. connect(button, "clicked", [ctx](GtkButton*) {...}).
// The lambda and its captures live exactly as long as the handler.
template <class F>
gulong connect(gpointer instance, const char* signal, F&& handler, GConnectFlags flags = GConnectFlags(0)) {
  using Fn = std::decay_t<F>;
  auto* heap = new Fn(std::forward<F>(handler));
  return g_signal_connect_data(instance, signal, G_CALLBACK(&detail::Callable<Fn>::template trampoline<Fn>), heap,
                               &detail::destroy_closure<Fn>, flags);
}

// A handler that is disconnected when this guard goes, for a handler whose
// captures belong to something that may end before the instance does. It
// holds the instance weakly: a finalized instance is not touched.
class Connection {
 public:
  Connection() = default;
  Connection(gpointer instance, gulong id) : id_(id) { g_weak_ref_init(&weak_, instance); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : id_(std::exchange(other.id_, 0)) {
    g_weak_ref_init(&weak_, nullptr);
    if (id_) {
      gpointer obj = g_weak_ref_get(&other.weak_);
      g_weak_ref_set(&weak_, obj);
      if (obj) g_object_unref(obj);
    }
  }
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      disconnect();
      id_ = std::exchange(other.id_, 0);
      gpointer obj = g_weak_ref_get(&other.weak_);
      g_weak_ref_set(&weak_, obj);
      if (obj) g_object_unref(obj);
    }
    return *this;
  }
  ~Connection() {
    disconnect();
    g_weak_ref_clear(&weak_);
  }

  void disconnect() {
    if (!id_) return;
    if (gpointer obj = g_weak_ref_get(&weak_)) {
      if (g_signal_handler_is_connected(obj, id_)) g_signal_handler_disconnect(obj, id_);
      g_object_unref(obj);
    }
    id_ = 0;
    g_weak_ref_set(&weak_, nullptr);
  }
  bool connected() const { return id_ != 0; }

 private:
  gulong id_ = 0;
  mutable GWeakRef weak_ = {};
};

// A weak reference to an object that is owned already (a widget in its
// parent): it never keeps the object alive, so a handler of the object may
// capture it without a reference loop. `get` gives a strong reference, empty
// once the object is finalized.
template <class T>
class Weak {
 public:
  explicit Weak(T* ptr = nullptr) { g_weak_ref_init(&weak_, ptr); }
  Weak(const Weak& other) : Weak(other.get().get()) {}
  Weak& operator=(const Weak& other) {
    if (this != &other) g_weak_ref_set(&weak_, other.get().get());
    return *this;
  }
  ~Weak() { g_weak_ref_clear(&weak_); }

  Ref<T> get() const { return Ref<T>::adopt(static_cast<T*>(g_weak_ref_get(&weak_))); }

 private:
  mutable GWeakRef weak_ = {};
};

// `connect` with a guard that disconnects it.
template <class F>
Connection scoped_connect(gpointer instance, const char* signal, F&& handler) {
  gulong id = connect(instance, signal, std::forward<F>(handler));
  return Connection(instance, id);
}

}  // namespace tarn_vault::gtk
