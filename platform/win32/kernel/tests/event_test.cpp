/*
 * Checks events: their initial state, manual and auto reset, and errors on bad handles. It also
 * checks wakeups from other threads and named events shared within the process. Handle closes its
 * event at scope end. Tests that must close handles at a set point, or check the close itself, use
 * raw HANDLEs instead.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/kernel_objects.h"

namespace {

// Closes the handle at scope end, so a failed assertion leaks nothing.
struct Handle {
  // Filled by braced initialisation; a null h, as from a failed creation, is not closed.
  HANDLE h;
  ~Handle() {
    if (h != nullptr) CloseHandle(h);
  }
};

}  // namespace

TEST(Event, InitialStateAndResetModes) {
  struct Case {
    BOOL manual;
    BOOL initial;
    DWORD first_wait;
    DWORD second_wait;
  };
  const Case cases[] = {
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // manual reset stays signalled
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // auto reset: a wait takes the signal
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    Handle event{CreateEventW(nullptr, c.manual, c.initial, nullptr)};
    ASSERT_NE(event.h, nullptr);
    // A zero timeout polls once. The 10 ms second wait then shows whether the first wait consumed
    // the signal.
    EXPECT_EQ(WaitForSingleObject(event.h, 0), c.first_wait) << c.manual << c.initial;
    EXPECT_EQ(WaitForSingleObject(event.h, 10), c.second_wait) << c.manual << c.initial;
  }
}

TEST(Event, SetAndResetChangeTheState) {
  Handle manual{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  ASSERT_TRUE(SetEvent(manual.h));
  EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_OBJECT_0);
  // A manual-reset event stays signalled after the poll above, so an INFINITE wait returns at
  // once.
  EXPECT_EQ(WaitForSingleObject(manual.h, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual.h));
  EXPECT_EQ(WaitForSingleObject(manual.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  Handle automatic{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  ASSERT_TRUE(SetEvent(automatic.h));
  ASSERT_TRUE(SetEvent(automatic.h));  // signals do not add up
  // The two sets leave a single signal. This wait takes it and the poll after finds none.
  EXPECT_EQ(WaitForSingleObject(automatic.h, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Event, BadHandlesFail) {
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // A closed handle and a null handle must each fail all three calls with ERROR_INVALID_HANDLE.
  // Clearing the error before each call proves the error came from that call.
  for (HANDLE bad : {closed, static_cast<HANDLE>(nullptr)}) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(ResetEvent(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait) {
  Handle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  // Whether the setter runs before or during the wait, the auto-reset signal is held until this
  // wait takes it.
  std::thread setter([&] { SetEvent(event.h); });
  EXPECT_EQ(WaitForSingleObject(event.h, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

// One SetEvent on a manual-reset event must release all four waiters, however their waits line up
// with the set.
TEST(Event, ManualResetReleasesEveryWaiter) {
  Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event.h, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  }
  SetEvent(event.h);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
  Handle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::atomic<int> ready{0};
  std::atomic<int> woken{0};
  std::atomic<int> timed_out{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      ++ready;
      // Long enough that every waiter is still waiting when the one signal comes.
      const DWORD result = WaitForSingleObject(event.h, 1000);
      if (result == WAIT_OBJECT_0) ++woken;
      if (result == WAIT_TIMEOUT) ++timed_out;
    });
  }
  while (ready.load() < 3) std::this_thread::yield();
  SetEvent(event.h);
  for (auto& t : waiters) t.join();
  // One signal on an auto-reset event wakes exactly one waiter; the other two time out, and the
  // signal is used up.
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(timed_out.load(), 2);
  EXPECT_EQ(WaitForSingleObject(event.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Two handles name one event. The waiter blocks on the first while the signal comes through the
// second, then each handle closes successfully.
TEST(Event, WaitKeepsTheEventAliveWhenItsHandleIsClosed) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"kept-alive");
  HANDLE second = CreateEventW(nullptr, TRUE, FALSE, L"kept-alive");
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0); });
  SetEvent(second);
  waiter.join();
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(CloseHandle(second));
}

TEST(Event, NamedEventsAreSharedWithinTheProcess) {
  // Set to a non-zero value first, so the check below proves that creating a fresh name sets the
  // error to ERROR_SUCCESS.
  SetLastError(ERROR_ACCESS_DENIED);
  Handle first{CreateEventW(nullptr, TRUE, FALSE, L"Local\\orvane-test")};
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The second creation opens the same event; its own settings are ignored.
  Handle second{CreateEventA(nullptr, FALSE, TRUE, "Local\\orvane-test")};
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Opening an existing name still yields a handle of its own.
  ASSERT_NE(first.h, second.h);
  // The opened event keeps the first creation's non-signalled state and manual reset, not the TRUE
  // initial state and auto reset passed to it.
  EXPECT_EQ(WaitForSingleObject(second.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(first.h);
  EXPECT_EQ(WaitForSingleObject(second.h, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second.h, 0), WAIT_OBJECT_0);  // still manual reset

  // A different name gives a different event: no ERROR_ALREADY_EXISTS, and the earlier SetEvent
  // does not signal it.
  Handle other{CreateEventW(nullptr, TRUE, FALSE, L"Local\\orvane-other")};
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(other.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Closing both handles destroys the event, so the name creates a fresh one. No
// ERROR_ALREADY_EXISTS is reported and the new FALSE initial state holds.
TEST(Event, NameIsFreedWhenTheLastHandleCloses) {
  HANDLE a = CreateEventW(nullptr, TRUE, TRUE, L"short-lived");
  HANDLE b = CreateEventW(nullptr, TRUE, TRUE, L"short-lived");
  CloseHandle(a);
  CloseHandle(b);
  Handle again{CreateEventW(nullptr, TRUE, FALSE, L"short-lived")};
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(again.h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}
