// The tray menu popup driven through "xel_windows_traymgr": its window, geometry at each scale,
// showing and hiding, the second engine, and its destruction.
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "plugin_testing.h"
#include "win/user.h"
#include "winsim/flutter_dart.h"
#include "winsim/shell_icons.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using flutter::EncodableValue;
using plugin_testing::SuccessReply;

constexpr char kChannel[] = "xel_windows_traymgr";

plugin_testing::Bytes ErrorReply(const std::string& code) {
  return *flutter::StandardMethodCodec::GetInstance().EncodeErrorEnvelope(code, "");
}

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

Rect RectOf(HWND hwnd) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return Rect{-1, -1, -1, -1};
  return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

HWND Popup() { return FindWindowW(L"XelTrayMenuWindow", L"XelTrayMenu"); }

// Engines other than the one the fixture's application runs.
std::vector<FlutterDesktopEngineRef> MenuEngines() {
  std::vector<FlutterDesktopEngineRef> found;
  for (FlutterDesktopEngineRef engine : winsim::flutter::LiveEngines()) {
    auto arguments = winsim::flutter::EngineEntrypointArguments(engine);
    if (!arguments.empty() && arguments[0] == "xel_tray_menu_window") found.push_back(engine);
  }
  return found;
}

LRESULT SendToPopup(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND popup = Popup();
  auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(popup, GWLP_WNDPROC));
  return CallWindowProcW(proc, popup, message, wparam, lparam);
}

class TrayMenuWindowTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    register_ =
        plugin_testing::LoadPlugin(plugin_testing::BinDir() / "xel_windows_traymgr_plugin.dll",
                                   "XelWindowsTraymgrPluginCApiRegisterWithRegistrar");
    ASSERT_NE(register_, nullptr);
    register_(engine_.registrar("XelWindowsTraymgrPluginCApi"));
  }

  void TearDown() override {
    Call("destroyTrayMenuWindow");
    winsim::shell::SetMonitorDpi(96);
    winsim::shell::SetFullScreenArea(1920, 1040);
    winsim::flutter::SetEngineStartFails(false);
  }

  plugin_testing::Bytes Call(const std::string& method,
                             std::optional<EncodableValue> argument = std::nullopt) {
    return engine_.Call(kChannel, method, std::move(argument));
  }

  // A second top-level window of the application for the user to click into.
  HWND OtherWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"TrayTestOther";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"TrayTestOther", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  }

  const plugin_testing::Bytes kTrue = SuccessReply(EncodableValue(true));
  const plugin_testing::Bytes kFalse = SuccessReply(EncodableValue(false));
  plugin_testing::RegisterFunction register_ = nullptr;
  plugin_testing::EngineWithView engine_;
};

TEST_F(TrayMenuWindowTest, PopupGeometryFollowsScaleAndFullScreenArea) {
  struct Case {
    unsigned dpi;
    int full_width, full_height;
    const char* geometry;
    Rect expected;
  };
  const Case cases[] = {
      {96, 1920, 1040, "{}", {1486, 684, 254, 388}},
      {144, 1920, 1040, "{}", {1269, 490, 381, 582}},
      {96, 1366, 728, "{}", {932, 372, 254, 388}},
      {144, 1366, 728, "{}", {715, 178, 381, 582}},
      {144, 1366, 728, R"({"w":200,"h":300})", {796, 310, 300, 450}},
      {144, 1920, 1040, R"({"w":255})", {1268, 490, 382, 582}},  // 382.5 truncated
      {96, 1920, 1040, R"({"x":-5,"y":7,"w":0,"h":-3})", {-5, 7, 254, 388}},
      {144, 1920, 1040, R"({"x":10.9,"w":100.5})", {10, 490, 150, 582}},
      {96, 1920, 1040, R"({"x":-1e9,"y":2.5e3})", {-1000000000, 2500, 254, 388}},
      {96, 1920, 1040, R"({"x":"5","w":true})", {1486, 684, 254, 388}},
      // Sizes and edges past the int range saturate, at every scale.
      {144, 1920, 1040, R"({"w":2000000000})", {1650 - INT_MAX, 490, INT_MAX, 582}},
      {144,
       1920,
       1040,
       R"({"w":1e10,"h":1e10})",
       {1650 - INT_MAX, 1072 - INT_MAX, INT_MAX, INT_MAX}},
      // x saturates to INT_MIN, which is CW_USEDEFAULT: a popup then starts at 0.
      {4000000000u, 1920, 1040, "{}", {0, 1072 - INT_MAX, INT_MAX, INT_MAX}},
      {96, 1920, 1040, R"({"x":1e12})", {INT_MAX, 684, 0, 388}},
      {96, 1920, 1040, R"({"x":2147483600})", {2147483600, 684, 47, 388}},
      {96, 1920, 1040, "oops", {1486, 684, 254, 388}},
      {96, 1920, 1040, "[1,2]", {1486, 684, 254, 388}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.geometry) + " at " + std::to_string(c.dpi) + " dpi, " +
                 std::to_string(c.full_width) + "x" + std::to_string(c.full_height));
    winsim::shell::SetMonitorDpi(c.dpi);
    winsim::shell::SetFullScreenArea(c.full_width, c.full_height);
    ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue(c.geometry)), kTrue);
    HWND popup = Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(RectOf(popup), c.expected);
    // The engine's view fills the popup.
    auto engines = MenuEngines();
    ASSERT_EQ(engines.size(), 1u);
    HWND view = winsim::flutter::EngineViewWindow(engines[0]);
    EXPECT_EQ(GetParent(view), popup);
    EXPECT_EQ(RectOf(view), (Rect{0, 0, c.expected.w, c.expected.h}));
    EXPECT_EQ(winsim::flutter::EngineEntrypointArguments(engines[0]),
              (std::vector<std::string>{"xel_tray_menu_window", "77777", c.geometry}));
    ASSERT_EQ(Call("destroyTrayMenuWindow"), kTrue);
  }
}

TEST_F(TrayMenuWindowTest, PopupIsAHiddenTopmostToolWindowRunningTheDataProject) {
  ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue("{}")), kTrue);
  HWND popup = Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(IsWindowVisible(popup));
  EXPECT_EQ(GetParent(popup), nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(popup, GWL_STYLE)), static_cast<DWORD>(WS_POPUP));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(popup, GWL_EXSTYLE)),
            static_cast<DWORD>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
  auto engines = MenuEngines();
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_EQ(winsim::flutter::EngineEntrypoint(engines[0]), "main");  // the default one
  const std::wstring assets = winsim::flutter::EngineAssetsPath(engines[0]);
  EXPECT_NE(assets.find(L"data"), std::wstring::npos);
  EXPECT_NE(assets.find(L"flutter_assets"), std::wstring::npos);

  // A second create keeps the first popup as it is.
  ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue(R"({"x":1,"y":2})")), kTrue);
  EXPECT_EQ(Popup(), popup);
  EXPECT_EQ(RectOf(popup), (Rect{1486, 684, 254, 388}));
  EXPECT_EQ(MenuEngines().size(), 1u);
}

TEST_F(TrayMenuWindowTest, ArgumentErrorsAndCallsWithoutAPopup) {
  struct Case {
    const char* method;
    std::optional<EncodableValue> argument;
    plugin_testing::Bytes reply;
  };
  const Case cases[] = {
      {"createTrayMenuWindow", std::nullopt,
       ErrorReply("No param for createTrayMenuWindow() invoking")},
      {"createTrayMenuWindow", EncodableValue(3),
       ErrorReply("The parameter is NOT a string for createTrayMenuWindow() invoking")},
      {"setTrayMenuWindowPos", std::nullopt,
       ErrorReply("No param for setTrayMenuWindowPos() invoking")},
      {"setTrayMenuWindowPos", EncodableValue(3),
       ErrorReply("The parameter is NOT a string for setTrayMenuWindowPos() invoking")},
      {"setTrayMenuWindowPos", EncodableValue("{}"), kFalse},
      {"showTrayMenuWindow", std::nullopt, kFalse},
      {"hideTrayMenuWindow", std::nullopt, kFalse},
      {"destroyTrayMenuWindow", std::nullopt, kTrue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(Call(c.method, c.argument), c.reply);
  }
  EXPECT_EQ(Popup(), nullptr);
  EXPECT_TRUE(MenuEngines().empty());
}

TEST_F(TrayMenuWindowTest, SetPositionMovesInPhysicalAndSizesInStoredScale) {
  winsim::shell::SetMonitorDpi(144);
  ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue("{}")), kTrue);
  HWND popup = Popup();
  const Rect start{1269, 490, 381, 582};
  ASSERT_EQ(RectOf(popup), start);
  struct Case {
    const char* geometry;
    bool reply;
    Rect expected;
  };
  const Case cases[] = {
      {"{}", true, start},
      {"nope", false, start},
      {"[]", false, start},
      {R"({"x":100,"y":-20})", true, {100, -20, 381, 582}},
      {R"({"w":100,"h":0})", true, {100, -20, 150, 582}},
      {R"({"h":-4,"w":"9"})", true, {100, -20, 150, 582}},
      {R"({"x":5.7,"h":10})", true, {5, -20, 150, 15}},
      {R"({"x":-1e12})", true, {INT_MIN, -20, 150, 15}},  // saturated
      {R"({"x":5})", true, {5, -20, 150, 15}},
      // Sizes and edges past the int range saturate.
      {R"({"w":2e9,"h":2e9})", true, {5, -20, INT_MAX - 5, INT_MAX}},
      {R"({"x":-2147483648})", true, {INT_MIN, -20, INT_MAX - 5, INT_MAX}},
      {R"({"x":2147483600})", true, {2147483600, -20, 47, INT_MAX}},
      {R"({"x":5,"w":100,"h":10})", true, {5, -20, 150, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    EXPECT_EQ(Call("setTrayMenuWindowPos", EncodableValue(c.geometry)),
              SuccessReply(EncodableValue(c.reply)));
    EXPECT_EQ(RectOf(popup), c.expected);
  }
  HWND view = winsim::flutter::EngineViewWindow(MenuEngines().at(0));
  EXPECT_EQ(RectOf(view), (Rect{0, 0, 150, 15}));  // the view follows through WM_SIZE

  // A DPI change takes the suggested rectangle; later sizes still use the scale of creation.
  winsim::shell::SetMonitorDpi(192);
  RECT suggested{0, 0, 500, 600};
  EXPECT_EQ(SendToPopup(WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested)),
            0);
  EXPECT_EQ(RectOf(popup), (Rect{0, 0, 500, 600}));
  EXPECT_EQ(Call("setTrayMenuWindowPos", EncodableValue(R"({"w":100})")), kTrue);
  EXPECT_EQ(RectOf(popup), (Rect{0, 0, 150, 600}));
  EXPECT_EQ(RectOf(view), (Rect{0, 0, 150, 600}));
}

TEST_F(TrayMenuWindowTest, ShowActivatesAndHideOrClickingElsewhereHides) {
  ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue("{}")), kTrue);
  HWND popup = Popup();
  HWND other = OtherWindow();
  ASSERT_NE(other, nullptr);

  EXPECT_EQ(Call("showTrayMenuWindow"), kTrue);
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_EQ(GetActiveWindow(), popup);
  EXPECT_EQ(GetForegroundWindow(), popup);
  EXPECT_EQ(GetFocus(), popup);
  EXPECT_EQ(Call("hideTrayMenuWindow"), kTrue);
  EXPECT_FALSE(IsWindowVisible(popup));
  EXPECT_EQ(Call("hideTrayMenuWindow"), kTrue);  // hidden already: still a popup

  // The user activates another window: the popup hides but stays.
  EXPECT_EQ(Call("showTrayMenuWindow"), kTrue);
  SetActiveWindow(other);
  EXPECT_FALSE(IsWindowVisible(popup));
  EXPECT_TRUE(IsWindow(popup));
  EXPECT_EQ(Call("showTrayMenuWindow"), kTrue);
  EXPECT_TRUE(IsWindowVisible(popup));

  // Focus moving away hides it too.
  SetFocus(other);
  EXPECT_FALSE(IsWindowVisible(popup));

  // Deactivation while minimized carries a high word; only the low word counts.
  struct Case {
    WPARAM wparam;
    bool visible_after;
  };
  const Case cases[] = {
      {MAKEWPARAM(WA_INACTIVE, 1), false},
      {MAKEWPARAM(WA_ACTIVE, 1), true},
      {MAKEWPARAM(WA_CLICKACTIVE, 0), true},
      {MAKEWPARAM(WA_INACTIVE, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wparam);
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(SendToPopup(WM_ACTIVATE, c.wparam, 0), 0);
    EXPECT_EQ(IsWindowVisible(popup) != FALSE, c.visible_after);
  }
  DestroyWindow(other);
}

// Records the messages the popup gets and what its user data holds on the last one.
struct Probe {
  static inline WNDPROC original = nullptr;
  static inline std::vector<UINT> seen;
  static inline LONG_PTR user_data_after_ncdestroy = -1;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY || message == WM_NCDESTROY) seen.push_back(message);
    LRESULT answer = CallWindowProcW(original, hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) user_data_after_ncdestroy = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    return answer;
  }
  static void Attach(HWND hwnd) {
    seen.clear();
    user_data_after_ncdestroy = -1;
    original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
};

TEST_F(TrayMenuWindowTest, DestroyWhileShownEndsWindowEngineAndClassOnce) {
  ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue("{}")), kTrue);
  HWND popup = Popup();
  HWND view = winsim::flutter::EngineViewWindow(MenuEngines().at(0));
  ASSERT_EQ(Call("showTrayMenuWindow"), kTrue);
  Probe::Attach(popup);

  EXPECT_EQ(Call("destroyTrayMenuWindow"), kTrue);
  EXPECT_EQ(Probe::seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(Probe::user_data_after_ncdestroy, 0);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_FALSE(IsWindow(view));
  EXPECT_TRUE(MenuEngines().empty());
  // The class went with the last popup.
  EXPECT_FALSE(UnregisterClassW(L"XelTrayMenuWindow", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_EQ(Call("showTrayMenuWindow"), kFalse);
  EXPECT_EQ(Call("destroyTrayMenuWindow"), kTrue);

  // A new popup registers the class again.
  ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue("{}")), kTrue);
  EXPECT_NE(Popup(), nullptr);
  EXPECT_EQ(Call("showTrayMenuWindow"), kTrue);
}

// Something else destroys the popup's window (as at thread exit): the object lets go of it and
// a later destroy neither repeats the window's end nor touches freed memory.
TEST_F(TrayMenuWindowTest, WindowDestroyedFromOutsideLeavesAPopupWithoutHandle) {
  ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue("{}")), kTrue);
  HWND popup = Popup();
  Probe::Attach(popup);
  ASSERT_TRUE(DestroyWindow(popup));
  EXPECT_EQ(Probe::seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(Probe::user_data_after_ncdestroy, 0);
  EXPECT_TRUE(MenuEngines().empty());
  // The object lives on without a window.
  EXPECT_EQ(Call("showTrayMenuWindow"), kTrue);
  EXPECT_EQ(Call("setTrayMenuWindowPos", EncodableValue("{}")), kFalse);
  EXPECT_EQ(Call("destroyTrayMenuWindow"), kTrue);
  EXPECT_EQ(Probe::seen.size(), 2u);
}

// The plugin goes with its engine; a popup it still owns goes with it.
TEST_F(TrayMenuWindowTest, PluginDestructionDestroysItsPopup) {
  HWND popup = nullptr;
  {
    plugin_testing::EngineWithView second;
    register_(second.registrar("XelWindowsTraymgrPluginCApi"));
    ASSERT_EQ(second.Call(kChannel, "createTrayMenuWindow", EncodableValue("{}")), kTrue);
    ASSERT_EQ(second.Call(kChannel, "showTrayMenuWindow"), kTrue);
    popup = Popup();
    ASSERT_NE(popup, nullptr);
  }
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_TRUE(MenuEngines().empty());
}

TEST_F(TrayMenuWindowTest, EngineThatFailsToStartLeavesAnEmptyPopup) {
  winsim::flutter::SetEngineStartFails(true);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Call("createTrayMenuWindow", EncodableValue("{}")), kTrue);
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string line = "Failed to setup FlutterViewController for XelTrayMenuWindow.\n";
  ASSERT_GE(errors.size(), line.size());
  EXPECT_EQ(errors.substr(errors.size() - line.size()), line);
  HWND popup = Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(MenuEngines().empty());
  EXPECT_FALSE(IsWindowVisible(popup));
  EXPECT_EQ(Call("showTrayMenuWindow"), kTrue);
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_EQ(GetFocus(), popup);
  EXPECT_EQ(Call("setTrayMenuWindowPos", EncodableValue(R"({"w":10})")), kTrue);
  EXPECT_EQ(RectOf(popup), (Rect{1486, 684, 10, 388}));
  EXPECT_EQ(SendToPopup(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0), 0);
  EXPECT_FALSE(IsWindowVisible(popup));
  EXPECT_EQ(Call("destroyTrayMenuWindow"), kTrue);
  EXPECT_FALSE(IsWindow(popup));
}

}  // namespace
