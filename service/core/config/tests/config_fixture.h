// A scratch folder holding one config.json laid out the way a case asks.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "winsim/testing/fresh_machine.h"

namespace common::config::testing {

enum class FileKind { kText, kMissing, kFolder };

class ConfigFileTest : public winsim::testing::MachineTest {
 protected:
  // Lays out <root>/config/config.json and returns its path.
  std::wstring Place(FileKind kind, const std::string& text = {}) {
    const std::filesystem::path dir = machine_.root() / "config";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "config.json";
    if (kind == FileKind::kText) {
      std::ofstream(file, std::ios::binary) << text;
    } else if (kind == FileKind::kFolder) {
      std::filesystem::create_directories(file);
    }
    return file.wstring();
  }
};

}  // namespace common::config::testing
