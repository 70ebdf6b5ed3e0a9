// Well-formed session configurations built from the fuzzer's bytes: every member the parser
// reads, each with a value of a type the bytes choose, so the search spends its time past the
// JSON parser. Checks that a well-formed request is taken and that no value's control
// character reaches the leaf text (it would add or change lines of the engine's configuration).
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "session_config/config_value_check.h"
#include "session_config/vpn_config_parser.h"

namespace {

using nlohmann::json;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return size_ > 0 ? (--size_, *data_++) : 0; }
  std::string Text() {
    const std::size_t length = Byte() % 48;
    std::string text;
    while (text.size() < length && size_ > 0) text += static_cast<char>(Byte());
    return text;
  }
  std::int64_t Number() {
    std::int64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | Byte();
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// One value of a type the bytes choose.
json Value(Bytes& in) {
  switch (in.Byte() % 8) {
    case 0:
      return nullptr;
    case 1:
      return (in.Byte() & 1) != 0;
    case 2:
      return static_cast<std::int32_t>(in.Number());
    case 3:
      return in.Number();
    case 4:
      return static_cast<double>(in.Number()) / 7.0;
    case 5:
      return std::to_string(static_cast<std::int32_t>(in.Number()));
    default: {
      std::string text = in.Text();
      // Strings that the JSON library cannot write (invalid UTF-8) are left out.
      try {
        json(text).dump();
      } catch (const json::exception&) {
        return "host.example";
      }
      return text;
    }
  }
}

json List(Bytes& in) {
  json list = json::array();
  for (int n = in.Byte() % 5; n > 0; --n) list.push_back(Value(in));
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  json inner = json::object();
  const std::uint8_t present = in.Byte();
  if (present & 0x01) inner["host"] = Value(in);
  if (present & 0x02) {
    json vrs = json::object();
    vrs["trojan_port"] = Value(in);
    vrs["trojan_password"] = Value(in);
    inner["trojan_vrs"] = vrs;
  }
  if (present & 0x04) inner["directUrlList"] = List(in);
  if (present & 0x08) {
    static const char* const kModes[] = {"", "bypass", "route", "Route", "global"};
    inner["routingMode"] = kModes[in.Byte() % 5];
  }
  if (present & 0x10) inner["urlList"] = List(in);
  if (present & 0x20) inner["session_id"] = Value(in);
  if (present & 0x40) inner["channel_type"] = Value(in);
  if (present & 0x80) inner["template"] = Value(in);

  vpn::VpnConfigParser parser;
  if (parser.ParseVpnConfigStringContent(json{{"config", inner.dump()}}.dump()) != 0)
    __builtin_trap();  // a well-formed request was refused
  int channel_type = 0;
  parser.ParseSectionValue("channel_type", channel_type);
  std::string text;
  parser.GetVpnConfigSessionID(text);
  parser.BuildWireguardStartConfig(text);
  const int built = parser.BuildLeafStartConfig(text);
  // A control character other than the text's own line ends came from a value.
  if (built == 0) {
    for (const char c : text)
      if (c != '\n' && vpn::IsControlCharacter(c)) __builtin_trap();
  }
  return 0;
}
