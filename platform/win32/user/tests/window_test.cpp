// Window classes, creation and destruction, parent links, window longs and subclassing.
#include <gtest/gtest.h>

#include <thread>

#include "test_window.h"
#include "win/user.h"

namespace {
using winsim::user::testing::Log;
using winsim::user::testing::RecordingClass;

// Keeps, in arrival order, only the messages the recording procedure logged for this one window,
// so messages sent to other windows do not disturb the expected sequences.
std::vector<UINT> MessagesOf(HWND hwnd) {
  std::vector<UINT> messages;
  for (const auto& r : Log())
    if (r.hwnd == hwnd) messages.push_back(r.message);
  return messages;
}

TEST(WindowClass, RegisterTwiceAndUnregisterFollowWindowsRules) {
  RecordingClass cls(L"ClassRules");
  ASSERT_NE(cls.atom(), 0);
  WNDCLASSW again{};
  again.lpfnWndProc = DefWindowProcW;
  again.lpszClassName = L"CLASSRULES";  // class names ignore letter case
  // A second registration whose name differs only in letter case maps to the same upper-cased key,
  // so it fails and the first class stays as it was.
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  HWND hwnd = cls.Create();
  ASSERT_NE(hwnd, nullptr);
  // While a window of the class is alive the class stays registered; it can be removed only once
  // that window is gone.
  EXPECT_FALSE(UnregisterClassW(cls.name(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(UnregisterClassW(cls.name(), nullptr));
  // The class is already removed, so a second unregistration finds nothing; the RecordingClass
  // destructor's own call then fails the same way.
  EXPECT_FALSE(UnregisterClassW(cls.name(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST(WindowCreation, FailsForUnknownClassBadParentAndChildWithoutParent) {
  RecordingClass cls(L"CreationFailures");
  EXPECT_EQ(
      CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // Handles are handed out from 0x10000 upward in steps of 2, so 0x7777 never names a window and
  // is rejected as a parent.
  EXPECT_EQ(cls.Create(reinterpret_cast<HWND>(0x7777)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // WS_CHILD with a null parent fails; HWND_MESSAGE would count as a parent for this check.
  EXPECT_EQ(cls.Create(nullptr, WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST(WindowCreation, SendsNcCreateThenCreateWithTheCreationParameter) {
  RecordingClass cls(L"CreationMessages");
  int param = 0;
  HWND hwnd = cls.Create(nullptr, 0, &param);
  ASSERT_NE(hwnd, nullptr);
  // Creation sends exactly these two messages, and the log was cleared by the class's constructor,
  // so they sit at indexes 0 and 1.
  ASSERT_EQ(MessagesOf(hwnd), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(Log()[0].lparam);
  // Both messages carry the address of the same CREATESTRUCTW.
  EXPECT_EQ(create, reinterpret_cast<const CREATESTRUCTW*>(Log()[1].lparam));
  EXPECT_TRUE(IsWindow(hwnd));
  DestroyWindow(hwnd);
}

LRESULT CALLBACK RefusingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) return FALSE;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Uses a plain class of its own; the successful unregistration at the end shows the refused
// window's record was removed, since a class that still has windows cannot be unregistered.
TEST(WindowCreation, NcCreateAnsweringFalseFailsTheCreation) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RefusingProc;
  wc.lpszClassName = L"Refusing";
  ASSERT_NE(RegisterClassW(&wc), 0);
  EXPECT_EQ(CreateWindowExW(0, L"Refusing", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_TRUE(UnregisterClassW(L"Refusing", nullptr));  // no window was left behind
}

TEST(WindowDestruction, DestroysChildrenAndInvalidatesHandles) {
  RecordingClass cls(L"Destruction");
  HWND parent = cls.Create();
  HWND child = cls.Create(parent, WS_CHILD);
  ASSERT_NE(child, nullptr);
  // Clearing after creation leaves only what destruction sends.
  Log().clear();
  ASSERT_TRUE(DestroyWindow(parent));
  EXPECT_EQ(MessagesOf(parent), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(MessagesOf(child), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  // The full order is parent WM_DESTROY, child WM_DESTROY, child WM_NCDESTROY, parent
  // WM_NCDESTROY.
  EXPECT_EQ(Log().front().hwnd, parent);  // the parent hears WM_DESTROY first
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A new window never gets a handle that was handed out before.
  HWND next = cls.Create();
  EXPECT_NE(next, parent);
  EXPECT_NE(next, child);
  DestroyWindow(next);
}

TEST(WindowDestruction, OnlyTheCreatingThreadMayDestroy) {
  RecordingClass cls(L"DestroyThread");
  HWND hwnd = cls.Create();
  // Starts as TRUE so that FALSE can come only from the call; both results are read after join.
  BOOL destroyed = TRUE;
  DWORD error = 0;
  std::thread([&] {
    destroyed = DestroyWindow(hwnd);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The creating thread can still destroy the window afterwards, so the refusal left it intact.
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(WindowTree, ParentsAncestorsAndReparenting) {
  RecordingClass cls(L"Tree");
  HWND top = cls.Create();
  HWND view = cls.Create(HWND_MESSAGE, WS_CHILD);  // created off-screen, adopted later
  ASSERT_NE(view, nullptr);
  // A message-only parent is not reported as a parent, and the window is its own root.
  EXPECT_EQ(GetParent(view), nullptr);
  EXPECT_EQ(GetAncestor(view, GA_ROOT), view);
  // The previous parent was HWND_MESSAGE, which SetParent reports as null.
  EXPECT_EQ(SetParent(view, top), nullptr);
  EXPECT_EQ(GetParent(view), top);
  EXPECT_EQ(GetAncestor(view, GA_PARENT), top);
  EXPECT_EQ(GetAncestor(view, GA_ROOT), top);
  HWND grandchild = cls.Create(view, WS_CHILD);
  EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
  // No cycles: a window cannot move below its own descendant.
  EXPECT_EQ(SetParent(top, grandchild), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetParent(top), nullptr);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(view, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  // Destroying top takes view and grandchild with it.
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(grandchild));
}

// The procedure it replaced is kept in GWLP_USERDATA; WM_USER + 1 is answered here and every other
// message is forwarded with its result returned.
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER + 1) return 11;
  auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return CallWindowProcW(previous, hwnd, message, wparam, lparam);
}

TEST(WindowLongs, SubclassingChainsToThePreviousProcedure) {
  RecordingClass cls(L"Subclass");
  HWND hwnd = cls.Create();
  const LONG_PTR original = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
  EXPECT_EQ(original, reinterpret_cast<LONG_PTR>(&winsim::user::testing::RecordingProc));
  // Stored before the swap so SubclassProc can find the previous procedure from the first message
  // on.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, original);
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)),
            original);

  // Both are queued for hwnd and come back in posting order.
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 7, 0, 0));
  MSG msg{};
  ASSERT_TRUE(GetMessageW(&msg, hwnd, 0, 0));
  EXPECT_EQ(DispatchMessageW(&msg), 11);  // handled by the subclass alone
  ASSERT_TRUE(GetMessageW(&msg, hwnd, 0, 0));
  // Cleared so the single entry left proves RecordingProc received the forwarded message.
  Log().clear();
  EXPECT_EQ(DispatchMessageW(&msg), 77);  // passed on, with the result handed back
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].message, static_cast<UINT>(WM_USER + 7));

  // Swapping back returns the subclass, showing the slot held it until now.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, original),
            reinterpret_cast<LONG_PTR>(SubclassProc));
  DestroyWindow(hwnd);
}

TEST(WindowLongs, ErrorsForBadHandleAndIndex) {
  RecordingClass cls(L"LongErrors");
  HWND hwnd = cls.Create();
  SetLastError(0);
  // User data starts at 0, so this 0 is a stored value and the last error stays at the 0 set just
  // before.
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), 0u);  // a stored 0 is no failure
  // 12345 matches no index the window record has.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 12345, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  DestroyWindow(hwnd);
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A null procedure yields 0 without calling anything, even for a destroyed window.
  EXPECT_EQ(CallWindowProcW(nullptr, hwnd, WM_USER, 0, 0), 0);
}

}  // namespace
