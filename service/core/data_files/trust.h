// Whether an existing folder or file of the service may be written through: not a link, owned by
// the local system account or Administrators, and writable by no other account.
#pragma once

#include <optional>
#include <string>

namespace common::file {

// What an existing object's attributes and security say about it. Never reads its content.
struct Standing {
  // Why the object can never be trusted ("is a link", "is owned by another account", ...).
  std::optional<std::string> refusal;
  // Another account may change what it holds or who may use it.
  bool others_may_write = false;
  // Another account has any access at all.
  bool others_have_access = false;
};

Standing Examine(const std::wstring& path);

// Why the object cannot be written through ("is a link", ...), or nullopt when it can.
std::optional<std::string> Distrust(const std::wstring& path);

}  // namespace common::file
