/*
 * Runs SCM_TEST_CLIENT as separate processes to check that the shared service database keeps
 * concurrent changes. Run starts a client through popen with the quoted program path followed by
 * the arguments. Finish reads all of its output and stores pclose's status. Both clients are
 * started before either is finished, so their work overlaps.
 */
#include <cstdio>
#include <set>
#include <string>

#include "scm_test_support.h"

using namespace scm_test;

namespace {

class Concurrency : public ScmTest {
 protected:
  static FILE* Run(const std::string& args) {
    return ::popen(("\"" + std::string(SCM_TEST_CLIENT) + "\" " + args).c_str(), "r");
  }
  static std::string Finish(FILE* p, int* status) {
    std::string out;
    char buf[64];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    *status = ::pclose(p);
    return out;
  }
};

TEST_F(Concurrency, TwoProcessesCreatingServicesLoseNothing) {
  const std::string binary = "C:/Windows/true.exe";
  FILE* a = Run("create A 40 " + binary);
  FILE* b = Run("create B 40 " + binary);
  ASSERT_TRUE(a && b);
  int status_a = -1, status_b = -1;
  Finish(a, &status_a);
  Finish(b, &status_b);
  EXPECT_EQ(status_a, 0);
  EXPECT_EQ(status_b, 0);
  // 80 is 40 services from each client; a lost update would leave fewer.
  EXPECT_EQ(winsim::scm::ListServices().size(), 80u);
  // Their handles were closed by processes that are gone: nothing holds the services open.
  ScHandle manager = Manager();
  // Handles counted for the exited clients are dropped when the database is opened, so closing
  // this process's handle is enough to complete the delete.
  ScHandle a0(OpenServiceW(manager.get(), L"A0", DELETE));
  ASSERT_TRUE(a0);
  ASSERT_TRUE(DeleteService(a0.get()));
  a0.reset();
  EXPECT_FALSE(winsim::scm::FindService(L"A0"));
}

TEST_F(Concurrency, OnlyOneOfTwoRacingStartsWins) {
  ScHandle service = CreateTestService(L"Raced");
  ASSERT_TRUE(service);
  FILE* a = Run("start Raced");
  FILE* b = Run("start Raced");
  ASSERT_TRUE(a && b);
  int status = 0;
  const std::string first = Finish(a, &status);
  const std::string second = Finish(b, &status);
  const std::multiset<std::string> results{first, second};
  // Exactly one start succeeds and prints 0. The other finds the first one's saved START_PENDING
  // and prints its error code.
  EXPECT_EQ(results, (std::multiset<std::string>{"0\n", "1056\n"}));
  EXPECT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
}

TEST_F(Concurrency, HandlesOfADeadProcessDoNotKeepADeletedServiceAlive) {
  ScHandle service = CreateTestService(L"Orphaned");
  ASSERT_TRUE(service);
  // The client opens and starts it, then exits without closing anything of ours.
  int status = 0;
  Finish(Run("start Orphaned"), &status);
  ASSERT_TRUE(ReachesState(service.get(), SERVICE_RUNNING));
  ASSERT_TRUE(DeleteService(service.get()));
  // After the service process is killed and our handle is closed, the deletion completes even
  // though the dead client's handle was never closed.
  winsim::scm::KillServiceProcesses();
  service.reset();
  EXPECT_FALSE(winsim::scm::FindService(L"Orphaned"));
}

}  // namespace
