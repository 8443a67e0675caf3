// The component registry: object kinds are registered under identifiers and
// later created by identifier (the objects themselves: base/com_object.h).
#pragma once

#include <string>
#include <string_view>

#include "base/com_object.h"
#include "base/guid.h"

namespace base {

namespace Com {

// Registers an object kind or a service by its registration name (the module
// that implements it is named for the record; every registration lives in
// this process). Unknown registration names fail with kFail.
HResult RegObject(const Guid& first, const Guid& second, std::u16string_view module, std::u16string_view name);
HResult RegService(const Guid& first, const Guid& second, std::u16string_view module, std::u16string_view name);
// A new object of the registration whose first identifier is `iid`, holding
// one reference; kFail and null when there is none.
HResult CreateObjectByIID(const Guid& iid, void** out);
// Releases every registration.
void ClearService();

template <typename T>
HResult CreateObject(const Guid& iid, ComPtr<T>& out) {
  void* raw = nullptr;
  const HResult hr = CreateObjectByIID(iid, &raw);
  out = ComPtr<T>(static_cast<T*>(raw));
  return hr;
}

}  // namespace Com
}  // namespace base
