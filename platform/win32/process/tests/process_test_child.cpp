// A stand-in program for the process tests: writes the Windows path of its image, its current
// folder and its arguments, one a line, to the machine file named by PROCESS_TEST_OUT (a Windows
// path), sleeps PROCESS_TEST_SLEEP_MS and exits with PROCESS_TEST_EXIT.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "win/windows.h"

namespace {

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

std::wstring Wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* out = std::getenv("PROCESS_TEST_OUT")) {
    wchar_t image[4096] = {};
    GetModuleFileNameW(nullptr, image, 4096);
    wchar_t folder[4096] = {};
    GetFullPathNameW(L".", 4096, folder, nullptr);
    std::string text = Utf8(image) + '\n' + Utf8(folder) + '\n';
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + '\n';
    HANDLE file = CreateFileW(Wide(out).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 100;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  if (const char* sleep = std::getenv("PROCESS_TEST_SLEEP_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
  const char* code = std::getenv("PROCESS_TEST_EXIT");
  return code ? std::atoi(code) : 0;
}
