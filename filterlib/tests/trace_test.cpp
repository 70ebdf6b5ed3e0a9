// The debugger-output trace: its prefix, its bound, and the provider-context line.
#include <string>

#include <gtest/gtest.h>

#include "debug_trace.h"
#include "sievra_test_support.h"
#include "winsim/debug_output.h"

namespace sievra {
namespace {

using testing::Display;
using testing::kProviderKey;

std::string LastTrace() {
  const auto lines = winsim::CapturedDebugOutput();
  return lines.empty() ? std::string() : lines.back();
}

TEST(SievraDebugTrace, PrefixesTheExportName) {
  winsim::ClearDebugOutput();
  DebugTrace("SievraCreateX", "%ls, %d\n", L"name", 42);
  EXPECT_EQ(LastTrace(), "my_test:[SievraCreateX] name, 42\n");
}

TEST(SievraDebugTrace, LongMessagesAreCutAtTheBufferAndTerminated) {
  winsim::ClearDebugOutput();
  const std::string longText(3000, 'x');
  DebugTrace("E", "%s", longText.c_str());
  const std::string line = LastTrace();
  EXPECT_EQ(line.size(), 1023u);
  EXPECT_EQ(line.substr(0, 12), "my_test:[E] ");
  EXPECT_EQ(line.find_first_not_of('x', 12), std::string::npos);
}

class SievraProviderContextTrace : public testing::EngineTest {};

TEST_F(SievraProviderContextTrace, ShowsTextsAndTheFirstWordLittleEndian) {
  AddProviderAndSublayer();
  const FWPM_DISPLAY_DATA0 display = Display(L"redirect context", L"proxy address");
  const UINT8 data[4] = {0x7f, 0x00, 0x00, 0x01};
  GUID key = testing::kZeroKey;
  winsim::ClearDebugOutput();
  ASSERT_EQ(SievraCreateProviderContext(engine_, &display, &kProviderKey, 4, data, FALSE, &key),
            0u);
  EXPECT_EQ(LastTrace(),
            "my_test:[SievraCreateProviderContext] redirect context, proxy address, 0x100007f\n");
}

TEST_F(SievraProviderContextTrace, ReadsNoMoreThanSizeBytes) {
  AddProviderAndSublayer();
  const FWPM_DISPLAY_DATA0 display = Display(L"short", nullptr);
  // Two bytes only: the trace must not read past them (ASan watches the heap block).
  auto data = std::make_unique<UINT8[]>(2);
  data[0] = 0x34;
  data[1] = 0x12;
  GUID key = testing::kZeroKey;
  winsim::ClearDebugOutput();
  SievraCreateProviderContext(engine_, &display, &kProviderKey, 2, data.get(), FALSE, &key);
  EXPECT_EQ(LastTrace(), "my_test:[SievraCreateProviderContext] short, (null), 0x1234\n");

  winsim::ClearDebugOutput();
  key = testing::kZeroKey;
  SievraCreateProviderContext(engine_, &display, &kProviderKey, 0, nullptr, FALSE, &key);
  EXPECT_EQ(LastTrace(), "my_test:[SievraCreateProviderContext] short, (null), 0x0\n");
}

TEST_F(SievraProviderContextTrace, IsWrittenAlsoWhenTheAddFails) {
  // No such provider: WFP refuses the context after the line is out.
  const FWPM_DISPLAY_DATA0 display = Display(L"ctx", L"d");
  const UINT8 data[4] = {1, 0, 0, 0};
  GUID key = testing::kZeroKey;
  winsim::ClearDebugOutput();
  SievraCreateProviderContext(engine_, &display, &testing::kOtherProviderKey, 4, data, FALSE, &key);
  EXPECT_EQ(LastTrace(), "my_test:[SievraCreateProviderContext] ctx, d, 0x1\n");
}

// The line is read in the ANSI page (1252): what it holds is kept, the rest is its '?'.
TEST_F(SievraProviderContextTrace, WideTextsKeepWhatTheAnsiPageHoldsAndReplaceTheRest) {
  AddProviderAndSublayer();
  std::wstring broken = L"bad ?";
  broken[4] = static_cast<wchar_t>(0xDC00);  // a lone surrogate
  const FWPM_DISPLAY_DATA0 display = Display(L"Orvan\u00E9 \u6E38\u620F", broken.c_str());
  const UINT8 data[4] = {2, 0, 0, 0};
  GUID key = testing::kZeroKey;
  winsim::ClearDebugOutput();
  SievraCreateProviderContext(engine_, &display, &kProviderKey, 4, data, FALSE, &key);
  EXPECT_EQ(LastTrace(), "my_test:[SievraCreateProviderContext] Orvan\xC3\xA9 ??, bad ?, 0x2\n");
}

}  // namespace
}  // namespace sievra
