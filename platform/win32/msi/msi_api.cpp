// MsiEnumRelatedProductsW over the machine's product table.
#include <cctype>
#include <cwchar>
#include <stdexcept>
#include <string>

#include "kernel/utf8.h"
#include "win/msi.h"
#include "winsim/products.h"

WINSIM_API UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR lpUpgradeCode, DWORD dwReserved,
                                               DWORD iProductIndex, LPWSTR lpProductBuf) {
  if (lpUpgradeCode == nullptr || dwReserved != 0 || lpProductBuf == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  // The code must be braced GUID text; letter case does not matter.
  std::string upgrade = winsim::text::Utf8FromWide(lpUpgradeCode);
  for (char& c : upgrade) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr char kShape[] = "{00000000-0000-0000-0000-000000000000}";
  if (upgrade.size() != sizeof kShape - 1) return ERROR_INVALID_PARAMETER;
  for (std::size_t i = 0; i < upgrade.size(); ++i) {
    const bool hex = kShape[i] == '0';
    if (hex ? !std::isxdigit(static_cast<unsigned char>(upgrade[i])) : upgrade[i] != kShape[i]) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  DWORD index = 0;
  for (const winsim::products::Product& p : winsim::products::ListProducts()) {
    if (p.upgrade_code != upgrade) continue;
    if (index++ != iProductIndex) continue;
    const std::wstring code = winsim::text::WideFromUtf8(p.product_code);
    std::wmemcpy(lpProductBuf, code.c_str(), code.size() + 1);
    return ERROR_SUCCESS;
  }
  return ERROR_NO_MORE_ITEMS;
}
