/*
 * Copies text into memory from CoTaskMemAlloc for a COM caller to own.
 */
#include "framework/os/win32/com.h"

namespace fw::os {

HRESULT co_task_copy(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  // copy writes no terminator; "ab" needs three elements.
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

}  // namespace fw::os
