/*
 * Converts between the database's UTF-8 and the API's wide text, folds names to upper case for
 * comparison, and splits double-NUL-terminated wide lists.
 */
#include "text.h"

#include <cwctype>

#include "kernel/utf8.h"

namespace winsim::scm {

std::string ToUtf8(std::wstring_view text) { return text::Utf8FromWide(text); }

std::wstring FromUtf8(std::string_view text) { return text::WideFromUtf8(text); }

std::string FoldCase(std::string_view text) {
  std::wstring wide = FromUtf8(text);
  // towupper upper-cases each wide character on its own, following the current C locale.
  for (wchar_t& c : wide) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return ToUtf8(wide);
}

std::vector<std::string> ReadMultiString(const wchar_t* list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  while (*list != L'\0') {
    std::wstring_view item(list);
    out.push_back(ToUtf8(item));
    // Steps past the item and its NUL. The loop stops at the list's final NUL, so "a\0b\0\0" gives
    // two items.
    list += item.size() + 1;
  }
  return out;
}

}  // namespace winsim::scm
