#include "match.h"

#include <cstring>

namespace winsim::wfp {
namespace {

bool IsSigned(std::uint32_t type) {
  return type == FWP_INT8 || type == FWP_INT16 || type == FWP_INT32 || type == FWP_INT64;
}
bool IsUnsigned(std::uint32_t type) {
  return type == FWP_UINT8 || type == FWP_UINT16 || type == FWP_UINT32 || type == FWP_UINT64;
}

// -1, 0 or 1; both values are integers of the same type.
int Compare(const Value& a, const Value& b) {
  if (IsSigned(a.type)) {
    const auto x = static_cast<std::int64_t>(a.scalar);
    const auto y = static_cast<std::int64_t>(b.scalar);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return a.scalar < b.scalar ? -1 : a.scalar > b.scalar ? 1 : 0;
}

bool Integer(std::uint32_t match, const Value& want, const Value& in) {
  const int c = Compare(in, want);
  switch (match) {
    case FWP_MATCH_EQUAL:
      return c == 0;
    case FWP_MATCH_NOT_EQUAL:
      return c != 0;
    case FWP_MATCH_GREATER:
      return c > 0;
    case FWP_MATCH_LESS:
      return c < 0;
    case FWP_MATCH_GREATER_OR_EQUAL:
      return c >= 0;
    case FWP_MATCH_LESS_OR_EQUAL:
      return c <= 0;
    case FWP_MATCH_FLAGS_ALL_SET:
      return (in.scalar & want.scalar) == want.scalar;
    case FWP_MATCH_FLAGS_ANY_SET:
      return (in.scalar & want.scalar) != 0;
    case FWP_MATCH_FLAGS_NONE_SET:
      return (in.scalar & want.scalar) == 0;
    default:
      return false;
  }
}

bool EqualOrNot(std::uint32_t match, bool equal) {
  if (match == FWP_MATCH_EQUAL) return equal;
  if (match == FWP_MATCH_NOT_EQUAL) return !equal;
  return false;
}

// Address and mask in host order, as the caller's FWP_V4_ADDR_AND_MASK held them.
bool InV4Network(const Bytes& network, std::uint64_t address) {
  if (network.size() != 8) return false;
  std::uint32_t addr = 0, mask = 0;
  std::memcpy(&addr, network.data(), 4);
  std::memcpy(&mask, network.data() + 4, 4);
  return (static_cast<std::uint32_t>(address) & mask) == (addr & mask);
}

// Sixteen address bytes and a prefix length against sixteen bytes in network order.
bool InV6Network(const Bytes& network, const Bytes& address) {
  if (network.size() != 17 || address.size() != 16) return false;
  unsigned bits = network[16];
  for (std::size_t i = 0; i < 16 && bits > 0; ++i) {
    const unsigned take = bits >= 8 ? 8 : bits;
    const auto mask = static_cast<std::uint8_t>(0xFF00u >> take);
    if ((network[i] & mask) != (address[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

}  // namespace

bool ConditionMatches(const Condition& condition, const Value& in) {
  const Value& want = condition.value;
  switch (want.type) {
    case FWP_V4_ADDR_MASK:
      return in.type == FWP_UINT32 &&
             EqualOrNot(condition.match, InV4Network(want.bytes, in.scalar));
    case FWP_V6_ADDR_MASK:
      return in.type == FWP_BYTE_ARRAY16_TYPE &&
             EqualOrNot(condition.match, InV6Network(want.bytes, in.bytes));
    case FWP_RANGE_TYPE:
      return condition.match == FWP_MATCH_RANGE && want.range.size() == 2 &&
             want.range[0].type == in.type && (IsSigned(in.type) || IsUnsigned(in.type)) &&
             Compare(in, want.range[0]) >= 0 && Compare(in, want.range[1]) <= 0;
    case FWP_BYTE_ARRAY16_TYPE:
    case FWP_BYTE_BLOB_TYPE:
      return in.type == want.type && EqualOrNot(condition.match, in.bytes == want.bytes);
    default:
      if (!(IsSigned(want.type) || IsUnsigned(want.type)) || in.type != want.type) return false;
      return Integer(condition.match, want, in);
  }
}

bool FilterMatches(const Filter& filter, const FieldValues& values) {
  // Field by field: one matching condition of a field is enough for that field.
  std::map<GUID, bool, GuidLess> fields;
  for (const Condition& c : filter.conditions) {
    bool& matched = fields[c.field];
    if (matched) continue;
    auto it = values.find(c.field);
    matched = it != values.end() && ConditionMatches(c, it->second);
  }
  for (const auto& [field, matched] : fields) {
    if (!matched) return false;
  }
  return true;
}

}  // namespace winsim::wfp
