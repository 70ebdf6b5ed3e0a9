// Catches what the readers print on std::cout and std::wcout for the lifetime of the object.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace common::config::testing {

class ConsoleCapture {
 public:
  ConsoleCapture()
      : old_narrow_(std::cout.rdbuf(narrow_.rdbuf())), old_wide_(std::wcout.rdbuf(wide_.rdbuf())) {}
  ~ConsoleCapture() {
    std::cout.rdbuf(old_narrow_);
    std::wcout.rdbuf(old_wide_);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::string narrow() const { return narrow_.str(); }
  std::wstring wide() const { return wide_.str(); }

 private:
  std::ostringstream narrow_;
  std::wostringstream wide_;
  std::streambuf* old_narrow_;
  std::wstreambuf* old_wide_;
};

}  // namespace common::config::testing
