// Whether an existing folder or file of the service may be written through: not a link, owned by
// the local system account or Administrators, and writable by no other account.
#pragma once

#include <optional>
#include <string>

namespace common::file {

// Why the object cannot be trusted ("is a link", ...), or nullopt when it can. Never reads the
// object's content.
std::optional<std::string> Distrust(const std::wstring& path);

}  // namespace common::file
