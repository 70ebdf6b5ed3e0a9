// Tests plant and read the simulated machine's files by their Windows paths, through the Win32
// file calls, as the product does. A test that names a host path for a machine file is a defect:
// HostPathOf is only for tests of the simulation itself (modes, owners, links).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace winsim::testing {

// Writes `bytes` as the whole file, making missing folders on the way.
void PlantFile(std::wstring_view path, std::string_view bytes);
// The file's bytes; a failure of the test and "" when it cannot be read.
std::string ReadMachineFile(std::wstring_view path);
// Whether the path names a file or folder.
bool MachineFileExists(std::wstring_view path);
// Makes the folder and its missing parents.
void MakeMachineFolder(std::wstring_view path);
// Gives the machine the drive `letter` (C: is always there).
void AddDrive(wchar_t letter);
// The host file behind a Windows path (missing names as given).
std::filesystem::path HostPathOf(std::wstring_view path);
// The text of a file of the machine's own state (the service database, the WFP objects and the
// network with their journals), "" when there is none; for tests of the simulation itself.
std::string StateFileText(std::string_view name);
// The Windows path of a host file, e.g. a built program: Z:\... or, under a drive folder, X:\...
std::wstring WindowsPathOf(const std::filesystem::path& host);

}  // namespace winsim::testing
