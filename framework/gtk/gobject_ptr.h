#pragma once

// Ownership of GObject references and of C++ data handed to GLib callbacks.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace fw::gtk {

// Holds one strong reference.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    p.object_ = object;
    return p;
  }
  // Adds a reference of its own (for "transfer none" values).
  static GObjectPtr retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }
  GObjectPtr(const GObjectPtr& other) : GObjectPtr(retain(other.object_)) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Holds one reference to a boxed type, which counts its references with functions of its own
// (g_object_ref on one writes memory the object does not have).
template <class T, T* (*Ref)(T*), void (*Unref)(T*)>
class BoxedPtr {
 public:
  BoxedPtr() = default;
  static BoxedPtr adopt(T* boxed) {
    BoxedPtr p;
    p.boxed_ = boxed;
    return p;
  }
  BoxedPtr(const BoxedPtr& other) : boxed_(other.boxed_ != nullptr ? Ref(other.boxed_) : nullptr) {}
  BoxedPtr(BoxedPtr&& other) noexcept : boxed_(std::exchange(other.boxed_, nullptr)) {}
  BoxedPtr& operator=(BoxedPtr other) noexcept {
    std::swap(boxed_, other.boxed_);
    return *this;
  }
  ~BoxedPtr() {
    if (boxed_ != nullptr) Unref(boxed_);
  }

  T* get() const { return boxed_; }
  explicit operator bool() const { return boxed_ != nullptr; }

 private:
  T* boxed_ = nullptr;
};

template <class T>
void delete_owned(gpointer data, GClosure* /*closure*/) {
  std::unique_ptr<T>(static_cast<T*>(data));
}

// Connects a handler whose user data the signal connection owns: it is destroyed with the
// connection (when the instance is finalized), so nothing leaks and nothing dangles.
template <class T, class Callback>
gulong connect_owned(gpointer instance, const char* signal, Callback callback,
                     std::unique_ptr<T> data) {
  return g_signal_connect_data(instance, signal, G_CALLBACK(callback), data.release(),
                               &delete_owned<T>, GConnectFlags{});
}

}  // namespace fw::gtk
