// The plugin host as the tests and the demo use it: a real process loading a plugin library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

struct HostRun {
  std::string output;
  int exit_code = -1;
};

class PluginHostTest : public winsim::testing::MachineTest {
 protected:
  HostRun RunScript(const std::string& script, const std::string& extra = "") {
    // The host takes Windows paths: the script is a file of the machine.
    winsim::testing::PlantFile(L"C:\\plugin_host\\script.txt", script);
    const std::string path = R"(C:\plugin_host\script.txt)";
    const char* bin = std::getenv("ORVANE_BIN_DIR");
    const std::string command = std::string("'") + (bin ? bin : ".") +
                                "/plugin_host' --plugin test_plugin --script '" + path + "' " +
                                extra + " 2>&1";
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
};

TEST_F(PluginHostTest, CallsMethodsAndPrintsEachKindOfReply) {
  HostRun run = RunScript(
      "# a comment\n"
      "call test_plugin echo {\"a\": [1, 2L, 1.5, true, null]}\n"
      "call test_plugin echo\n"
      "call test_plugin fail 'x'\n"
      "call test_plugin onPlatformThread\n"
      "call test_plugin Echo\n"
      "call nobody method\n"
      "quit\n"
      "call test_plugin echo \"never reached\"\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output,
            "loaded test_plugin\n"
            "test_plugin.echo -> success {\"a\": [1, 2L, 1.5, true, null]}\n"
            "test_plugin.echo -> success null\n"
            "test_plugin.fail -> error \"E_TEST\" \"it failed\" 7\n"
            "test_plugin.onPlatformThread -> success true\n"
            "test_plugin.Echo -> not implemented\n"
            "nobody.method -> not implemented\n");
}

TEST_F(PluginHostTest, ListensForEventsFromAWorkerThreadAndCancels) {
  HostRun run = RunScript(
      "listen test_plugin/events\n"
      "call test_plugin emit 3\n"
      "wait 3\n"
      "cancel test_plugin/events\n"
      "cancel test_plugin/events\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output,
            "loaded test_plugin\n"
            "test_plugin/events.listen -> success null\n"
            "test_plugin.emit -> success 3\n"
            "event test_plugin/events success \"tick 0\"\n"
            "event test_plugin/events success \"tick 1\"\n"
            "event test_plugin/events success \"tick 2\"\n"
            "wait -> 3 events\n"
            "test_plugin/events.cancel -> success null\n"
            "test_plugin/events.cancel -> error \"error\" \"No active stream to cancel\" null\n");
}

TEST_F(PluginHostTest, PrintsCallsFromNativeCode) {
  HostRun run = RunScript("call test_plugin invokeDart\nsleep 50\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("invoke test_plugin.fromNative \"hello\"\n"), std::string::npos)
      << run.output;
}

// The host's own wake-up message carries nothing: one posted by someone else with parameters
// that are no task of the host's changes nothing.
TEST_F(PluginHostTest, AWakeUpPostedByAPluginWithAnyParametersIsHarmless) {
  HostRun run = RunScript(
      "call test_plugin postToHost 4660L\n"
      "call test_plugin postToHost -1L\n"
      "load test_plugin\n"
      "call test_plugin echo \"still here\"\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output,
            "loaded test_plugin\n"
            "test_plugin.postToHost -> success true\n"
            "test_plugin.postToHost -> success true\n"
            "loaded test_plugin\n"
            "test_plugin.echo -> success \"still here\"\n");
}

// The engine sends a character past U+FFFF as one 4-byte UTF-8 sequence; a script writes it as a
// surrogate pair. Half of a pair is a bad line, not ill-formed UTF-8 handed to the plugin.
TEST_F(PluginHostTest, SurrogatePairsReachThePluginAsOneCharacter) {
  const struct {
    const char* line;
    int exit_code;
    const char* printed;
  } cases[] = {
      {R"(call test_plugin echo "\ud83d\ude00")", 0,
       "test_plugin.echo -> success \"\xf0\x9f\x98\x80\""},
      {R"(call test_plugin echo ["\uD83D\uDE00"])", 0,
       "test_plugin.echo -> success [\"\xf0\x9f\x98\x80\"]"},
      {R"(call test_plugin echo "\ud83d")", 1,
       R"(not a value: "\ud83d" (lone surrogate \ud83d at column 2 of the value))"},
      {R"(call test_plugin echo "\ude00")", 1,
       R"(not a value: "\ude00" (lone surrogate \ude00 at column 2 of the value))"},
      {R"(call test_plugin echo "\ud83d\u0041")", 1,
       R"(not a value: "\ud83d\u0041" (lone surrogate \ud83d at column 2 of the value))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    HostRun run = RunScript(std::string(c.line) + "\n");
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.output, std::string("loaded test_plugin\n") + c.printed + "\n");
  }
}

TEST_F(PluginHostTest, FailuresSetTheExitCode) {
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"load no_such_plugin\n", "load no_such_plugin failed: error 126\n"},
      {"load test_plugin Missing\n", "load test_plugin failed: no export Missing\n"},
      {"call test_plugin echo [1,\n", "not a value: [1,\n"},
      {"frobnicate\n", "unknown command: frobnicate\n"},
      {"listen test_plugin/events\nwait 1 100\n", "wait -> 0 of 1 events within 100 ms\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    HostRun run = RunScript(c.script);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
  }
  HostRun no_engine = RunScript("", "--data nowhere");
  EXPECT_EQ(no_engine.exit_code, 2);
  EXPECT_NE(no_engine.output.find("the Flutter engine did not start"), std::string::npos);
}

// The machine has no host paths: a path option given one names it as it was typed and asks for a
// Windows path before anything starts. Windows paths, '/' or not, go on as before.
TEST_F(PluginHostTest, AHostPathForAPathOptionIsNamedAndRefused) {
  for (const char* options :
       {"--data /work/x", "--data build/x", "--plugin /work/x/test_plugin.dll",
        "--plugin build/bin/test_plugin.dll=Register", "--script /work/x/script.txt",
        "--script build/script.txt"}) {
    SCOPED_TRACE(options);
    HostRun run = RunScript("", options);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(
        run.output,
        std::string("plugin_host: ") + options +
            R"(: the machine wants a Windows path (C:\..., or Z:\... for the host's own tree))"
            "\n");
  }
  for (const char* data : {R"(Z:/nowhere)", R"(\\?\Z:\nowhere/x)", R"(nowhere\x)", R"(C:x/y)"}) {
    SCOPED_TRACE(data);
    HostRun run = RunScript("", std::string("--data '") + data + "'");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find("the Flutter engine did not start"), std::string::npos) << run.output;
    // The engine names the folder as it was asked for, whether or not the machine has it.
    EXPECT_NE(run.output.find(std::string("Flutter engine: no assets folder at ") + data +
                              "\\flutter_assets\n"),
              std::string::npos)
        << run.output;
  }
}

}  // namespace
