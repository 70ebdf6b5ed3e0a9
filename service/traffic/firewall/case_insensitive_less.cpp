#include "firewall/rules.h"

#include <algorithm>

namespace Tamrel::Service::Firewall {
namespace {

// The C library's tolower in the "C" locale: ASCII letters only, whatever the wide character.
wchar_t Fold(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return Fold(x) < Fold(y); });
}

}  // namespace Tamrel::Service::Firewall
