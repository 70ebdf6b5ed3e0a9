// Sends std::wcout through stdout as UTF-8 bytes for the life of the object.
// glibc gives stdout one orientation: once std::wcout wrote wide characters, later printf and
// std::cout output is dropped. The Windows console has no such rule, so the demo restores it.
#pragma once

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "win/windows.h"

namespace demo {

class WideConsole : public std::wstreambuf {
 public:
  WideConsole() : previous_(std::wcout.rdbuf(this)) {}
  ~WideConsole() override { std::wcout.rdbuf(previous_); }
  WideConsole(const WideConsole&) = delete;
  WideConsole& operator=(const WideConsole&) = delete;

 protected:
  std::streamsize xsputn(const wchar_t* text, std::streamsize count) override {
    const int wide = static_cast<int>(count);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, text, wide, narrow.data(), size, nullptr, nullptr);
    }
    std::fwrite(narrow.data(), 1, narrow.size(), stdout);
    return count;
  }
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const wchar_t c = traits_type::to_char_type(ch);
    xsputn(&c, 1);
    return ch;
  }
  int sync() override { return std::fflush(stdout); }

 private:
  std::wstreambuf* previous_;
};

}  // namespace demo
