#pragma once

// COM as the framework uses it on Windows: an owning interface pointer, strings the callee
// allocated, and a small reference-counted base for the framework's own COM objects.
// mingw-w64 has no __uuidof for every interface, so each interface used through these names its
// IID once, with FW_COM_INTERFACE inside namespace fw::os.

#include <objbase.h>

#include <atomic>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace fw::os {

// The IID of a COM interface the framework uses.
template <class Interface>
inline constexpr const IID* iid_of = nullptr;

#define FW_COM_INTERFACE(Interface) \
  template <>                       \
  inline constexpr const IID* iid_of<Interface> = &IID_##Interface;

FW_COM_INTERFACE(IUnknown)

// An owning pointer to a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): as a null pointer converts
  // Takes over a reference the caller holds.
  static ComPtr adopt(T* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Takes a reference of its own.
  static ComPtr retain(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }

  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  template <class U>
  ComPtr(ComPtr<U> other)  // NOLINT(google-explicit-constructor): as pointers convert upwards
      : pointer_(other.detach()) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  bool operator==(const ComPtr& other) const { return pointer_ == other.pointer_; }

  // For an out parameter: drops what is held, and is filled by the callee.
  T** put() {
    reset();
    return &pointer_;
  }
  void reset() {
    if (T* held = std::exchange(pointer_, nullptr)) held->Release();
  }
  T* detach() { return std::exchange(pointer_, nullptr); }

  // The object's interface U, or null when it has none.
  template <class U>
  ComPtr<U> as() const {
    static_assert(iid_of<U> != nullptr, "name the interface's IID with FW_COM_INTERFACE");
    ComPtr<U> other;
    if (pointer_ != nullptr &&
        FAILED(pointer_->QueryInterface(*iid_of<U>, reinterpret_cast<void**>(other.put())))) {
      other.reset();
    }
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

// A string a COM callee allocated with CoTaskMemAlloc.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  const wchar_t* get() const { return text_; }
  std::wstring_view view() const { return text_ != nullptr ? text_ : L""; }

 private:
  LPWSTR text_ = nullptr;
};

// A copy of text for a COM caller, which frees it with CoTaskMemFree.
HRESULT co_task_copy(std::wstring_view text, LPWSTR* out);

// The base of the framework's own COM objects: reference counting and QueryInterface for the
// interfaces listed. Made only through make_com.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;  // NOLINT(cppcoreguidelines-owning-memory): COM's own rule
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      static_cast<void>(((IsEqualIID(iid, *iid_of<Interfaces>) &&
                          (*object = static_cast<Interfaces*>(this), true)) ||
                         ...));
    }
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::atomic<ULONG> references_{1};
};

// A new COM object of the framework's own, held by its only reference.
template <class T, class... Args>
ComPtr<T> make_com(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));  // NOLINT: released by COM
}

}  // namespace fw::os
