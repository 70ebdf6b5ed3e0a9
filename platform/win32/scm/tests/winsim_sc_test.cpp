/*
 * Runs the winsim tool's sc subcommand as a child process against a test service and checks its
 * printed text and exit status across the service's life: a failed query of an unknown name, then
 * start, a repeated start, list, stop, query and delete. Between sc commands the test opens the
 * service itself and waits for each state, so each command sees a settled service.
 */
#include <cstdio>
#include <string>

#include "scm_test_support.h"

using namespace scm_test;

namespace {

class WinsimSc : public ScmTest {
 protected:
  // Runs the tool through the shell with stderr merged into stdout and returns all the output.
  // status is set to the exit code, or to -1 when popen fails.
  static std::string Sc(const std::string& args, int* status) {
    FILE* p = ::popen(("\"" + std::string(WINSIM_TOOL) + "\" sc " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[256];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    *status = p != nullptr ? WEXITSTATUS(::pclose(p)) : -1;
    return out;
  }
};

TEST_F(WinsimSc, DrivesAServiceThroughItsLife) {
  ASSERT_TRUE(CreateTestService(L"Cli"));
  int status = -1;
  std::string out = Sc("query Missing", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("[SC] OpenService FAILED 1060"), std::string::npos) << out;

  out = Sc("start Cli", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("SERVICE_NAME: Cli"), std::string::npos) << out;
  EXPECT_NE(out.find(R"(C:\Program Files\Scm Test\scm_test_service.exe)"), std::string::npos)
      << out;
  out = Sc("start Cli", &status);
  EXPECT_NE(out.find("[SC] StartService FAILED 1056"), std::string::npos) << out;

  ScHandle manager = Manager();
  ScHandle cli(OpenServiceW(manager.get(), L"Cli", SERVICE_QUERY_STATUS));
  // The list is checked only once the service is seen running through the test's own handle.
  ASSERT_TRUE(ReachesState(cli.get(), SERVICE_RUNNING));
  out = Sc("list", &status);
  EXPECT_NE(out.find("RUNNING"), std::string::npos) << out;

  out = Sc("stop Cli", &status);
  EXPECT_EQ(status, 0) << out;
  ASSERT_TRUE(ReachesState(cli.get(), SERVICE_STOPPED));
  out = Sc("query Cli", &status);
  EXPECT_NE(out.find("STATE              : 1  STOPPED"), std::string::npos) << out;
  out = Sc("delete Cli", &status);
  EXPECT_NE(out.find("[SC] DeleteService SUCCESS"), std::string::npos) << out;
  // The test's own handle is closed before the lookup, and only after that is the deleted service
  // expected to be gone.
  cli.reset();
  EXPECT_FALSE(winsim::scm::FindService(L"Cli"));
}

}  // namespace
