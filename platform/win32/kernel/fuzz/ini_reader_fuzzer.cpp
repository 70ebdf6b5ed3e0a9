// INI files come from the user's side (the WireGuard configuration copy); the reader must answer
// within the buffer on any bytes, and a cut value must be the start of the whole one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "win/windows.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = "/tmp/ini_reader_fuzzer_" + std::to_string(::getpid()) + ".ini";
  return path;
}

void CheckValue(const wchar_t* file, const wchar_t* section, const wchar_t* key) {
  wchar_t whole[256];
  const DWORD n = GetPrivateProfileStringW(section, key, L"", whole, 256, file);
  if (n >= 256 || whole[n] != L'\0') std::abort();
  for (DWORD size : {1u, 2u, 7u, 64u}) {
    wchar_t cut[64];
    const DWORD m = GetPrivateProfileStringW(section, key, L"", cut, size, file);
    if (m >= size || cut[m] != L'\0') std::abort();
    if (m != (n < size ? n : size - 1)) std::abort();
    if (std::wstring(cut, m) != std::wstring(whole, m)) std::abort();
  }
}

void CheckList(const wchar_t* file, const wchar_t* section) {
  for (DWORD size : {2u, 5u, 256u}) {
    wchar_t list[256];
    const DWORD n = GetPrivateProfileStringW(section, nullptr, L"", list, size, file);
    // Names each end in a null and one more null ends the list; a list cut to the buffer
    // (answer size - 2) ends its cut last name in two nulls.
    if (n >= size || list[n] != L'\0') std::abort();
    const bool whole = n == 0 || list[n - 1] == L'\0';
    const bool cut = n + 2 == size && list[n + 1] == L'\0';
    if (!whole && !cut) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The scratch file by its Windows path: the host's tree is drive Z:.
  std::wstring file = L"Z:";
  for (char c : ScratchFile()) file += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  CheckValue(file.c_str(), L"Interface", L"Address");
  CheckValue(file.c_str(), L"peer", L"ENDPOINT");
  CheckList(file.c_str(), L"Interface");
  CheckList(file.c_str(), nullptr);
  return 0;
}
