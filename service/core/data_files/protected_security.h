// The access list of the service's secret files and their folders: protected (nothing inherited
// from above), full control for the local system account and Administrators, nobody else.
#pragma once

#include "win/windows.h"
#include "win_owners.h"

namespace common::file {

class ProtectedSecurity {
 public:
  enum class Kind { kFolder, kFile };
  // A folder's entries are inherited by what is made in it later.
  explicit ProtectedSecurity(Kind kind);
  ProtectedSecurity(const ProtectedSecurity&) = delete;
  ProtectedSecurity& operator=(const ProtectedSecurity&) = delete;

  // False when the descriptor could not be made (GetLastError() tells why).
  bool ok() const { return descriptor_.get() != nullptr; }
  DWORD error() const { return error_; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_.get(); }

 private:
  LocalMemory descriptor_;
  DWORD error_ = ERROR_SUCCESS;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace common::file
