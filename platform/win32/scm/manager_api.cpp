// Opening the service manager; creating, opening, changing, deleting and closing services.
#include <string>

#include "access.h"
#include "handles.h"
#include "scm_common.h"
#include "sddl.h"
#include "service_db.h"
#include "text.h"

using namespace winsim::scm;
namespace sec = winsim::sec;

namespace {

bool IsDriver(DWORD type) { return (type & SERVICE_DRIVER) != 0; }

DWORD CheckConfig(DWORD type, DWORD start_type, DWORD error_control) {
  const DWORD base = type & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS);
  const bool interactive = (type & SERVICE_INTERACTIVE_PROCESS) != 0;
  const bool win32 = base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
  const bool driver = base == SERVICE_KERNEL_DRIVER || base == SERVICE_FILE_SYSTEM_DRIVER;
  if (!(win32 || (driver && !interactive))) return ERROR_INVALID_PARAMETER;
  if (start_type > SERVICE_DISABLED) return ERROR_INVALID_PARAMETER;
  // Boot and system start exist only for drivers.
  if (!driver && start_type < SERVICE_AUTO_START) return ERROR_INVALID_PARAMETER;
  if (error_control > SERVICE_ERROR_CRITICAL) return ERROR_INVALID_PARAMETER;
  return 0;
}

bool ValidName(const wchar_t* name) {
  if (name == nullptr || *name == L'\0') return false;
  const std::wstring_view text(name);
  return text.size() <= 256 && text.find_first_of(L"/\\") == std::wstring_view::npos;
}

std::optional<HandleInfo> ServiceHandle(SC_HANDLE handle) {
  auto info = LookupHandle(handle);
  if (!info || !info->is_service) return std::nullopt;
  return info;
}

DWORD MapDesired(DWORD desired, const sec::GenericMapping& mapping,
                 const sec::SecurityDescriptor& sd, DWORD* granted) {
  DWORD privileged = 0;
  if ((desired & ACCESS_SYSTEM_SECURITY) != 0) {
    if (!HoldsSecurityPrivilege()) return ERROR_PRIVILEGE_NOT_HELD;
    privileged = ACCESS_SYSTEM_SECURITY;
    desired &= ~static_cast<DWORD>(ACCESS_SYSTEM_SECURITY);
  }
  std::uint32_t rights = 0;
  if (!sec::AccessCheck(sd, sec::CurrentToken(), desired, mapping, &rights))
    return ERROR_ACCESS_DENIED;
  *granted = rights | privileged;
  return 0;
}

}  // namespace

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName,
                                DWORD dwDesiredAccess) {
  if (lpMachineName != nullptr && *lpMachineName != L'\0')
    return FailHandle(RPC_S_SERVER_UNAVAILABLE);
  if (lpDatabaseName != nullptr &&
      FoldCase(ToUtf8(lpDatabaseName)) != FoldCase(ToUtf8(SERVICES_ACTIVE_DATABASEW)))
    return FailHandle(ERROR_DATABASE_DOES_NOT_EXIST);
  sec::SecurityDescriptor sd;
  sec::ParseSddl(kManagerSddl, &sd);
  DWORD granted = 0;
  // Connect is implied by the call itself.
  if (DWORD e =
          MapDesired(dwDesiredAccess | SC_MANAGER_CONNECT, sec::ManagerMapping(), sd, &granted);
      e != 0)
    return FailHandle(e);
  SetLastError(ERROR_SUCCESS);
  return NewHandle({false, granted, ""});
}

SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                                LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                                LPCWSTR lpServiceStartName, LPCWSTR /*lpPassword: never stored*/) {
  auto manager = LookupHandle(hSCManager);
  if (!manager || manager->is_service) return FailHandle(ERROR_INVALID_HANDLE);
  if ((manager->granted & SC_MANAGER_CREATE_SERVICE) == 0) return FailHandle(ERROR_ACCESS_DENIED);
  if (!ValidName(lpServiceName)) return FailHandle(ERROR_INVALID_NAME);
  if (lpBinaryPathName == nullptr || *lpBinaryPathName == L'\0')
    return FailHandle(ERROR_INVALID_PARAMETER);
  if (DWORD e = CheckConfig(dwServiceType, dwStartType, dwErrorControl); e != 0)
    return FailHandle(e);
  // Tags order boot and system start drivers within their group only.
  if (lpdwTagId != nullptr && (!IsDriver(dwServiceType) || dwStartType > SERVICE_SYSTEM_START ||
                               lpLoadOrderGroup == nullptr || *lpLoadOrderGroup == L'\0'))
    return FailHandle(ERROR_INVALID_PARAMETER);

  const std::string name = ToUtf8(lpServiceName);
  const std::string display =
      lpDisplayName != nullptr && *lpDisplayName != L'\0' ? ToUtf8(lpDisplayName) : name;
  const std::string key = FoldCase(name);
  ServiceDatabase db;
  if (nlohmann::json* existing = db.Find(key)) {
    return FailHandle(existing->value("deleted", false) ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                        : ERROR_SERVICE_EXISTS);
  }
  if (db.FindDisplayName(display) != nullptr || db.FindDisplayName(name) != nullptr)
    return FailHandle(ERROR_DUPLICATE_SERVICE_NAME);

  nlohmann::json record = NewRecord();
  record["name"] = name;
  record["display_name"] = display;
  record["type"] = dwServiceType;
  record["start_type"] = dwStartType;
  record["error_control"] = dwErrorControl;
  record["binary_path"] = ToUtf8(lpBinaryPathName);
  record["group"] = lpLoadOrderGroup != nullptr ? ToUtf8(lpLoadOrderGroup) : "";
  record["tag"] = 0;
  if (lpdwTagId != nullptr) {
    record["tag"] = db.NextTag(record["group"]);
    *lpdwTagId = record["tag"];
  }
  record["dependencies"] = ReadMultiString(lpDependencies);
  std::string account = lpServiceStartName != nullptr ? ToUtf8(lpServiceStartName) : "";
  if (account.empty() && !IsDriver(dwServiceType)) account = "LocalSystem";
  record["account"] = account;
  record["sddl"] = kDefaultServiceSddl;

  // The creator is given what it asked for on the new service.
  DWORD granted = dwDesiredAccess;
  if ((granted & MAXIMUM_ALLOWED) != 0) granted = SERVICE_ALL_ACCESS;
  const sec::GenericMapping mapping = sec::ServiceMapping();
  if ((granted & GENERIC_READ) != 0) granted |= mapping.read;
  if ((granted & GENERIC_WRITE) != 0) granted |= mapping.write;
  if ((granted & GENERIC_EXECUTE) != 0) granted |= mapping.execute;
  if ((granted & GENERIC_ALL) != 0) granted |= mapping.all;

  AddHandle(db.Insert(key, std::move(record)), +1);
  db.Save();
  SetLastError(ERROR_SUCCESS);
  return NewHandle({true, granted, key});
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  auto manager = LookupHandle(hSCManager);
  if (!manager || manager->is_service) return FailHandle(ERROR_INVALID_HANDLE);
  if (lpServiceName == nullptr || *lpServiceName == L'\0') return FailHandle(ERROR_INVALID_NAME);
  const std::string key = FoldCase(ToUtf8(lpServiceName));
  ServiceDatabase db;
  nlohmann::json* record = db.Find(key);
  if (record == nullptr) return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
  DWORD granted = 0;
  if (DWORD e =
          MapDesired(dwDesiredAccess, sec::ServiceMapping(), ServiceDescriptor(*record), &granted);
      e != 0)
    return FailHandle(e);
  AddHandle(*record, +1);
  db.Save();
  SetLastError(ERROR_SUCCESS);
  return NewHandle({true, granted, key});
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
  auto info = ReleaseHandle(hSCObject);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if (info->is_service) {
    ServiceDatabase db;
    if (nlohmann::json* record = db.Find(info->key)) {
      AddHandle(*record, -1);
      db.Save();  // a service marked for deletion goes with its last handle
    }
  }
  return TRUE;
}

BOOL WINAPI DeleteService(SC_HANDLE hService) {
  auto info = ServiceHandle(hService);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if ((info->granted & DELETE) == 0) return Fail(ERROR_ACCESS_DENIED);
  ServiceDatabase db;
  nlohmann::json* record = db.Find(info->key);
  if (record == nullptr) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (record->value("deleted", false)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  (*record)["deleted"] = true;
  db.Save();
  return TRUE;
}

BOOL WINAPI ChangeServiceConfigW(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType,
                                 DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                                 LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                 LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                 LPCWSTR /*lpPassword: never stored*/, LPCWSTR lpDisplayName) {
  auto info = ServiceHandle(hService);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if ((info->granted & SERVICE_CHANGE_CONFIG) == 0) return Fail(ERROR_ACCESS_DENIED);
  ServiceDatabase db;
  nlohmann::json* record = db.Find(info->key);
  if (record == nullptr) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (record->value("deleted", false)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  auto pick = [&](DWORD value, const char* field) {
    return value == SERVICE_NO_CHANGE ? U32(*record, field) : value;
  };
  const DWORD type = pick(dwServiceType, "type");
  const DWORD start_type = pick(dwStartType, "start_type");
  const DWORD error_control = pick(dwErrorControl, "error_control");
  if (DWORD e = CheckConfig(type, start_type, error_control); e != 0) return Fail(e);
  if (lpBinaryPathName != nullptr && *lpBinaryPathName == L'\0')
    return Fail(ERROR_INVALID_PARAMETER);
  const std::string group =
      lpLoadOrderGroup != nullptr ? ToUtf8(lpLoadOrderGroup) : record->value("group", "");
  if (lpdwTagId != nullptr &&
      (!IsDriver(type) || start_type > SERVICE_SYSTEM_START || group.empty()))
    return Fail(ERROR_INVALID_PARAMETER);
  if (lpDisplayName != nullptr && *lpDisplayName != L'\0') {
    nlohmann::json* other = db.FindDisplayName(ToUtf8(lpDisplayName));
    if (other != nullptr && other != record) return Fail(ERROR_DUPLICATE_SERVICE_NAME);
  }

  (*record)["type"] = type;
  (*record)["start_type"] = start_type;
  (*record)["error_control"] = error_control;
  if (lpBinaryPathName != nullptr) (*record)["binary_path"] = ToUtf8(lpBinaryPathName);
  (*record)["group"] = group;
  if (lpdwTagId != nullptr) {
    (*record)["tag"] = db.NextTag(group);
    *lpdwTagId = (*record)["tag"];
  }
  if (lpDependencies != nullptr) (*record)["dependencies"] = ReadMultiString(lpDependencies);
  if (lpServiceStartName != nullptr) (*record)["account"] = ToUtf8(lpServiceStartName);
  if (lpDisplayName != nullptr && *lpDisplayName != L'\0')
    (*record)["display_name"] = ToUtf8(lpDisplayName);
  db.Save();
  return TRUE;
}
