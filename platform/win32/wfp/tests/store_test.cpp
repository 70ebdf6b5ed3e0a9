// Where the engine keeps the machine's objects: what a change writes, and what another process
// reads back after journal lines, torn lines and folds.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "../machine_store.h"
#include "child_process.h"
#include "wfp_test_support.h"
#include "winsim/machine.h"
#include "winsim/testing/machine_files.h"

using namespace wfp_test;

namespace {

using winsim::testing::StateFileText;

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The machine's objects as a process that never read them before finds them.
winsim::wfp::MachineState ReadAfresh() {
  winsim::wfp::MachineStore store;
  return store.Lock().state();
}

class MachineStore : public WfpTest {
 protected:
  void SetUp() override {
    WfpTest::SetUp();
    h_ = Open();
    ASSERT_EQ(AddProvider(h_, Key(1), true), 0u);
    ASSERT_EQ(AddSublayer(h_, Key(2), &provider_, true), 0u);
  }
  void TearDown() override {
    FwpmEngineClose0(h_);
    WfpTest::TearDown();
  }
  DWORD AddFilterNumber(std::uint32_t n) {
    FWPM_FILTER0 f = BlockFilter(Key(100 + n), &provider_, Key(2));
    f.flags = FWPM_FILTER_FLAG_PERSISTENT;
    return AddFilter(h_, f);
  }

  const GUID provider_ = Key(1);
  HANDLE h_ = nullptr;
};

}  // namespace

TEST_F(MachineStore, AnAddOutsideATransactionAppendsOneLineAndLeavesTheDocument) {
  const std::string document = StateFileText("wfp.json");
  const std::size_t lines = Lines(StateFileText("wfp.journal"));
  for (std::uint32_t n = 0; n < 3; ++n) ASSERT_EQ(AddFilterNumber(n), 0u);
  EXPECT_EQ(StateFileText("wfp.json"), document);
  EXPECT_EQ(Lines(StateFileText("wfp.journal")), lines + 3);
  const winsim::wfp::MachineState seen = ReadAfresh();
  EXPECT_EQ(seen.objects.filters.size(), 3u);
  EXPECT_EQ(seen.next_filter_id, 4u);
}

TEST_F(MachineStore, ATransactionIsWrittenOnceAtItsCommitAndNotAtAll) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "aborted");
    const std::size_t lines = Lines(StateFileText("wfp.journal"));
    const std::uint32_t first = commit ? 0 : 10;
    ASSERT_EQ(FwpmTransactionBegin0(h_, 0), 0u);
    for (std::uint32_t n = first; n < first + 5; ++n) ASSERT_EQ(AddFilterNumber(n), 0u);
    EXPECT_EQ(Lines(StateFileText("wfp.journal")), lines);
    ASSERT_EQ(commit ? FwpmTransactionCommit0(h_) : FwpmTransactionAbort0(h_), 0u);
    EXPECT_EQ(Lines(StateFileText("wfp.journal")), commit ? lines + 1 : lines);
  }
  EXPECT_EQ(ReadAfresh().objects.filters.size(), 5u);
}

TEST_F(MachineStore, AJournalOutgrowingTheDocumentIsFoldedIntoIt) {
  ASSERT_FALSE(FilterExists(h_, Key(99)));  // this process has read the machine before the fold
  // Another process adds large filters and deletes nine in ten until its journal is folded.
  constexpr std::uint32_t kEnough = 20000;
  const int child = InChild([&] {
    HANDLE h = Open();
    const auto journal = [] {
      return std::filesystem::file_size(winsim::StateDir() / "wfp.journal");
    };
    std::wstring description(8000, L'd');  // large lines reach a fold sooner
    // 0: folded, 1: never folded, 2: a call failed.
    int result = 1;
    for (std::uint32_t n = 0; n < kEnough && result == 1; ++n) {
      FWPM_FILTER0 f = BlockFilter(Key(100 + n), &provider_, Key(2));
      f.flags = FWPM_FILTER_FLAG_PERSISTENT;
      f.displayData.description = description.data();
      auto before = journal();
      if (AddFilter(h, f) != 0) result = 2;
      if (result == 1 && journal() < before) result = 0;
      if (result != 1 || n % 10 == 0) continue;
      before = journal();
      if (FwpmFilterDeleteByKey0(h, &f.filterKey) != 0) result = 2;
      if (result == 1 && journal() < before) result = 0;
    }
    FwpmEngineClose0(h);
    return result;
  });
  ASSERT_EQ(child, 0) << "1: no fold within " << kEnough << " adds, 2: an add or delete failed";
  EXPECT_EQ(Lines(StateFileText("wfp.journal")), 1u);
  const auto filters = winsim::wfp::DumpObjects()["filters"];
  const std::size_t kept = filters.size();
  ASSERT_GT(kept, 10u);
  std::uint64_t highest = 0;
  for (const auto& filter : filters)
    highest = std::max(highest, filter["filterId"].get<std::uint64_t>());
  EXPECT_TRUE(FilterExists(h_, Key(100)));
  EXPECT_FALSE(FilterExists(h_, Key(101)));
  EXPECT_EQ(ReadAfresh().objects.filters.size(), kept);
  UINT64 id = 0;
  FWPM_FILTER0 f = BlockFilter(Key(99), &provider_, Key(2));
  f.flags = FWPM_FILTER_FLAG_PERSISTENT;
  ASSERT_EQ(AddFilter(h_, f, &id), 0u);
  EXPECT_GT(id, highest);
  EXPECT_EQ(ReadAfresh().next_filter_id, id + 1);
}

TEST_F(MachineStore, ALineCutShortByAWriterThatDiedIsDroppedAndWrittenOver) {
  ASSERT_EQ(AddFilterNumber(0), 0u);
  { std::ofstream(winsim::StateDir() / "wfp.journal", std::ios::app) << R"({"put":{"filters":[{)"; }
  EXPECT_EQ(ReadAfresh().objects.filters.size(), 1u);
  ASSERT_EQ(AddFilterNumber(1), 0u);
  const winsim::wfp::MachineState seen = ReadAfresh();
  EXPECT_EQ(seen.objects.filters.size(), 2u);
  EXPECT_EQ(StateFileText("wfp.journal").find(R"([{{)"), std::string::npos);
}

// A change is written as a journal line another process parses: texts keep quotes, backslashes,
// control characters and any Unicode.
TEST_F(MachineStore, AnObjectsTextsReachAnotherReaderWhateverTheyHold) {
  std::wstring name = L"a \"quoted\" \\ name\twith\ncontrol \x01 Ünïcödé \U0001F600";
  FWPM_FILTER0 f = BlockFilter(Key(100), &provider_, Key(2));
  f.flags = FWPM_FILTER_FLAG_PERSISTENT;
  f.displayData.name = name.data();
  f.displayData.description = nullptr;
  ASSERT_EQ(AddFilter(h_, f), 0u);
  const winsim::wfp::MachineState seen = ReadAfresh();
  ASSERT_EQ(seen.objects.filters.size(), 1u);
  const auto& filter = *seen.objects.filters.begin()->second;
  EXPECT_EQ(filter.display.name, name);
  EXPECT_FALSE(filter.display.description.has_value());
}
