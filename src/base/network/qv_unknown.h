// The reference-counting base of the browser's component-style interfaces.
#pragma once

#include <cstdint>

class IQVUnknown {
 public:
  // Both answer the new count; Release destroys the object at zero.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IQVUnknown() = default;
};
