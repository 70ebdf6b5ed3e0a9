// The simulated machine's running processes, for tests and the winsim tool. Process snapshots
// (win/tlhelp.h) list the calling process, the live service processes of the service database
// and the live processes recorded in the machine-wide "processes" document: processes that
// something other than the service manager started (a launch stand-in, a test).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winsim::processes {

struct ProcessRecord {
  std::uint32_t pid = 0;
  std::wstring image;  // the image path as Windows names it
  std::string user;    // the account it runs as
};

// Records a live host process under a Windows image path; it leaves the table once it is dead.
void RecordProcess(int pid, const std::wstring& image, const std::string& user);
// Every running process a snapshot would list, the calling process first.
std::vector<ProcessRecord> RunningProcesses();

}  // namespace winsim::processes
