// Posted messages: per-thread queues, cross-thread delivery, destroyed windows, WM_QUIT.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_window.h"
#include "win/user.h"

namespace {
using winsim::user::testing::Log;
using winsim::user::testing::RecordingClass;

// Runs a message loop on a thread of its own until WM_QUIT; owns one window of the class.
class LoopThread {
 public:
  explicit LoopThread(const RecordingClass& cls) {
    std::atomic<bool> ready = false;
    thread_ = std::thread([&] {
      hwnd_ = cls.Create();
      thread_id_ = GetCurrentThreadId();
      ready = true;
      MSG msg{};
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      exit_code_ = static_cast<int>(msg.wParam);
    });
    while (!ready) std::this_thread::yield();
  }
  int Join() {
    thread_.join();
    return exit_code_;
  }
  HWND hwnd() const { return hwnd_; }
  DWORD thread_id() const { return thread_id_; }

 private:
  std::thread thread_;
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
  int exit_code_ = -1;
};

TEST(PostedMessages, PostFromAnotherThreadRunsOnTheOwningThreadInOrder) {
  RecordingClass cls(L"CrossThread");
  LoopThread loop(cls);
  Log().clear();
  for (WPARAM i = 0; i < 50; ++i) ASSERT_TRUE(PostMessageW(loop.hwnd(), WM_USER + 200, i, 0));
  ASSERT_TRUE(PostThreadMessageW(loop.thread_id(), WM_QUIT, 3, 0));
  EXPECT_EQ(loop.Join(), 3);
  ASSERT_EQ(Log().size(), 50u);
  for (WPARAM i = 0; i < 50; ++i) {
    EXPECT_EQ(Log()[i].wparam, i);
    EXPECT_EQ(Log()[i].thread, loop.thread_id());
  }
  // The loop's thread has ended, and its window went with it.
  EXPECT_FALSE(IsWindow(loop.hwnd()));
  EXPECT_FALSE(PostMessageW(loop.hwnd(), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostThreadMessageW(loop.thread_id(), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(PostedMessages, DestroyedWindowDropsQueuedMessagesAndRefusesNewOnes) {
  RecordingClass cls(L"Destroyed");
  HWND doomed = cls.Create();
  HWND other = cls.Create();
  ASSERT_TRUE(PostMessageW(doomed, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessageW(other, WM_USER, 2, 0));
  DestroyWindow(doomed);
  EXPECT_FALSE(PostMessageW(doomed, WM_USER, 3, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, other);
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(other);
}

TEST(PostedMessages, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 5, 9, 0));  // a thread message
  PostQuitMessage(4);
  MSG msg{};
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(DispatchMessageW(&msg), 0);  // thread messages have no procedure
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // retrieved once only
}

TEST(PostedMessages, PeekHonoursFiltersAndNoRemove) {
  RecordingClass cls(L"Filters");
  HWND a = cls.Create();
  HWND b = cls.Create();
  PostMessageW(a, WM_USER + 1, 0, 0);
  PostMessageW(b, WM_USER + 2, 0, 0);
  PostMessageW(nullptr, WM_USER + 3, 0, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  const HWND thread_only = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  ASSERT_TRUE(PeekMessageW(&msg, thread_only, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, reinterpret_cast<HWND>(0x9999), 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x9999), 0, 0), -1);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(PostedMessages, FullQueueRefusesWithQuotaError) {
  RecordingClass cls(L"Quota");
  HWND hwnd = cls.Create();
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0)) << i;
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  DestroyWindow(hwnd);  // drops the queued messages
  MSG msg{};
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(PostedMessages, DispatchRefusesAnotherThreadsWindow) {
  RecordingClass cls(L"ForeignDispatch");
  LoopThread loop(cls);
  Log().clear();
  MSG forged{};
  forged.hwnd = loop.hwnd();
  forged.message = WM_USER;
  EXPECT_EQ(DispatchMessageW(&forged), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  PostThreadMessageW(loop.thread_id(), WM_QUIT, 0, 0);
  loop.Join();
  EXPECT_TRUE(Log().empty());
}

}  // namespace
