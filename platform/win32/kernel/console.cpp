// The Windows console takes wide and narrow output side by side. glibc gives stdout a single
// orientation instead: once std::wcout has written, later printf and std::cout output is dropped.
// Every process of the simulated machine therefore sends std::wcout and std::wcerr through the
// narrow streams as UTF-8, from the moment this library is loaded.
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "utf8.h"

namespace winsim {
namespace {

class Utf8WideConsole : public std::wstreambuf {
 public:
  explicit Utf8WideConsole(std::FILE* out) : out_(out) {}

 protected:
  std::streamsize xsputn(const wchar_t* text, std::streamsize count) override {
    const std::string narrow =
        text::Utf8FromWide(std::wstring_view(text, static_cast<std::size_t>(count)));
    std::fwrite(narrow.data(), 1, narrow.size(), out_);
    return count;
  }
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const wchar_t c = traits_type::to_char_type(ch);
    xsputn(&c, 1);
    return ch;
  }
  int sync() override { return std::fflush(out_); }

 private:
  std::FILE* out_;
};

struct InstallWideConsole {
  InstallWideConsole() {
    // Never destroyed: the streams may be used by other libraries' exit-time code.
    static auto* out = new Utf8WideConsole(stdout);
    static auto* err = new Utf8WideConsole(stderr);
    std::wcout.rdbuf(out);
    std::wcerr.rdbuf(err);
  }
};

// std::ios_base::Init runs first: the standard streams exist before this library's statics.
const std::ios_base::Init kStreamsFirst;
const InstallWideConsole kInstallWideConsole;

}  // namespace
}  // namespace winsim
