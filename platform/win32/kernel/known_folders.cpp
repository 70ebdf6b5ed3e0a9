// SHGetKnownFolderPath for the folders the product asks for, per account.
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "win/shell.h"
#include "winsim/kernel_objects.h"
#include "winsim/machine.h"
#include "winsim/windows_path.h"

namespace {
namespace fs = std::filesystem;

// The account whose folders a token asks for: null is the calling process's account; other
// tokens are access tokens handed out by the session API. Anything else is no account.
std::optional<std::string> AccountOf(HANDLE token) {
  if (token == nullptr) return winsim::CurrentUser();
  if (auto access = winsim::LookupKernelObjectAs<winsim::AccessToken>(token)) return access->user();
  return std::nullopt;
}

std::optional<fs::path> FolderPath(REFKNOWNFOLDERID id, const std::string& user) {
  if (id == FOLDERID_ProgramData) return winsim::ProgramDataDir();
  if (id == FOLDERID_LocalAppData) return winsim::UserLocalAppDataDir(user);
  if (id == FOLDERID_RoamingAppData) return winsim::UserRoamingAppDataDir(user);
  return std::nullopt;
}

HRESULT ToHresult(const std::error_code& ec) {
  return HRESULT_FROM_WIN32(ec == std::errc::permission_denied ? ERROR_ACCESS_DENIED
                                                               : ERROR_PATH_NOT_FOUND);
}

}  // namespace

WINSIM_API HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken,
                                               PWSTR* ppszPath) {
  if (ppszPath == nullptr) return E_INVALIDARG;
  *ppszPath = nullptr;
  const std::optional<std::string> user = AccountOf(hToken);
  if (!user) return E_INVALIDARG;
  const std::optional<fs::path> folder = FolderPath(rfid, *user);
  if (!folder) return E_INVALIDARG;
  // The system's own folders always exist on Windows; a new machine root gets them here.
  winsim::EnsureMachineTree();

  std::error_code ec;
  if ((dwFlags & KF_FLAG_CREATE) != 0) {
    fs::create_directories(*folder, ec);
    if (ec) return ToHresult(ec);
  } else if ((dwFlags & KF_FLAG_DONT_VERIFY) == 0 && !fs::is_directory(*folder, ec)) {
    // Windows verifies that the folder is there unless told not to.
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }

  const std::wstring text = winsim::paths::WindowsPathOf(*folder);
  auto* out = static_cast<PWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  *ppszPath = out;
  return S_OK;
}
