// A program for the process tests: writes its current folder and arguments, one a line, to the
// file named by PROCESS_TEST_OUT, sleeps PROCESS_TEST_SLEEP_MS and exits with PROCESS_TEST_EXIT.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  if (const char* out = std::getenv("PROCESS_TEST_OUT")) {
    std::ofstream file(out);
    file << std::filesystem::current_path().string() << '\n';
    for (int i = 1; i < argc; ++i) file << argv[i] << '\n';
  }
  if (const char* sleep = std::getenv("PROCESS_TEST_SLEEP_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
  const char* code = std::getenv("PROCESS_TEST_EXIT");
  return code ? std::atoi(code) : 0;
}
