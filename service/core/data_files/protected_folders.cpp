#include "data_files/protected_folders.h"

#include <cstddef>
#include <string>
#include <vector>

#include <plog/Log.h>

#include "data_files/data_files.h"
#include "error_text.h"
#include "path_text.h"
#include "protected_security.h"
#include "trust.h"
#include "win/aclapi.h"

namespace common::file {
namespace {

// The line belongs to WriteFile, whose folder step this is: the log's function-name field is
// what people search by.
int CreateFailed(const std::string& reason, const std::wstring& folder) {
  IF_PLOG(plog::error)
  (*plog::get<PLOG_DEFAULT_INSTANCE_ID>()) +=
      plog::Record(plog::error, "common::file::WriteFile", __LINE__, PLOG_GET_FILE(),
                   PLOG_GET_THIS(), PLOG_DEFAULT_INSTANCE_ID)
          .ref()
      << "create dir fail: " << reason << " [" << folder << "]";
  return kWriteFailed;
}

// Index of the first folder of the chain that must be trusted: the data folder when the chain
// passes through it, else the last folder only (the one that will hold the files).
std::size_t FirstVetted(const std::vector<std::wstring>& chain) {
  std::wstring data_dir;
  if (GetOrvaneProgramDataDir(data_dir)) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      if (SamePath(chain[i], data_dir)) return i;
    }
  }
  return chain.empty() ? 0 : chain.size() - 1;
}

// Gives an existing folder the protected access list, whatever it had. Returns a Windows error.
DWORD ProtectFolder(const std::wstring& dir) {
  ProtectedSecurity security(ProtectedSecurity::Kind::kFolder);
  if (!security.ok()) return security.error();
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(security.descriptor(), &present, &dacl, &defaulted))
    return GetLastError();
  std::wstring name = dir;  // the API takes a writable text
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl, nullptr);
}

// An existing folder of the service: links and folders of other owners are refused; one of
// ours that others may use (made by an installer or an older build, or inheriting ProgramData's
// default list, which lets Users add files) is restricted and kept.
int VetExisting(const std::wstring& folder) {
  const Standing standing = Examine(folder);
  if (standing.refusal) return CreateFailed(*standing.refusal, folder);
  if (!standing.others_have_access) return 0;
  if (const DWORD error = ProtectFolder(folder); error != ERROR_SUCCESS)
    return CreateFailed("cannot be restricted: " + ErrorText(error), folder);
  if (auto reason = Distrust(folder)) return CreateFailed(*reason, folder);
  return 0;
}

}  // namespace

int CreateProtectedFolders(const std::wstring& dir) {
  const std::vector<std::wstring> chain = FolderChain(dir);
  if (chain.empty()) return 0;  // the root is always there
  const std::size_t first_vetted = FirstVetted(chain);
  ProtectedSecurity security(ProtectedSecurity::Kind::kFolder);
  if (!security.ok()) return CreateFailed(ErrorText(security.error()), dir);

  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::wstring& folder = chain[i];
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD missing = GetLastError();
      if (missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND)
        return CreateFailed(ErrorText(missing), folder);
      if (CreateDirectoryW(folder.c_str(), security.attributes())) continue;
      const DWORD error = GetLastError();
      // Someone else made it meanwhile: it is then judged like any existing folder.
      if (error != ERROR_ALREADY_EXISTS) return CreateFailed(ErrorText(error), folder);
      attributes = GetFileAttributesW(folder.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return CreateFailed(ErrorText(error), folder);
    }
    if (i < first_vetted) continue;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return CreateFailed(ErrorText(ERROR_ALREADY_EXISTS), folder);
    if (const int vetted = VetExisting(folder); vetted != 0) return vetted;
  }
  return 0;
}

}  // namespace common::file
