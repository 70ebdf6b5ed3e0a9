/*
 * Starts firewall_probe, from ORVANE_BIN_DIR or else the current directory, as a child process
 * joined by two pipes, and blocks in the constructor until the child writes a line beginning with
 * "ready" or closes its output. Kill and Finish both reap the child, close both pipe ends and set
 * pid_ to -1, so a later call does nothing more; the destructor calls Finish only while a child is
 * still unreaped.
 */
#include "probe_client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace firewall_testing {

ProbeProcess::ProbeProcess(const std::vector<std::string>& args) {
  const char* bin = std::getenv("ORVANE_BIN_DIR");
  const std::string program = std::string(bin != nullptr ? bin : ".") + "/firewall_probe";
  int in[2], out[2];
  // If a pipe cannot be made, pid_ stays -1, so ready() stays empty and Kill and Finish skip the
  // child.
  if (::pipe(in) != 0 || ::pipe(out) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = ::fdopen(out[0], "r");
  FILE* from_child = from_child_;
  // A line longer than 1023 bytes is read in pieces, and each piece is checked for "ready" as if
  // it were a whole line.
  char line[1024];
  while (from_child != nullptr && std::fgets(line, sizeof line, from_child) != nullptr) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "ready") continue;
    ready_.push_back("ready");
    while (words >> word) ready_.push_back(word);
    break;
  }
}

ProbeProcess::~ProbeProcess() {
  if (pid_ > 0) Finish();
}

void ProbeProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  if (to_child_ >= 0) ::close(to_child_);
  to_child_ = -1;
  CloseOutput();
}

void ProbeProcess::CloseOutput() {
  if (from_child_ != nullptr) std::fclose(from_child_);
  from_child_ = nullptr;
}

int ProbeProcess::Finish() {
  if (to_child_ >= 0) ::close(to_child_);
  to_child_ = -1;
  int status = -1;
  if (pid_ > 0) ::waitpid(pid_, &status, 0);
  pid_ = -1;
  CloseOutput();
  return status;
}

}  // namespace firewall_testing
