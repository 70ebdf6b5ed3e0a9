// Reading callers' structures, with the checks the engine makes on them.
#include <cstring>

#include "convert.h"

namespace winsim::wfp {
namespace {

DWORD Code(HRESULT hr) { return static_cast<DWORD>(hr); }

template <class T>
std::uint64_t Bits(T v) {
  std::uint64_t out = 0;
  std::memcpy(&out, &v, sizeof v);
  return out;
}

bool IsUnsignedInteger(std::uint32_t type) {
  return type == FWP_UINT8 || type == FWP_UINT16 || type == FWP_UINT32 || type == FWP_UINT64;
}

bool IsInteger(std::uint32_t type) {
  return IsUnsignedInteger(type) || type == FWP_INT8 || type == FWP_INT16 || type == FWP_INT32 ||
         type == FWP_INT64;
}

// The value fields that FWP_VALUE0 and FWP_CONDITION_VALUE0 share, at the same places.
template <class V>
DWORD ReadCommon(const V& in, Value* out) {
  out->type = in.type;
  switch (in.type) {
    case FWP_EMPTY:
      return ERROR_SUCCESS;
    case FWP_UINT8:
      out->scalar = in.uint8;
      return ERROR_SUCCESS;
    case FWP_UINT16:
      out->scalar = in.uint16;
      return ERROR_SUCCESS;
    case FWP_UINT32:
      out->scalar = in.uint32;
      return ERROR_SUCCESS;
    case FWP_INT8:
      out->scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(in.int8));
      return ERROR_SUCCESS;
    case FWP_INT16:
      out->scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(in.int16));
      return ERROR_SUCCESS;
    case FWP_INT32:
      out->scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(in.int32));
      return ERROR_SUCCESS;
    case FWP_FLOAT:
      out->scalar = Bits(in.float32);
      return ERROR_SUCCESS;
    case FWP_UINT64:
      if (in.uint64 == nullptr) return Code(FWP_E_NULL_POINTER);
      out->scalar = *in.uint64;
      return ERROR_SUCCESS;
    case FWP_INT64:
      if (in.int64 == nullptr) return Code(FWP_E_NULL_POINTER);
      out->scalar = static_cast<std::uint64_t>(*in.int64);
      return ERROR_SUCCESS;
    case FWP_DOUBLE:
      if (in.double64 == nullptr) return Code(FWP_E_NULL_POINTER);
      out->scalar = Bits(*in.double64);
      return ERROR_SUCCESS;
    case FWP_BYTE_ARRAY16_TYPE:
      if (in.byteArray16 == nullptr) return Code(FWP_E_NULL_POINTER);
      out->bytes.assign(in.byteArray16->byteArray16, in.byteArray16->byteArray16 + 16);
      return ERROR_SUCCESS;
    case FWP_BYTE_ARRAY6_TYPE:
      if (in.byteArray6 == nullptr) return Code(FWP_E_NULL_POINTER);
      out->bytes.assign(in.byteArray6->byteArray6, in.byteArray6->byteArray6 + 6);
      return ERROR_SUCCESS;
    case FWP_BYTE_BLOB_TYPE:
    case FWP_SECURITY_DESCRIPTOR_TYPE:
    case FWP_TOKEN_ACCESS_INFORMATION_TYPE:
      if (in.byteBlob == nullptr) return Code(FWP_E_NULL_POINTER);
      return ReadBlob(*in.byteBlob, &out->bytes);
    case FWP_SID: {
      // Revision, sub-authority count, 6-byte authority, then the sub-authorities.
      if (in.sid == nullptr) return Code(FWP_E_NULL_POINTER);
      const auto* sid = static_cast<const std::uint8_t*>(in.sid);
      out->bytes.assign(sid, sid + 8 + 4 * static_cast<std::size_t>(sid[1]));
      return ERROR_SUCCESS;
    }
    case FWP_UNICODE_STRING_TYPE:
      if (in.unicodeString == nullptr) return Code(FWP_E_NULL_POINTER);
      out->text = in.unicodeString;
      return ERROR_SUCCESS;
    case FWP_TOKEN_INFORMATION_TYPE:
      return ERROR_NOT_SUPPORTED;  // the simulated engine keeps no token lists
    default:
      return Code(FWP_E_INVALID_PARAMETER);
  }
}

int CompareScalar(const Value& a, const Value& b) {
  const bool is_signed =
      a.type == FWP_INT8 || a.type == FWP_INT16 || a.type == FWP_INT32 || a.type == FWP_INT64;
  if (is_signed) {
    const auto x = static_cast<std::int64_t>(a.scalar), y = static_cast<std::int64_t>(b.scalar);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return a.scalar < b.scalar ? -1 : a.scalar > b.scalar ? 1 : 0;
}

}  // namespace

DWORD ReadDisplay(const FWPM_DISPLAY_DATA0& in, Display* out) {
  if (in.name == nullptr) return Code(FWP_E_NULL_DISPLAY_NAME);
  out->name = std::wstring(in.name);
  if (in.description != nullptr) out->description = std::wstring(in.description);
  return ERROR_SUCCESS;
}

DWORD ReadBlob(const FWP_BYTE_BLOB& in, Bytes* out) {
  if (in.size == 0) {
    out->clear();
    return ERROR_SUCCESS;
  }
  if (in.data == nullptr) return Code(FWP_E_NULL_POINTER);
  out->assign(in.data, in.data + in.size);
  return ERROR_SUCCESS;
}

DWORD ReadValue(const FWP_VALUE0& in, Value* out) { return ReadCommon(in, out); }

DWORD ReadConditionValue(const FWP_CONDITION_VALUE0& in, Value* out) {
  out->type = in.type;
  switch (in.type) {
    case FWP_V4_ADDR_MASK: {
      if (in.v4AddrMask == nullptr) return Code(FWP_E_NULL_POINTER);
      const std::uint32_t mask = in.v4AddrMask->mask;
      // A mask is a run of ones from the top bit.
      if (((~mask + 1) & ~mask) != 0) return Code(FWP_E_INVALID_NET_MASK);
      out->bytes.resize(8);
      std::memcpy(out->bytes.data(), &in.v4AddrMask->addr, 4);
      std::memcpy(out->bytes.data() + 4, &mask, 4);
      return ERROR_SUCCESS;
    }
    case FWP_V6_ADDR_MASK:
      if (in.v6AddrMask == nullptr) return Code(FWP_E_NULL_POINTER);
      if (in.v6AddrMask->prefixLength > 128) return Code(FWP_E_INVALID_NET_MASK);
      out->bytes.assign(in.v6AddrMask->addr, in.v6AddrMask->addr + 16);
      out->bytes.push_back(in.v6AddrMask->prefixLength);
      return ERROR_SUCCESS;
    case FWP_RANGE_TYPE: {
      if (in.rangeValue == nullptr) return Code(FWP_E_NULL_POINTER);
      Value low, high;
      if (DWORD r = ReadValue(in.rangeValue->valueLow, &low); r != 0) return r;
      if (DWORD r = ReadValue(in.rangeValue->valueHigh, &high); r != 0) return r;
      if (low.type != high.type) return Code(FWP_E_TYPE_MISMATCH);
      if (IsInteger(low.type) && CompareScalar(low, high) > 0) return Code(FWP_E_INVALID_RANGE);
      out->range = {std::move(low), std::move(high)};
      return ERROR_SUCCESS;
    }
    default:
      return ReadCommon(in, out);
  }
}

DWORD ReadCondition(const FWPM_FILTER_CONDITION0& in, Condition* out) {
  if (in.matchType >= FWP_MATCH_TYPE_MAX) return Code(FWP_E_INVALID_PARAMETER);
  out->field = in.fieldKey;
  out->match = in.matchType;
  if (DWORD r = ReadConditionValue(in.conditionValue, &out->value); r != 0) return r;
  const std::uint32_t type = out->value.type;
  if ((in.matchType == FWP_MATCH_RANGE) != (type == FWP_RANGE_TYPE)) {
    return Code(FWP_E_MATCH_TYPE_MISMATCH);
  }
  const bool flags_match = in.matchType == FWP_MATCH_FLAGS_ALL_SET ||
                           in.matchType == FWP_MATCH_FLAGS_ANY_SET ||
                           in.matchType == FWP_MATCH_FLAGS_NONE_SET;
  if (flags_match && !IsUnsignedInteger(type)) return Code(FWP_E_MATCH_TYPE_MISMATCH);
  return ERROR_SUCCESS;
}

}  // namespace winsim::wfp
