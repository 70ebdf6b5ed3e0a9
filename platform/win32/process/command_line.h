// Windows command lines and binary paths as this machine reads them; shared by the service
// manager (a service's binary path) and CreateProcessW.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::process {

// CommandLineToArgvW's rules: the program is the first quoted or blank-delimited word; in
// arguments 2n backslashes before a quote give n and toggle quoting, 2n+1 give n and a quote.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// A program to start, found as CreateProcessW finds it.
struct FoundProgram {
  std::uint32_t error = 0;     // 2 no such file, 3 no such folder or no Windows path, 5 not a
                               // runnable file, 123 bad name
  std::filesystem::path host;  // the host file to run
  std::wstring windows;        // its Windows path, which the process reports as its image
};

// A Windows path (an NT "\??\" prefix, as service binary paths may have, is dropped); a path
// relative to the current folder; or a bare name, ".exe" added when it has no extension, looked
// for in the executable's folder, the current folder, the system folders and PATH.
FoundProgram FindProgram(std::wstring_view name);

}  // namespace winsim::process
