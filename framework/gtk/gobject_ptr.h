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
