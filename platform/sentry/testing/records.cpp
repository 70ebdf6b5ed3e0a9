#include "sentry_testing/records.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

namespace sentry_testing {

std::vector<std::filesystem::path> RunFiles(const std::filesystem::path& database) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(database, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 10 && name.ends_with(".run.jsonl")) files.push_back(entry.path());
  }
  // A run starts with its init record; its timestamp orders the runs.
  auto started = [](const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    const nlohmann::json init = nlohmann::json::parse(line, nullptr, false);
    return init.is_object() ? init.value("timestamp", "") : std::string();
  };
  std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
    const std::string ta = started(a), tb = started(b);
    return ta != tb ? ta < tb : a < b;
  });
  return files;
}

std::vector<nlohmann::json> ReadRecords(const std::filesystem::path& database) {
  std::vector<nlohmann::json> records;
  for (const auto& file : RunFiles(database)) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
      if (!record.is_discarded()) records.push_back(std::move(record));
    }
  }
  return records;
}

std::vector<nlohmann::json> RecordsOfKind(const std::filesystem::path& database, const char* kind) {
  std::vector<nlohmann::json> matching;
  for (auto& record : ReadRecords(database)) {
    if (record.value("kind", "") == kind) matching.push_back(std::move(record));
  }
  return matching;
}

}  // namespace sentry_testing
