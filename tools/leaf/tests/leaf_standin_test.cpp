// The stand-in leaf.dll loads like the real library and answers honestly: it exports the six
// entry points, and nothing that needs a running engine claims success.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "leaf/leaf_api.h"
#include "win/windows.h"

namespace {

namespace api = Tamrel::vpn::Leaf;

std::filesystem::path BinDir() {
  const char* dir = std::getenv("ORVANE_BIN_DIR");
  return dir ? std::filesystem::path(dir)
             : std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

class Library {
 public:
  explicit Library(const std::filesystem::path& path)
      : module_(LoadLibraryW(path.wstring().c_str())) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE get() const { return module_; }
  template <typename Fn>
  Fn Find(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

TEST(LeafStandin, ExportsAllSixEntryPoints) {
  Library leaf(BinDir() / "leaf.dll");
  ASSERT_NE(leaf.get(), nullptr) << "LoadLibraryW error " << GetLastError();
  for (const char* name :
       {api::kLeafRunWithConfigString, api::kLeafShutdown, api::kLeafTrafficStatistics,
        api::kLeafPing, api::kLeafRun, api::kLeafReload}) {
    EXPECT_NE(GetProcAddress(leaf.get(), name), nullptr) << name;
  }
}

TEST(LeafStandin, EngineCallsReportThatNoEngineRuns) {
  Library leaf(BinDir() / "leaf.dll");
  ASSERT_NE(leaf.get(), nullptr);
  const auto noop_log = [](const char*, std::int32_t) {};
  const auto noop_ping = [](const char*, std::int32_t) {};

  EXPECT_NE(leaf.Find<api::LeafRunFn>(api::kLeafRun)(1, "leaf.conf", noop_log), 0);
  EXPECT_NE(leaf.Find<api::LeafRunWithConfigStringFn>(api::kLeafRunWithConfigString)(
                1, "[General]\n", noop_log),
            0);
  EXPECT_NE(leaf.Find<api::LeafReloadFn>(api::kLeafReload)(1), 0);
  EXPECT_NE(leaf.Find<api::LeafPingFn>(api::kLeafPing)("{}", "a,b", 4, noop_ping), 0);
  std::uint64_t up = 7, down = 7;
  EXPECT_NE(leaf.Find<api::LeafTrafficStatisticsFn>(api::kLeafTrafficStatistics)(1, &up, &down), 0);
  // Stopping when nothing runs is harmless and may be repeated.
  const auto shutdown = leaf.Find<api::LeafShutdownFn>(api::kLeafShutdown);
  EXPECT_TRUE(shutdown(1));
  EXPECT_TRUE(shutdown(1));
}

TEST(LeafStandin, MissingEntryVariantLacksOnlyLeafPing) {
  Library leaf(BinDir() / "leaf_missing_entry" / "leaf.dll");
  ASSERT_NE(leaf.get(), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(leaf.get(), api::kLeafPing), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  for (const char* name : {api::kLeafRunWithConfigString, api::kLeafShutdown,
                           api::kLeafTrafficStatistics, api::kLeafRun, api::kLeafReload}) {
    EXPECT_NE(GetProcAddress(leaf.get(), name), nullptr) << name;
  }
}

}  // namespace
