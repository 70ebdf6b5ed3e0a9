// The value type of the standard codec: a variant over the types Dart values map to.
#pragma once

#include <any>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {

// A value of an application-defined type, carried through a codec extension.
class CustomEncodableValue {
 public:
  explicit CustomEncodableValue(const std::any& value) : value_(value) {}
  ~CustomEncodableValue() = default;

  operator std::any&() { return value_; }
  operator const std::any&() const { return value_; }

  const std::type_info& type() const noexcept { return value_.type(); }

  // Custom values have no value semantics the wrapper could know: equal only to themselves.
  bool operator==(const CustomEncodableValue& other) const { return this == &other; }
  bool operator!=(const CustomEncodableValue& other) const { return this != &other; }
  bool operator<(const CustomEncodableValue& other) const {
    return std::less<const CustomEncodableValue*>()(this, &other);
  }

 private:
  std::any value_;
};

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

namespace internal {
// The order of the alternatives is part of the interface: code may use their indexes.
using EncodableValueVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap, CustomEncodableValue, std::vector<float>>;
}  // namespace internal

class EncodableValue : public internal::EncodableValueVariant {
 public:
  using super = internal::EncodableValueVariant;
  using super::super;
  using super::operator=;

  EncodableValue() = default;

  // Without these, a string literal would become a bool.
  explicit EncodableValue(const char* string) : super(std::string(string)) {}
  EncodableValue& operator=(const char* other) {
    *this = std::string(other);
    return *this;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // An int32 or int64 as int64; throws std::bad_variant_access for any other type.
  int64_t LongValue() const {
    if (std::holds_alternative<int32_t>(*this)) return std::get<int32_t>(*this);
    return std::get<int64_t>(*this);
  }

  // Three-way, one comparison per element: a `<` built on std::variant's (and std::pair's)
  // would compare equal map keys twice per level, which costs 2^depth for nested keys.
  friend std::partial_ordering operator<=>(const EncodableValue& lhs, const EncodableValue& rhs) {
    return Compare(lhs, rhs);
  }
  friend bool operator<(const EncodableValue& lhs, const EncodableValue& rhs) {
    return Compare(lhs, rhs) < 0;
  }
  friend bool operator==(const EncodableValue& lhs, const EncodableValue& rhs) {
    return static_cast<const super&>(lhs) == static_cast<const super&>(rhs);
  }

 private:
  // The order of std::variant's `<`: by alternative, then by value. A NaN ends the comparison
  // of a float sequence as unordered; between two values that is neither less nor greater.
  template <class T>
  static std::partial_ordering CompareScalar(const T& a, const T& b) {
    if (a < b) return std::partial_ordering::less;
    if (b < a) return std::partial_ordering::greater;
    return std::partial_ordering::equivalent;
  }
  template <class T>
  static std::partial_ordering CompareElement(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, EncodableValue>) {
      return Compare(a, b);
    } else if constexpr (std::is_same_v<T, std::pair<const EncodableValue, EncodableValue>>) {
      const std::partial_ordering key = Compare(a.first, b.first);
      return key != 0 ? key : Compare(a.second, b.second);
    } else {
      return a <=> b;
    }
  }
  template <class Container>
  static std::partial_ordering CompareSequence(const Container& a, const Container& b) {
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end() && right != b.end(); ++left, ++right) {
      const std::partial_ordering order = CompareElement(*left, *right);
      if (order != 0) return order;
    }
    if (left != a.end()) return std::partial_ordering::greater;
    if (right != b.end()) return std::partial_ordering::less;
    return std::partial_ordering::equivalent;
  }
  static std::partial_ordering Compare(const EncodableValue& lhs, const EncodableValue& rhs) {
    if (lhs.index() != rhs.index()) return CompareScalar(lhs.index(), rhs.index());
    const std::partial_ordering order = std::visit(
        [&rhs](const auto& left) -> std::partial_ordering {
          using T = std::decay_t<decltype(left)>;
          const T& right = std::get<T>(rhs);
          if constexpr (std::is_same_v<T, std::monostate>) {
            return std::partial_ordering::equivalent;
          } else if constexpr (std::is_same_v<T, CustomEncodableValue>) {
            return CompareScalar(left, right);
          } else if constexpr (std::is_arithmetic_v<T>) {
            return left <=> right;
          } else {
            return CompareSequence(left, right);
          }
        },
        static_cast<const super&>(lhs));
    return order == std::partial_ordering::unordered ? std::partial_ordering::equivalent : order;
  }
};

}  // namespace flutter
