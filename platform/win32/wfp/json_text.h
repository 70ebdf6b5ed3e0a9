// JSON text written as it goes, for the engine's journal lines: every change writes one, and
// building a document tree only to print it was most of a change's cost. Texts must be UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace winsim::wfp {

class JsonText {
 public:
  JsonText& BeginObject() { return Open('{'); }
  JsonText& EndObject() { return Close('}'); }
  JsonText& BeginArray() { return Open('['); }
  JsonText& EndArray() { return Close(']'); }
  // The member's name; its value follows.
  JsonText& Key(std::string_view name) {
    Separate();
    Quoted(name);
    text_ += ':';
    first_ = true;
    return *this;
  }
  JsonText& String(std::string_view value) {
    Separate();
    Quoted(value);
    return *this;
  }
  template <class N, class = std::enable_if_t<std::is_integral_v<N> && !std::is_same_v<N, bool>>>
  JsonText& Number(N value) {
    Separate();
    text_ += std::to_string(value);
    return *this;
  }
  JsonText& Null() {
    Separate();
    text_ += "null";
    return *this;
  }

  const std::string& text() const { return text_; }

 private:
  JsonText& Open(char bracket) {
    Separate();
    text_ += bracket;
    first_ = true;
    return *this;
  }
  JsonText& Close(char bracket) {
    text_ += bracket;
    first_ = false;
    return *this;
  }
  void Separate() {
    if (!first_) text_ += ',';
    first_ = false;
  }
  void Quoted(std::string_view value) {
    static const char kDigits[] = "0123456789abcdef";
    text_ += '"';
    for (const char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += c;
      } else if (byte < 0x20) {
        text_ += "\\u00";
        text_ += kDigits[byte >> 4];
        text_ += kDigits[byte & 0xF];
      } else {
        text_ += c;
      }
    }
    text_ += '"';
  }

  std::string text_;
  bool first_ = true;
};

}  // namespace winsim::wfp
