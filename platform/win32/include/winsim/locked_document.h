// A machine-wide JSON document under an exclusive file lock, for state that several processes
// share (service database, persistent WFP objects, registry, network). Hold it only for the
// length of one API call.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace winsim {

class LockedDocument {
 public:
  // Locks <StateDir>/<name>.json (waiting for other holders) and reads it; a missing or empty
  // file reads as an empty object.
  explicit LockedDocument(const std::string& name);
  ~LockedDocument();
  LockedDocument(const LockedDocument&) = delete;
  LockedDocument& operator=(const LockedDocument&) = delete;

  nlohmann::json& data() { return data_; }
  // Writes the document back; it stays locked until destruction. <name>.json.tmp is the
  // companion each save writes first, and it is kept between saves.
  void Save();

 private:
  std::filesystem::path path_;
  int lock_fd_ = -1;
  nlohmann::json data_;
};

}  // namespace winsim
