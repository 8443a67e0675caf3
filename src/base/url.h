// URLMisc::CURL: the parts of a URL the system needs.
#pragma once

#include <string>

namespace base {

class Url {
 public:
  explicit Url(std::u16string_view url);
  // True for "scheme://host..." with a non-empty host, or "scheme:..." opaque URLs.
  bool IsValid() const { return valid_; }
  // Lower-case host without user information or port; empty when none.
  const std::u16string& GetHost() const { return host_; }
  const std::u16string& GetScheme() const { return scheme_; }

 private:
  bool valid_ = false;
  std::u16string scheme_;
  std::u16string host_;
};

}  // namespace base
