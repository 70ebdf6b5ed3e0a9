#include <unistd.h>

#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/kernel_objects.h"

TEST(LastError, EachThreadKeepsItsOwn) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD seen_by_other = 0xDEAD;
  DWORD other_after_set = 0;
  std::thread other([&] {
    seen_by_other = GetLastError();  // a new thread starts clean
    SetLastError(ERROR_MOD_NOT_FOUND);
    other_after_set = GetLastError();
  });
  other.join();
  EXPECT_EQ(seen_by_other, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(other_after_set, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ThreadAndProcess, IdsIdentifyTheCaller) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
  const DWORD mine = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), mine);
  DWORD other_id = mine;
  DWORD other_pid = 0;
  std::thread([&] {
    other_id = GetCurrentThreadId();
    other_pid = GetCurrentProcessId();
  }).join();
  EXPECT_NE(other_id, mine);
  EXPECT_EQ(other_pid, GetCurrentProcessId());
}

TEST(ThreadAndProcess, TickCountNeverGoesBackAndSleepPasses) {
  const ULONGLONG before = GetTickCount64();
  Sleep(20);
  Sleep(0);
  EXPECT_GE(GetTickCount64(), before + 20);
}

TEST(ThreadAndProcessDeathTest, ExitProcessEndsWithTheGivenCode) {
  EXPECT_EXIT(ExitProcess(1063), ::testing::ExitedWithCode(1063 & 0xFF), "");
}

TEST(CloseHandle, BadHandlesFailWithInvalidHandle) {
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(closed, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  const HANDLE bad[] = {nullptr, closed, reinterpret_cast<HANDLE>(std::uintptr_t{0x7777777})};
  for (HANDLE handle : bad) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(handle)) << handle;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << handle;
  }
}

TEST(CloseHandle, HandlesAreCountedAndNeverReused) {
  const std::size_t open_before = winsim::OpenKernelHandleCount();
  HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(winsim::OpenKernelHandleCount(), open_before + 1);
  ASSERT_TRUE(CloseHandle(first));
  HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 4, 0u);
  ASSERT_TRUE(CloseHandle(second));
  EXPECT_EQ(winsim::OpenKernelHandleCount(), open_before);
}

namespace {
class Token : public winsim::KernelObject {};
}  // namespace

TEST(KernelObjects, OtherAreasRegisterTheirOwnObjects) {
  auto token = std::make_shared<Token>();
  HANDLE handle = winsim::RegisterKernelObject(token);
  EXPECT_EQ(winsim::LookupKernelObject(handle), token);
  EXPECT_EQ(winsim::LookupKernelObjectAs<winsim::EventObject>(handle), nullptr);
  // Not waitable, and not an event.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_EQ(winsim::LookupKernelObject(handle), nullptr);
  EXPECT_EQ(token.use_count(), 1);
}
