// One run's record in the crash database: a JSON-lines file <run uuid>.run.jsonl, owner-only,
// written line by line so a crash loses nothing that was already recorded.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace sentry_local {

class RunFile {
 public:
  RunFile() = default;
  ~RunFile();
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Creates a new file named after run_id in database; false when it cannot be created.
  bool Open(const std::filesystem::path& database, const std::string& run_id);
  void Append(const nlohmann::ordered_json& record);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A random version-4 uuid as its 16 bytes.
void NewUuid(char (&bytes)[16]);
std::string UuidText(const char (&bytes)[16]);

}  // namespace sentry_local
