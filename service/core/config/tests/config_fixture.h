// A scratch folder on the simulated machine holding one config.json laid out the way a case asks.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace common::config::testing {

enum class FileKind { kText, kMissing, kFolder };

class ConfigFileTest : public winsim::testing::MachineTest {
 protected:
  static constexpr wchar_t kConfigFile[] = L"C:\\Program Files\\Orvane\\config\\config.json";

  // Lays out C:\Program Files\Orvane\config\config.json and returns its path.
  std::wstring Place(FileKind kind, const std::string& text = {}) {
    winsim::testing::MakeMachineFolder(L"C:\\Program Files\\Orvane\\config");
    if (kind == FileKind::kText) {
      winsim::testing::PlantFile(kConfigFile, text);
    } else if (kind == FileKind::kFolder) {
      winsim::testing::MakeMachineFolder(kConfigFile);
    }
    return kConfigFile;
  }
};

}  // namespace common::config::testing
