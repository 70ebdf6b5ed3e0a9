// Parsing and printing the host's text form of standard-codec values.
#include "value_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace plugin_host {
namespace {
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<EncodableValue> ParseAll() {
    std::optional<EncodableValue> value = Value(0);
    SkipSpace();
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

  // Why the text was refused, when there is more to say than that it is not a value.
  const std::string& error() const { return error_; }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Eat(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    SkipSpace();
    if (text_.substr(pos_, word.size()) != word) return false;
    const size_t end = pos_ + word.size();
    if (end < text_.size() &&
        (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_'))
      return false;
    pos_ = end;
    return true;
  }

  std::optional<EncodableValue> Value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    SkipSpace();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '"') return Quoted();
    if (c == '\'') return Raw();
    if (c == '[') return List(depth);
    if (c == '{') return Map(depth);
    if (Word("null")) return EncodableValue();
    if (Word("true")) return EncodableValue(true);
    if (Word("false")) return EncodableValue(false);
    if (Word("uint8")) return Typed<uint8_t>();
    if (Word("int32")) return Typed<int32_t>();
    if (Word("int64")) return Typed<int64_t>();
    if (Word("float32")) return Typed<float>();
    if (Word("float64")) return Typed<double>();
    return Number();
  }

  std::optional<EncodableValue> Number() {
    const size_t start = pos_;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
    bool is_double = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '.' || c == 'e' || c == 'E' ||
                 ((c == '-' || c == '+') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E'))) {
        is_double = true;
        ++pos_;
      } else {
        break;
      }
    }
    std::string number(text_.substr(start, pos_ - start));
    if (!number.empty() && number[0] == '+') number.erase(0, 1);
    if (number.empty() || number == "-") return std::nullopt;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    if (is_double) {
      double value = 0;
      auto [end, ec] = std::from_chars(first, last, value);
      if (ec != std::errc() || end != last) return std::nullopt;
      return EncodableValue(value);
    }
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return std::nullopt;
    const bool long_suffix = pos_ < text_.size() && text_[pos_] == 'L';
    if (long_suffix) ++pos_;
    if (!long_suffix && value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max())
      return EncodableValue(static_cast<int32_t>(value));
    return EncodableValue(value);
  }

  std::optional<EncodableValue> Raw() {
    const size_t close = text_.find('\'', pos_ + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string text(text_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    return EncodableValue(text);
  }

  static void AppendUtf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
      out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      out += static_cast<char>(0xC0 | (code_point >> 6));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      out += static_cast<char>(0xE0 | (code_point >> 12));
      out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code_point >> 18));
      out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
  }

  // The four hex digits at pos_, moving past them.
  std::optional<uint32_t> Hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    uint32_t unit = 0;
    auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, unit, 16);
    if (ec != std::errc() || end != text_.data() + pos_ + 4) return std::nullopt;
    pos_ += 4;
    return unit;
  }

  static bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
  static bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

  bool LoneSurrogate(size_t escape) {
    error_ = "lone surrogate " + std::string(text_.substr(escape, 6)) + " at column " +
             std::to_string(escape + 1) + " of the value";
    return false;
  }

  // A \uXXXX escape, pos_ just past the 'u'. A surrogate pair is one code point in UTF-8, as
  // the engine sends it; half of one encodes no character, and plugins refuse the bytes.
  bool UnicodeEscape(std::string& out) {
    const size_t escape = pos_ - 2;
    std::optional<uint32_t> unit = Hex4();
    if (!unit) return false;
    if (IsLowSurrogate(*unit)) return LoneSurrogate(escape);
    uint32_t code_point = *unit;
    if (IsHighSurrogate(*unit)) {
      if (text_.substr(pos_, 2) != "\\u") return LoneSurrogate(escape);
      pos_ += 2;
      std::optional<uint32_t> low = Hex4();
      if (!low) return false;
      if (!IsLowSurrogate(*low)) return LoneSurrogate(escape);
      code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }
    AppendUtf8(out, code_point);
    return true;
  }

  std::optional<EncodableValue> Quoted() {
    std::string out;
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return EncodableValue(out);
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!UnicodeEscape(out)) return std::nullopt;
          break;
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<EncodableValue> List(int depth) {
    ++pos_;
    EncodableList list;
    if (Eat(']')) return EncodableValue(list);
    do {
      std::optional<EncodableValue> item = Value(depth + 1);
      if (!item) return std::nullopt;
      list.push_back(std::move(*item));
    } while (Eat(','));
    if (!Eat(']')) return std::nullopt;
    return EncodableValue(list);
  }

  std::optional<EncodableValue> Map(int depth) {
    ++pos_;
    EncodableMap map;
    if (Eat('}')) return EncodableValue(map);
    do {
      std::optional<EncodableValue> key = Value(depth + 1);
      if (!key || !Eat(':')) return std::nullopt;
      std::optional<EncodableValue> item = Value(depth + 1);
      if (!item) return std::nullopt;
      map.insert_or_assign(std::move(*key), std::move(*item));
    } while (Eat(','));
    if (!Eat('}')) return std::nullopt;
    return EncodableValue(map);
  }

  template <typename T>
  std::optional<EncodableValue> Typed() {
    if (!Eat('[')) return std::nullopt;
    std::vector<T> values;
    if (!Eat(']')) {
      do {
        SkipSpace();
        std::optional<EncodableValue> number = Number();
        if (!number) return std::nullopt;
        if constexpr (std::is_floating_point_v<T>) {
          double d = 0;
          if (const auto* v = std::get_if<double>(&*number))
            d = *v;
          else
            d = static_cast<double>(number->LongValue());
          values.push_back(static_cast<T>(d));
        } else {
          if (std::holds_alternative<double>(*number)) return std::nullopt;
          const int64_t v = number->LongValue();
          if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return std::nullopt;
          values.push_back(static_cast<T>(v));
        }
      } while (Eat(','));
      if (!Eat(']')) return std::nullopt;
    }
    return EncodableValue(std::move(values));
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // Keep the text a double when it is read back.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

template <typename T>
std::string FormatTyped(const char* name, const std::vector<T>& values) {
  std::string out = std::string(name) + "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    if constexpr (std::is_floating_point_v<T>) {
      out += FormatDouble(static_cast<double>(values[i]));
    } else {
      out += std::to_string(static_cast<int64_t>(values[i]));
    }
  }
  return out + "]";
}

}  // namespace

std::optional<EncodableValue> ParseValue(std::string_view text, std::string* error) {
  Parser parser(text);
  std::optional<EncodableValue> value = parser.ParseAll();
  if (error != nullptr) *error = value ? std::string() : parser.error();
  return value;
}

std::string FormatValue(const EncodableValue& value) {
  if (value.IsNull()) return "null";
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const auto* l = std::get_if<int64_t>(&value)) return std::to_string(*l) + "L";
  if (const auto* d = std::get_if<double>(&value)) return FormatDouble(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return Quote(*s);
  if (const auto* v = std::get_if<std::vector<uint8_t>>(&value)) return FormatTyped("uint8", *v);
  if (const auto* v = std::get_if<std::vector<int32_t>>(&value)) return FormatTyped("int32", *v);
  if (const auto* v = std::get_if<std::vector<int64_t>>(&value)) return FormatTyped("int64", *v);
  if (const auto* v = std::get_if<std::vector<float>>(&value)) return FormatTyped("float32", *v);
  if (const auto* v = std::get_if<std::vector<double>>(&value)) return FormatTyped("float64", *v);
  if (const auto* list = std::get_if<EncodableList>(&value)) {
    std::string out = "[";
    for (size_t i = 0; i < list->size(); ++i) out += (i > 0 ? ", " : "") + FormatValue((*list)[i]);
    return out + "]";
  }
  if (const auto* map = std::get_if<EncodableMap>(&value)) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, item] : *map) {
      out += (first ? "" : ", ") + FormatValue(key) + ": " + FormatValue(item);
      first = false;
    }
    return out + "}";
  }
  return "<custom>";
}

}  // namespace plugin_host
