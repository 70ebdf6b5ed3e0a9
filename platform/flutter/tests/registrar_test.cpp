// Registrars and their manager, views, top-level window delegates, view controllers, and the
// hand-over of events from other threads through the view window.
#include <flutter/dart_project.h>
#include <flutter/event_channel.h>
#include <flutter/event_stream_handler_functions.h>
#include <flutter/flutter_view_controller.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_fixture.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {
namespace fs = std::filesystem;
using flutter::EncodableValue;
using flutter_test::DartInbound;

// The application's project folder: assets and ICU data, as a built Flutter app has them.
// A project's data folder on the machine, by its Windows path.
std::wstring MakeProject() {
  winsim::testing::MakeMachineFolder(L"C:\\App\\data\\flutter_assets");
  winsim::testing::PlantFile(L"C:\\App\\data\\icudtl.dat", "icu");
  return L"C:\\App\\data";
}

class Counted : public flutter::Plugin {
 public:
  explicit Counted(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
  ~Counted() override { --*alive_; }

 private:
  std::atomic<int>* alive_;
};

class RegistrarTest : public flutter_test::EngineTest {
 protected:
  winsim::testing::FreshMachine machine_;
};

TEST_F(RegistrarTest, ManagerKeepsOneWrapperAndDestroysItsPluginsWithTheEngine) {
  auto* manager = flutter::PluginRegistrarManager::GetInstance();
  auto* first = manager->GetRegistrar<flutter::PluginRegistrarWindows>(registrar_);
  auto* again = manager->GetRegistrar<flutter::PluginRegistrarWindows>(
      FlutterDesktopEngineGetPluginRegistrar(engine_, "AnotherPlugin"));
  EXPECT_EQ(first, again);               // one registrar per engine, whatever the plugin's name
  EXPECT_EQ(first->GetView(), nullptr);  // a headless engine has no view
  std::atomic<int> alive = 0;
  first->AddPlugin(std::make_unique<Counted>(&alive));
  first->AddPlugin(std::make_unique<Counted>(&alive));
  EXPECT_EQ(alive, 2);
  FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
  EXPECT_EQ(alive, 0);
}

TEST_F(RegistrarTest, ViewControllerNeedsTheProjectFilesAndKeepsTheEntryPointArguments) {
  testing::internal::CaptureStderr();
  {
    flutter::DartProject missing(L"C:\\nowhere");
    flutter::FlutterViewController controller(100, 100, missing);
    EXPECT_EQ(controller.engine(), nullptr);
    EXPECT_EQ(controller.view(), nullptr);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to create view controller"),
            std::string::npos);

  flutter::DartProject project(MakeProject());
  project.set_dart_entrypoint_arguments({"xel_tray_menu_window", "77777", "{}"});
  const size_t engines_before = winsim::flutter::LiveEngines().size();
  flutter::FlutterViewController controller(254, 388, project);
  ASSERT_NE(controller.engine(), nullptr);
  ASSERT_NE(controller.view(), nullptr);
  HWND view = controller.view()->GetNativeWindow();
  EXPECT_TRUE(IsWindow(view));
  const auto engines = winsim::flutter::LiveEngines();
  ASSERT_EQ(engines.size(), engines_before + 1);
  FlutterDesktopEngineRef created = nullptr;
  for (auto engine : engines)
    if (engine != engine_) created = engine;
  EXPECT_EQ(winsim::flutter::EngineEntrypoint(created), "main");
  EXPECT_EQ(winsim::flutter::EngineEntrypointArguments(created),
            (std::vector<std::string>{"xel_tray_menu_window", "77777", "{}"}));
  EXPECT_NE(winsim::flutter::EngineAssetsPath(created).find(L"flutter_assets"), std::wstring::npos);
}

TEST_F(RegistrarTest, TopLevelDelegatesAreAskedInOrderUntilOneAnswers) {
  flutter::DartProject project(MakeProject());
  FlutterDesktopEngineProperties properties{};
  const std::wstring assets = L"c:/app/DATA/flutter_assets";
  const std::wstring icu = L"C:\\App\\data\\icudtl.dat";
  properties.assets_path = assets.c_str();
  properties.icu_data_path = icu.c_str();
  FlutterDesktopViewControllerRef controller =
      FlutterDesktopViewControllerCreate(10, 10, FlutterDesktopEngineCreate(&properties));
  ASSERT_NE(controller, nullptr);
  FlutterDesktopPluginRegistrarRef core = FlutterDesktopEngineGetPluginRegistrar(
      FlutterDesktopViewControllerGetEngine(controller), "P");
  {
    flutter::PluginRegistrarWindows registrar(core);
    ASSERT_NE(registrar.GetView(), nullptr);
    EXPECT_EQ(registrar.GetView()->GetNativeWindow(),
              FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(controller)));
    std::vector<int> asked;
    const int first = registrar.RegisterTopLevelWindowProcDelegate(
        [&](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> {
          asked.push_back(1);
          return std::nullopt;
        });
    const int second = registrar.RegisterTopLevelWindowProcDelegate(
        [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
          asked.push_back(2);
          if (message == WM_USER + 100) return 42;
          return std::nullopt;
        });
    EXPECT_NE(first, second);
    LRESULT result = 0;
    EXPECT_TRUE(FlutterDesktopViewControllerHandleTopLevelWindowProc(controller, nullptr,
                                                                     WM_USER + 100, 0, 0, &result));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(controller, nullptr,
                                                                      WM_DESTROY, 0, 0, &result));
    registrar.UnregisterTopLevelWindowProcDelegate(second);
    asked.clear();
    EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(
        controller, nullptr, WM_USER + 100, 0, 0, &result));
    EXPECT_EQ(asked, (std::vector<int>{1}));
  }
  // The wrapper took its hook away with it.
  LRESULT result = 0;
  EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(controller, nullptr,
                                                                    WM_USER + 100, 0, 0, &result));
  FlutterDesktopViewControllerDestroy(controller);
}

// The pattern plugins use for events from their own threads: post a heap string to the view
// window, whose subclassed procedure hands it to the event sink on the platform thread.
constexpr UINT kEventMessage = WM_USER + 200;
WNDPROC g_previous = nullptr;
std::unique_ptr<flutter::EventSink<EncodableValue>> g_sink;
DWORD g_delivery_thread = 0;

LRESULT CALLBACK SubclassedView(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kEventMessage) return CallWindowProcW(g_previous, hwnd, message, wparam, lparam);
  std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wparam));
  g_delivery_thread = GetCurrentThreadId();
  if (g_sink && text) g_sink->Success(EncodableValue(*text));
  return 0;
}

TEST_F(RegistrarTest, EventsPostedFromOtherThreadsReachDartThroughTheViewWindow) {
  flutter::DartProject project(MakeProject());
  auto controller = std::make_unique<flutter::FlutterViewController>(10, 10, project);
  ASSERT_NE(controller->view(), nullptr);
  FlutterDesktopEngineRef engine = winsim::flutter::LiveEngines().back();
  for (auto candidate : winsim::flutter::LiveEngines())
    if (candidate != engine_) engine = candidate;
  auto* registrar =
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          controller->engine()->GetRegistrarForPlugin("EventPlugin"));
  HWND view = registrar->GetView()->GetNativeWindow();
  g_previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassedView)));
  flutter::EventChannel<EncodableValue> channel(registrar->messenger(), "vpn_event",
                                                &flutter::StandardMethodCodec::GetInstance());
  channel.SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<EncodableValue>>(
      [](const EncodableValue*, std::unique_ptr<flutter::EventSink<EncodableValue>>&& sink) {
        g_sink = std::move(sink);
        return std::unique_ptr<flutter::StreamHandlerError<EncodableValue>>();
      },
      [](const EncodableValue*) {
        g_sink.reset();
        return std::unique_ptr<flutter::StreamHandlerError<EncodableValue>>();
      }));

  std::swap(engine_, engine);  // let the fixture's Dart side talk to the view's engine
  EXPECT_EQ(Call("vpn_event", "listen"), (flutter_test::Bytes{0x00, 0x00}));
  std::thread bridge([view] {
    for (int i = 0; i < 3; ++i) {
      auto* text = new std::string("event " + std::to_string(i));
      if (!PostMessageW(view, kEventMessage, reinterpret_cast<WPARAM>(text), 0)) delete text;
    }
  });
  bridge.join();
  for (int i = 0; i < 3; ++i) {
    std::optional<DartInbound> event = Next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->data, flutter_test::Success(EncodableValue("event " + std::to_string(i))));
    winsim::flutter::DartRespond(engine_, event->id, {});
  }
  EXPECT_EQ(g_delivery_thread, GetCurrentThreadId());
  std::swap(engine_, engine);

  // Once the view is gone, a late event cannot be posted; the poster keeps its string.
  controller.reset();
  auto* late = new std::string("late");
  EXPECT_FALSE(PostMessageW(view, kEventMessage, reinterpret_cast<WPARAM>(late), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  delete late;
  g_sink.reset();
}

}  // namespace
