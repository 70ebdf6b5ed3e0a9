// Window placement: positions and sizes anywhere in the int range.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "test_window.h"
#include "win/user.h"

namespace {
using winsim::user::testing::RecordingClass;

RECT RectOf(HWND hwnd) {
  RECT r{-1, -1, -1, -1};
  GetWindowRect(hwnd, &r);
  return r;
}

// Windows takes any int position and size without failing; the far edge saturates instead of
// wrapping round to the other end of the range.
TEST(WindowPlacement, EdgesBeyondTheIntRangeSaturateInsteadOfWrapping) {
  RecordingClass cls(L"PlacementEdges");
  struct Case {
    const char* what;
    int x, y, width, height;
    RECT expected;
  };
  const Case cases[] = {
      {"ordinary", -5, 7, 254, 388, {-5, 7, 249, 395}},
      {"right past the range", 2147483600, 0, 254, 388, {2147483600, 0, INT_MAX, 388}},
      {"bottom past the range", 0, INT_MAX, 10, INT_MAX, {0, INT_MAX, 10, INT_MAX}},
      // INT_MIN itself is CW_USEDEFAULT.
      {"largest size from the far left",
       INT_MIN + 1,
       INT_MIN + 1,
       INT_MAX,
       INT_MAX,
       {INT_MIN + 1, INT_MIN + 1, 0, 0}},
      {"negative size", 10, 10, -3, INT_MIN, {10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND created = CreateWindowExW(0, cls.name(), L"", WS_POPUP, c.x, c.y, c.width, c.height,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(created, nullptr);
    RECT r = RectOf(created);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    DestroyWindow(created);

    HWND moved = cls.Create();
    ASSERT_TRUE(MoveWindow(moved, c.x, c.y, c.width, c.height, TRUE));
    r = RectOf(moved);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    ASSERT_TRUE(SetWindowPos(moved, nullptr, c.x, c.y, c.width, c.height, SWP_NOZORDER));
    EXPECT_EQ(RectOf(moved).right, c.expected.right);
    // Moving keeps the size as far as the range allows.
    const long long width = static_cast<long long>(c.expected.right) - c.expected.left;
    ASSERT_TRUE(SetWindowPos(moved, nullptr, INT_MAX - 1, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(RectOf(moved).right, std::min<long long>(INT_MAX - 1LL + width, INT_MAX));
    DestroyWindow(moved);
  }
}

}  // namespace
