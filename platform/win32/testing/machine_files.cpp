#include "winsim/testing/machine_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "win/windows.h"
#include "winsim/machine.h"
#include "winsim/windows_path.h"

namespace winsim::testing {

namespace {

std::string Narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Closes a file handle at the end of a scope.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

void MakeMachineFolder(std::wstring_view path) {
  paths::WindowsPath parsed;
  if (const DWORD error = paths::Parse(path, &parsed)) {
    ADD_FAILURE() << "no Windows path: " << Narrow(path) << " (error " << error << ")";
    return;
  }
  paths::WindowsPath folder;
  folder.drive = parsed.drive;
  for (const std::wstring& part : parsed.parts) {
    folder.parts.push_back(part);
    const std::wstring text = folder.Text();
    if (!CreateDirectoryW(text.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "CreateDirectoryW " << Narrow(text) << " error " << GetLastError();
      return;
    }
  }
}

void PlantFile(std::wstring_view path, std::string_view bytes) {
  paths::WindowsPath parsed;
  if (paths::Parse(path, &parsed) != 0 || parsed.parts.empty()) {
    ADD_FAILURE() << "no Windows path of a file: " << Narrow(path);
    return;
  }
  paths::WindowsPath folder = parsed;
  folder.parts.pop_back();
  if (!folder.parts.empty()) MakeMachineFolder(folder.Text());
  const std::wstring text(path);
  FileHandle file{CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "CreateFileW " << Narrow(path) << " error " << GetLastError();
    return;
  }
  DWORD written = 0;
  if (!WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    ADD_FAILURE() << "WriteFile " << Narrow(path) << " error " << GetLastError();
  }
}

std::string ReadMachineFile(std::wstring_view path) {
  const std::wstring text(path);
  // Shares everything, so that a test's look never stands in the way of what it watches (a
  // replace of the file it reads, for one).
  FileHandle file{CreateFileW(text.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot read " << Narrow(path) << ": error " << GetLastError();
    return std::string();
  }
  std::string bytes;
  char chunk[65536];
  DWORD n = 0;
  while (ReadFile(file.handle, chunk, sizeof chunk, &n, nullptr) && n > 0) bytes.append(chunk, n);
  return bytes;
}

bool MachineFileExists(std::wstring_view path) {
  const std::wstring text(path);
  return GetFileAttributesW(text.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void AddDrive(wchar_t letter) {
  std::error_code ec;
  const std::string name(1, static_cast<char>(paths::UpperCase(letter)));
  std::filesystem::create_directories(MachineRoot() / name, ec);
  if (ec) ADD_FAILURE() << "cannot add drive " << name << ": " << ec.message();
}

std::filesystem::path HostPathOf(std::wstring_view path) {
  // Missing folders on the way are named as given: a test may ask where a file would go.
  const paths::Resolved resolved = paths::Resolve(path);
  if (resolved.host.empty()) {
    ADD_FAILURE() << "no machine path: " << Narrow(path) << " (error " << resolved.error << ")";
  }
  return resolved.host;
}

std::wstring WindowsPathOf(const std::filesystem::path& host) { return paths::WindowsPathOf(host); }

std::string StateFileText(std::string_view name) {
  std::ifstream in(StateDir() / std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace winsim::testing
