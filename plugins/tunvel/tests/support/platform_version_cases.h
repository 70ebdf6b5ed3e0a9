// getPlatformVersion, which every plugin answers alike, against the machine's version.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "plugin_testing.h"
#include "winsim/os_version.h"

namespace plugin_testing {

inline void ExpectPlatformVersions(EngineWithView& engine, const std::string& channel) {
  const struct {
    winsim::os_version::OsVersion system;
    const char* text;
  } cases[] = {
      {{10, 0, 19045, 0, 0}, "Windows 10+"}, {{10, 0, 22631, 0, 0}, "Windows 10+"},
      {{6, 3, 9600, 0, 0}, "Windows 8"},     {{6, 2, 9200, 0, 0}, "Windows 8"},
      {{6, 1, 7600, 0, 0}, "Windows 7"},     {{6, 1, 7601, 1, 0}, "Windows 7"},
      {{6, 0, 6002, 2, 0}, "Windows "},      {{5, 1, 2600, 3, 0}, "Windows "},
  };
  for (const auto& c : cases) {
    winsim::os_version::SetOsVersion(c.system);
    SCOPED_TRACE(std::to_string(c.system.major) + "." + std::to_string(c.system.minor));
    const Bytes expected = SuccessReply(flutter::EncodableValue(std::string(c.text)));
    EXPECT_EQ(engine.Call(channel, "getPlatformVersion"), expected);
    // An argument changes nothing.
    EXPECT_EQ(engine.Call(channel, "getPlatformVersion", flutter::EncodableValue(7)), expected);
  }
}

// Names that differ from a method only in case or by a blank, and any unknown name.
inline void ExpectNotImplemented(EngineWithView& engine, const std::string& channel,
                                 std::initializer_list<const char*> names) {
  for (const char* name : names) {
    EXPECT_EQ(engine.Call(channel, name), kNotImplemented) << name;
  }
  for (const char* name : {"GetPlatformVersion", "getPlatformVersion ", " getPlatformVersion",
                           "getplatformversion", "", "noSuchMethod"}) {
    EXPECT_EQ(engine.Call(channel, name, flutter::EncodableValue("x")), kNotImplemented) << name;
  }
}

}  // namespace plugin_testing
