// Reads what the crash-report client kept in a crash database: one JSON-lines file per run.
#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace sentry_testing {

// The run files in database, oldest first.
std::vector<std::filesystem::path> RunFiles(const std::filesystem::path& database);

// Every record of every run, in the order written; lines that are not JSON are skipped.
std::vector<nlohmann::json> ReadRecords(const std::filesystem::path& database);

// The records of one kind ("init", "breadcrumb", "user", "event", "crash", "close").
std::vector<nlohmann::json> RecordsOfKind(const std::filesystem::path& database, const char* kind);

}  // namespace sentry_testing
