#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sentry_testing/records.h"
#include "win/windows.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

extern char** environ;

namespace fs = std::filesystem;
using winsim::testing::HostPathOf;
using winsim::testing::MachineFileExists;

// The crash client's records in the database folder, read on the host side.
std::vector<nlohmann::json> RecordsOfKind(const std::wstring& database, const char* kind) {
  return sentry_testing::RecordsOfKind(HostPathOf(database), kind);
}

namespace {

struct ProbeRun {
  int exit_code = -1;
  std::string out;
};

// The probe installed like the service: its own folder with config\config.json beside it.
class CrashReport : public winsim::testing::MachineTest {
 protected:
  static constexpr wchar_t kInstall[] = L"C:\\Program Files\\ORVANE";
  static constexpr wchar_t kWork[] = L"C:\\work";

  void SetUp() override {
    const char* bin = std::getenv("ORVANE_BIN_DIR");
    bin_ = bin != nullptr ? fs::path(bin) : fs::canonical("/proc/self/exe").parent_path();
    winsim::testing::MakeMachineFolder(std::wstring(kInstall) + L"\\config");
    winsim::testing::MakeMachineFolder(kWork);
    // A program is copied as a host file, so that it stays runnable.
    fs::copy_file(bin_ / "crash_report_probe", HostPathOf(kInstall) / "crash_report_probe");
  }

  static std::wstring Database() { return L"C:\\ProgramData\\ORVANE\\.sentry-native"; }
  static std::wstring DataFolder() { return L"C:\\ProgramData\\ORVANE"; }
  static std::wstring ConfigFile() { return std::wstring(kInstall) + L"\\config\\config.json"; }

  static void WriteConfig(const std::string& text) { winsim::testing::PlantFile(ConfigFile(), text); }

  static std::string Log() {
    return winsim::testing::ReadMachineFile(std::wstring(kInstall) + L"\\probe.log");
  }

  static bool IsEmptyFolder(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool empty = true;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") empty = false;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return empty;
  }

  static bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // Runs the installed probe from an unrelated working folder and collects its output.
  ProbeRun Run(const std::vector<std::string>& steps) const {
    const std::string exe = (HostPathOf(kInstall) / "crash_report_probe").string();
    const std::string work = HostPathOf(kWork).string();
    std::vector<std::string> args{exe};
    args.insert(args.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text{"LD_LIBRARY_PATH=" + bin_.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).starts_with("LD_LIBRARY_PATH=")) continue;
      env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      if (::chdir(work.c_str()) != 0) ::_exit(126);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    ProbeRun run;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // Modes are set and read on the host file behind the machine's: the folder checks are about
  // exactly these.
  static unsigned Mode(const std::wstring& path) {
    struct stat st {};
    return ::stat(HostPathOf(path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
  }
  static void SetMode(const std::wstring& path, unsigned mode) {
    fs::permissions(HostPathOf(path), static_cast<fs::perms>(mode), fs::perm_options::replace);
  }

  fs::path bin_;
};

TEST_F(CrashReport, StartAndStopBreadcrumbsAreRecordedWithCategoryAndLevel) {
  WriteConfig(R"({"env": "dev", "v": "1.2.3"})");
  const ProbeRun run =
      Run({"start", "crumb", "service start",         "info", "crumb", "start vpn called",
           "info",  "crumb", "start vpn over res 85", "info", "crumb", "GRPC port is not available",
           "error", "crumb", "service stop trigger",  "info", "crumb", "service stop",
           "info",  "stop"});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "start 0\nstop 0\n");

  const auto crumbs = RecordsOfKind(Database(), "breadcrumb");
  const std::pair<const char*, const char*> expected[] = {
      {"service start", "info"},         {"start vpn called", "info"},
      {"start vpn over res 85", "info"}, {"GRPC port is not available", "error"},
      {"service stop trigger", "info"},  {"service stop", "info"},
  };
  ASSERT_EQ(crumbs.size(), std::size(expected));
  for (std::size_t i = 0; i < crumbs.size(); ++i) {
    const auto& crumb = crumbs[i]["value"];
    EXPECT_EQ(crumb["message"], expected[i].first);
    EXPECT_EQ(crumb["level"], expected[i].second) << expected[i].first;
    EXPECT_EQ(crumb["category"], "debug");
    EXPECT_EQ(crumb["type"], "default");
  }
  EXPECT_EQ(RecordsOfKind(Database(), "close").size(), 1u);

  const std::string log = Log();
  for (const char* line : {"sentry config release: OrvaneService@1.2.3", "sentry config debug: 1",
                           "sentry config env: dev", "sentry config over", "sentry close"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(CrashReport, UserIdIsSetAndCleared) {
  WriteConfig(R"({"env": "dev", "v": "1.0"})");
  ASSERT_EQ(Run({"start", "user", "u-1", "user", "", "user", "u-2", "stop"}).out,
            "start 0\nstop 0\n");
  const auto users = RecordsOfKind(Database(), "user");
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0]["value"], (nlohmann::json{{"id", "u-1"}}));
  EXPECT_TRUE(users[1]["value"].is_null());
  EXPECT_EQ(users[2]["value"], (nlohmann::json{{"id", "u-2"}}));
}

TEST_F(CrashReport, StartFailsWithoutUsableConfiguration) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no file
  };
  const Case cases[] = {
      {"no file", nullptr},
      {"not JSON", R"({"env": "dev", "v": "1.0",})"},
      {"root not an object", R"(["env", "v"])"},
      {"env missing", R"({"v": "1.0"})"},
      {"env not a string", R"({"env": 5, "v": "1.0"})"},
      {"v missing", R"({"env": "dev"})"},
      {"v not a string", R"({"env": "dev", "v": 1.0})"},
      {"keys differ in case", R"({"ENV": "dev", "V": "1.0"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(ConfigFile().c_str());
    if (c.config != nullptr) WriteConfig(c.config);
    // Calls after a failed start are accepted and change nothing; the close still answers.
    const ProbeRun run = Run({"start", "crumb", "service start", "info", "user", "u", "stop"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "start 87\nstop 0\n");
    EXPECT_TRUE(!MachineFileExists(Database()) ||
                sentry_testing::RunFiles(HostPathOf(Database())).empty());
  }
  const std::string log = Log();
  EXPECT_NE(log.find("config file not found: C:\\Program Files\\ORVANE\\config\\config.json"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("config file not found: ", log.find("config file not found: ") + 1),
            std::string::npos)
      << "only the missing file is logged";
  EXPECT_EQ(log.find("sentry config"), std::string::npos) << log;
}

TEST_F(CrashReport, OnlyTheExactOnlineReleaseEnvironmentTurnsDebugOff) {
  struct Case {
    const char* env;
    bool debug;
  };
  const Case cases[] = {
      {"onlineRelease", false}, {"OnlineRelease", true}, {"onlineRelease ", true},
      {"onlinerelease", true},  {"dev", true},           {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    WriteConfig(nlohmann::json{{"env", c.env}, {"v", "1.2.3"}}.dump());
    ASSERT_EQ(Run({"start", "stop"}).out, "start 0\nstop 0\n");
    const auto inits = RecordsOfKind(Database(), "init");
    ASSERT_FALSE(inits.empty());
    EXPECT_EQ(inits.back()["debug"], c.debug);
    EXPECT_EQ(inits.back()["environment"], c.env);
    EXPECT_EQ(inits.back()["release"], "OrvaneService@1.2.3");
  }
}

TEST_F(CrashReport, DatabaseLivesInProgramDataOwnerOnly) {
  WriteConfig(R"({"env": "onlineRelease", "v": "3.1"})");
  ASSERT_EQ(Run({"start", "crumb", "service start", "info", "stop"}).out, "start 0\nstop 0\n");
  ASSERT_TRUE(IsFolder(Database()));
  EXPECT_EQ(Mode(Database()), 0700u);
  EXPECT_EQ(RecordsOfKind(Database(), "breadcrumb").size(), 1u);
  EXPECT_TRUE(IsEmptyFolder(kWork)) << "nothing in the working folder";
  EXPECT_FALSE(MachineFileExists(std::wstring(kInstall) + L"\\.sentry-native"));
}

TEST_F(CrashReport, WiderFolderFromAnEarlierRunIsRestricted) {
  winsim::testing::MakeMachineFolder(Database());
  SetMode(Database(), 0755);
  WriteConfig(R"({"env": "dev", "v": "1"})");
  ASSERT_EQ(Run({"start", "stop"}).out, "start 0\nstop 0\n");
  EXPECT_EQ(Mode(Database()), 0700u);
}

TEST_F(CrashReport, DataFolderLeftWithProgramDatasDefaultListIsRestrictedAndUsed) {
  // An installer made the data folder without a list of its own: it inherits ProgramData's,
  // which lets Users add files.
  winsim::testing::MakeMachineFolder(DataFolder());
  SetMode(DataFolder(), winsim::kProgramDataMode);
  WriteConfig(R"({"env": "dev", "v": "1"})");
  ASSERT_EQ(Run({"start", "crumb", "service start", "info", "stop"}).out, "start 0\nstop 0\n");
  EXPECT_EQ(Mode(DataFolder()), 0700u);
  EXPECT_EQ(Mode(Database()), 0700u);
  EXPECT_EQ(RecordsOfKind(Database(), "breadcrumb").size(), 1u);
}

TEST_F(CrashReport, DataFolderOwnedByAnotherAccountFailsTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder another owner";
  winsim::testing::MakeMachineFolder(DataFolder());
  ASSERT_EQ(::chown(HostPathOf(DataFolder()).c_str(), 4242, 4242), 0);
  WriteConfig(R"({"env": "dev", "v": "1"})");
  EXPECT_EQ(Run({"start", "stop"}).out, "start 3\nstop 0\n");
  EXPECT_FALSE(MachineFileExists(Database()));
}

TEST_F(CrashReport, DatabaseFolderThatCannotBeMadeFailsTheStart) {
  winsim::testing::PlantFile(Database(), "a file in the way");
  WriteConfig(R"({"env": "dev", "v": "1"})");
  EXPECT_EQ(Run({"start", "crumb", "service start", "info", "stop"}).out, "start 3\nstop 0\n");
  EXPECT_EQ(winsim::testing::ReadMachineFile(Database()), "a file in the way");
}

}  // namespace
