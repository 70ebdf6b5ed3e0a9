// IsProductInstalled: Windows Installer's first product related to an upgrade code.
#include "caldrix/caldrix.h"
#include "win/msi.h"

extern "C" int __cdecl IsProductInstalled(const wchar_t* upgrade_code) {
  wchar_t product_code[40] = {};
  return MsiEnumRelatedProductsW(upgrade_code, 0, 0, product_code) == ERROR_SUCCESS ? 1 : 0;
}
