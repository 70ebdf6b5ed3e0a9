#include "protected_security.h"

#include "win/aclapi.h"

namespace common::file {
namespace {

constexpr const wchar_t* kFolderSddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr const wchar_t* kFileSddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

}  // namespace

ProtectedSecurity::ProtectedSecurity(Kind kind) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          kind == Kind::kFolder ? kFolderSddl : kFileSddl, SDDL_REVISION_1, descriptor_.receive(),
          nullptr)) {
    error_ = GetLastError();
  }
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor_.get();
  attributes_.bInheritHandle = FALSE;
}

}  // namespace common::file
