// xel_windows_traymgr_plugin loaded and registered as the application does it: the tray icon in
// the simulated shell, clicks reported to Dart, and the web-view user-data folder.
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform_version_cases.h"
#include "plugin_testing.h"
#include "win/shell.h"
#include "win/shellapi.h"
#include "win/user.h"
#include "win/windows.h"
#include "winsim/shell_icons.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

using flutter::EncodableValue;
using plugin_testing::SuccessReply;
using Strings = std::vector<std::string>;

constexpr char kChannel[] = "xel_windows_traymgr";
constexpr UINT kTrayMessage = WM_USER + 100;

plugin_testing::Bytes ErrorReply(const std::string& code) {
  return *flutter::StandardMethodCodec::GetInstance().EncodeErrorEnvelope(code, "");
}

// The addTrayIcon argument for `path`, a resource name or a Windows path.
EncodableValue Icon(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return EncodableValue("{\"iconPath\":\"" + escaped + "\"}");
}

std::string Utf8(const std::wstring& text) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length - 1));
  return out;
}

// The user's roaming application-data folder, whether or not it exists.
std::wstring RoamingAppData() {
  PWSTR path = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &path),
            S_OK);
  std::wstring out = path != nullptr ? path : L"";
  CoTaskMemFree(path);
  return out;
}

bool IsMachineFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class XelWindowsTraymgrPluginTest : public winsim::testing::MachineTest {
 protected:
  void SetUp() override {
    register_ =
        plugin_testing::LoadPlugin(plugin_testing::BinDir() / "xel_windows_traymgr_plugin.dll",
                                   "XelWindowsTraymgrPluginCApiRegisterWithRegistrar");
    ASSERT_NE(register_, nullptr);
    register_(engine_.registrar("XelWindowsTraymgrPluginCApi"));
  }

  // The application's top-level window goes before its engine, and the plugin takes its icon
  // down then; icon handles are the process's, so one left behind would count in later tests.
  void TearDown() override { engine_.TopLevelMessage(WM_DESTROY, 0, 0); }

  plugin_testing::Bytes Call(const std::string& method,
                             std::optional<EncodableValue> argument = std::nullopt) {
    return engine_.Call(kChannel, method, std::move(argument));
  }

  plugin_testing::RegisterFunction register_ = nullptr;
  plugin_testing::EngineWithView engine_;
};

TEST_F(XelWindowsTraymgrPluginTest, PlatformVersionFollowsTheSystem) {
  plugin_testing::ExpectPlatformVersions(engine_, kChannel);
}

TEST_F(XelWindowsTraymgrPluginTest, ASecondRegistrationServesItsOwnEngine) {
  plugin_testing::EngineWithView second;
  register_(second.registrar("XelWindowsTraymgrPluginCApi"));
  EXPECT_EQ(second.Call(kChannel, "getPlatformVersion"),
            SuccessReply(EncodableValue("Windows 10+")));
  EXPECT_EQ(Call("getPlatformVersion"), SuccessReply(EncodableValue("Windows 10+")));
}

// Arguments that are refused or name no loadable icon: the reply, and the shell untouched.
TEST_F(XelWindowsTraymgrPluginTest, AddTrayIconRefusesBadArgumentsAndChangesNothing) {
  struct Case {
    const char* what;
    std::optional<EncodableValue> argument;
    plugin_testing::Bytes reply;
  };
  const plugin_testing::Bytes kFalse = SuccessReply(EncodableValue(false));
  const Case cases[] = {
      {"no argument", std::nullopt, ErrorReply("No param for addTrayIcon() invoking")},
      {"an int", EncodableValue(5),
       ErrorReply("The parameter is NOT a string for addTrayIcon() invoking")},
      {"not JSON", EncodableValue("{iconPath"), kFalse},
      {"not an object", EncodableValue("[\"ico_connected\"]"), kFalse},
      {"no iconPath", EncodableValue("{\"icon\":\"ico_connected\"}"), kFalse},
      {"iconPath not a string", EncodableValue("{\"iconPath\":101}"), kFalse},
      {"trailing blank", Icon("ico_connected "), kFalse},
      {"other case", Icon("ICO_CONNECTED"), kFalse},
      {"missing file", Icon("C:\\Icons\\nowhere.ico"), kFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call("addTrayIcon", c.argument), c.reply);
  }
  EXPECT_TRUE(winsim::shell::NotifyIconLog().empty());
  EXPECT_EQ(winsim::shell::LiveIconCount(), 0u);
}

TEST_F(XelWindowsTraymgrPluginTest, IconIsAddedModifiedAndDeletedInTheShell) {
  const plugin_testing::Bytes kTrue = SuccessReply(EncodableValue(true));
  EXPECT_EQ(Call("delTrayIcon"), kTrue);  // nothing shown: nothing called
  EXPECT_EQ(Call("addTrayIcon", Icon("ico_connected")), kTrue);
  EXPECT_EQ(Call("addTrayIcon", Icon("ico_disconnected")), kTrue);
  EXPECT_EQ(winsim::shell::LiveIconCount(), 1u);  // the first handle went after the modify
  // A shown icon stays when the next one cannot be loaded.
  EXPECT_EQ(Call("addTrayIcon", Icon("ico_connected ")), SuccessReply(EncodableValue(false)));

  const auto icons = winsim::shell::NotifyIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].hwnd, reinterpret_cast<std::uintptr_t>(engine_.view()));
  EXPECT_EQ(icons[0].id, 0u);
  EXPECT_EQ(icons[0].callback_message, kTrayMessage);
  EXPECT_EQ(icons[0].flags, static_cast<std::uint32_t>(NIF_MESSAGE | NIF_ICON));
  EXPECT_EQ(icons[0].icon, "xel_windows_traymgr_plugin.dll#102");

  EXPECT_EQ(Call("delTrayIcon"), kTrue);
  EXPECT_EQ(Call("delTrayIcon"), kTrue);
  EXPECT_EQ(winsim::shell::LiveIconCount(), 0u);
  EXPECT_TRUE(winsim::shell::NotifyIcons().empty());

  // An icon file on the machine's drive.
  const std::string file = "C:\\Icons\\tray.ico";
  winsim::testing::PlantFile(L"C:\\Icons\\tray.ico", std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(Call("addTrayIcon", Icon(file)), kTrue);

  EXPECT_EQ(winsim::shell::NotifyIconLog(),
            (Strings{"NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#101 ok",
                     "NIM_MODIFY id=0 icon=xel_windows_traymgr_plugin.dll#102 ok",
                     "NIM_DELETE id=0 ok", "NIM_ADD id=0 icon=" + file + " ok"}));
}

TEST_F(XelWindowsTraymgrPluginTest, ButtonReleasesReachDartWithTheCursorPosition) {
  ASSERT_EQ(Call("addTrayIcon", Icon("ico_connected")), SuccessReply(EncodableValue(true)));
  SetCursorPos(1700, 1050);
  EXPECT_EQ(engine_.TopLevelMessage(kTrayMessage, 0, WM_LBUTTONUP), std::nullopt);
  SetCursorPos(-20, 7);  // where the cursor is when the message is handled counts
  EXPECT_EQ(engine_.TopLevelMessage(kTrayMessage, 0, WM_RBUTTONUP), std::nullopt);

  auto left = engine_.NextMethodCall(kChannel);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->first, "onTrayIconMouseLBtnUp");
  EXPECT_EQ(left->second, EncodableValue("{\"x\":1700,\"y\":1050}"));
  auto right = engine_.NextMethodCall(kChannel);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->first, "onTrayIconMouseRBtnUp");
  EXPECT_EQ(right->second, EncodableValue("{\"x\":-20,\"y\":7}"));

  // Presses, double clicks and moves are answered by the default procedure and reach no Dart.
  for (LPARAM other : {0x0201 /*WM_LBUTTONDOWN*/, 0x0203 /*WM_LBUTTONDBLCLK*/,
                       0x0200 /*WM_MOUSEMOVE*/, 0x0204 /*WM_RBUTTONDOWN*/}) {
    EXPECT_TRUE(engine_.TopLevelMessage(kTrayMessage, 0, other).has_value()) << other;
  }
  EXPECT_TRUE(engine_.NothingMoreAfterPumping());
}

TEST_F(XelWindowsTraymgrPluginTest, DestroyingTheTopLevelWindowRemovesTheIcon) {
  ASSERT_EQ(Call("addTrayIcon", Icon("ico_connected")), SuccessReply(EncodableValue(true)));
  EXPECT_EQ(engine_.TopLevelMessage(WM_DESTROY, 0, 0), std::nullopt);
  EXPECT_TRUE(winsim::shell::NotifyIcons().empty());
  EXPECT_EQ(winsim::shell::LiveIconCount(), 0u);
}

// At logon the taskbar may not exist yet and the shell refuses the add: the reply says so and
// the next addTrayIcon adds again instead of modifying an icon the shell does not have.
TEST_F(XelWindowsTraymgrPluginTest, RefusedAddAnswersFalseAndTheNextAddAddsAgain) {
  winsim::shell::FailNextAdd();
  EXPECT_EQ(Call("addTrayIcon", Icon("ico_connected")), SuccessReply(EncodableValue(false)));
  EXPECT_TRUE(winsim::shell::NotifyIcons().empty());
  EXPECT_EQ(Call("addTrayIcon", Icon("ico_disconnected")), SuccessReply(EncodableValue(true)));
  EXPECT_EQ(winsim::shell::NotifyIcons().size(), 1u);
  EXPECT_EQ(winsim::shell::LiveIconCount(), 1u);  // the refused icon's handle went
  EXPECT_EQ(Call("delTrayIcon"), SuccessReply(EncodableValue(true)));
  EXPECT_EQ(
      winsim::shell::NotifyIconLog(),
      (Strings{"NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#101 failed",
               "NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#102 ok", "NIM_DELETE id=0 ok"}));

  // Deleting an icon the shell refused asks the shell nothing.
  winsim::shell::FailNextAdd();
  Call("addTrayIcon", Icon("ico_connected"));
  EXPECT_EQ(Call("delTrayIcon"), SuccessReply(EncodableValue(true)));
  EXPECT_EQ(winsim::shell::NotifyIconLog().back(),
            "NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#101 failed");
  EXPECT_EQ(winsim::shell::LiveIconCount(), 0u);
}

// The shell broadcasts "TaskbarCreated" when its taskbar starts, after logon or an explorer
// restart that dropped every icon: the wanted icon is added again and later changes modify it.
TEST_F(XelWindowsTraymgrPluginTest, NewTaskbarGetsTheWantedIconAgain) {
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_NE(taskbar_created, 0u);
  struct Case {
    const char* what;
    bool first_add_refused;
  };
  for (const Case c : {Case{"after an explorer restart", false}, Case{"after logon", true}}) {
    SCOPED_TRACE(c.what);
    winsim::testing::FreshMachine machine;
    if (c.first_add_refused) winsim::shell::FailNextAdd();
    Call("addTrayIcon", Icon("ico_connected"));
    winsim::shell::RestartExplorer();
    EXPECT_TRUE(winsim::shell::NotifyIcons().empty());
    // Offered to the delegates, and passed on to the window.
    EXPECT_EQ(engine_.TopLevelMessage(taskbar_created, 0, 0), std::nullopt);
    const auto icons = winsim::shell::NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, reinterpret_cast<std::uintptr_t>(engine_.view()));
    EXPECT_EQ(icons[0].callback_message, kTrayMessage);
    EXPECT_EQ(icons[0].icon, "xel_windows_traymgr_plugin.dll#101");

    EXPECT_EQ(Call("addTrayIcon", Icon("ico_disconnected")), SuccessReply(EncodableValue(true)));
    EXPECT_EQ(winsim::shell::NotifyIcons().at(0).icon, "xel_windows_traymgr_plugin.dll#102");
    EXPECT_EQ(
        winsim::shell::NotifyIconLog(),
        (Strings{std::string("NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#101 ") +
                     (c.first_add_refused ? "failed" : "ok"),
                 "explorer restarted", "NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#101 ok",
                 "NIM_MODIFY id=0 icon=xel_windows_traymgr_plugin.dll#102 ok"}));
    EXPECT_EQ(winsim::shell::LiveIconCount(), 1u);
    Call("delTrayIcon");
  }

  // With no icon wanted, a new taskbar gets none.
  winsim::shell::RestartExplorer();
  EXPECT_EQ(engine_.TopLevelMessage(taskbar_created, 0, 0), std::nullopt);
  EXPECT_TRUE(winsim::shell::NotifyIcons().empty());
}

// The shell sends "TaskbarCreated" also when only its DPI changed: the icon it kept stays shown
// and later changes still modify it.
TEST_F(XelWindowsTraymgrPluginTest, TaskbarCreatedWhileTheShellKeptTheIconLeavesItShown) {
  ASSERT_EQ(Call("addTrayIcon", Icon("ico_connected")), SuccessReply(EncodableValue(true)));
  EXPECT_EQ(engine_.TopLevelMessage(RegisterWindowMessageW(L"TaskbarCreated"), 0, 0), std::nullopt);
  EXPECT_EQ(Call("addTrayIcon", Icon("ico_disconnected")), SuccessReply(EncodableValue(true)));
  EXPECT_EQ(winsim::shell::NotifyIcons().size(), 1u);
  EXPECT_EQ(winsim::shell::NotifyIconLog(),
            (Strings{"NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#101 ok",
                     "NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#101 failed",
                     "NIM_MODIFY id=0 icon=xel_windows_traymgr_plugin.dll#101 ok",
                     "NIM_MODIFY id=0 icon=xel_windows_traymgr_plugin.dll#102 ok"}));
}

// An icon the shell lost without a word (no "TaskbarCreated" reached the window) is added again
// by the next addTrayIcon when the modify fails.
TEST_F(XelWindowsTraymgrPluginTest, IconTheShellLostIsAddedAgainWhenTheModifyFails) {
  ASSERT_EQ(Call("addTrayIcon", Icon("ico_connected")), SuccessReply(EncodableValue(true)));
  winsim::shell::RestartExplorer();
  EXPECT_EQ(Call("addTrayIcon", Icon("ico_disconnected")), SuccessReply(EncodableValue(true)));
  EXPECT_EQ(winsim::shell::NotifyIcons().size(), 1u);
  EXPECT_EQ(winsim::shell::LiveIconCount(), 1u);
  EXPECT_EQ(
      winsim::shell::NotifyIconLog(),
      (Strings{"NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#101 ok", "explorer restarted",
               "NIM_MODIFY id=0 icon=xel_windows_traymgr_plugin.dll#102 failed",
               "NIM_ADD id=0 icon=xel_windows_traymgr_plugin.dll#102 ok"}));
}

TEST_F(XelWindowsTraymgrPluginTest, WebViewFolderIsMadeUnderRoamingAppData) {
  const std::wstring roaming = RoamingAppData();
  ASSERT_EQ(roaming.rfind(L"C:\\Users\\", 0), 0u) << Utf8(roaming);
  const auto reply = Call("getWebViewUserDataDirPath");
  const std::wstring dir = roaming + L"\\XEL\\WebViewUserData";
  EXPECT_TRUE(IsMachineFolder(dir));
  EXPECT_EQ(reply, SuccessReply(EncodableValue(Utf8(dir))));
  EXPECT_EQ(Call("getWebViewUserDataDirPath"), reply);  // both levels exist now
}

// Without a roaming folder the path would be relative to the working folder: an empty String,
// and no folder made.
TEST_F(XelWindowsTraymgrPluginTest, NoRoamingFolderAnswersEmptyAndCreatesNothing) {
  const std::wstring roaming = RoamingAppData();
  if (winsim::testing::MachineFileExists(roaming)) {
    ASSERT_TRUE(RemoveDirectoryW(roaming.c_str()));
  }
  winsim::testing::PlantFile(roaming, "not a folder");
  const std::wstring cwd = winsim::testing::WindowsPathOf(std::filesystem::current_path());
  EXPECT_EQ(Call("getWebViewUserDataDirPath"), SuccessReply(EncodableValue(std::string())));
  EXPECT_FALSE(winsim::testing::MachineFileExists(cwd + L"\\XEL"));
  EXPECT_FALSE(winsim::testing::MachineFileExists(roaming + L"\\XEL"));
}

}  // namespace
