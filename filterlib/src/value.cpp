#include "value.h"

#include <stdexcept>

#include "win/iphlp.h"

namespace sievra::value {

namespace {

FWP_CONDITION_VALUE0 Uint32ConditionValue(UINT32 number) {
  FWP_CONDITION_VALUE0 value{};
  value.type = FWP_UINT32;
  value.uint32 = number;
  return value;
}

}  // namespace

FWP_CONDITION_VALUE0 IpAddressV4::toConditionValue() {
  FWP_CONDITION_VALUE0 value{};
  value.type = FWP_UINT32;
  value.uint32 = htonl(address_);
  return value;
}

FWP_CONDITION_VALUE0 IpNetworkAddressV4::toConditionValue() {
  FWP_CONDITION_VALUE0 value{};
  value.type = FWP_V4_ADDR_MASK;
  value.v4AddrMask = &network_;
  return value;
}

FWP_CONDITION_VALUE0 Port::toConditionValue() {
  FWP_CONDITION_VALUE0 value{};
  value.type = FWP_UINT16;
  value.uint16 = port_;
  return value;
}

FWP_CONDITION_VALUE0 TcpProtocol::toConditionValue() {
  FWP_CONDITION_VALUE0 value{};
  value.type = FWP_UINT8;
  value.uint8 = protocol_;
  return value;
}

FWP_CONDITION_VALUE0 NetInterfaceIndex::toConditionValue() { return Uint32ConditionValue(index_); }

FWP_CONDITION_VALUE0 Flag::toConditionValue() { return Uint32ConditionValue(bits_); }

ApplicationId::ApplicationId(const std::wstring& programPath) {
  FWP_BYTE_BLOB* resolved = nullptr;
  if (FwpmGetAppIdFromFileName0(programPath.c_str(), &resolved) != ERROR_SUCCESS) {
    if (resolved != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&resolved));
    throw std::runtime_error("Application id resolution failed");
  }
  if (resolved->data != nullptr) bytes_.assign(resolved->data, resolved->data + resolved->size);
  FwpmFreeMemory0(reinterpret_cast<void**>(&resolved));
  PointBlobAtBytes();
}

ApplicationId::ApplicationId(const ApplicationId& other) : Value(), bytes_(other.bytes_) {
  PointBlobAtBytes();
}

ApplicationId& ApplicationId::operator=(const ApplicationId& other) {
  bytes_ = other.bytes_;
  PointBlobAtBytes();
  return *this;
}

void ApplicationId::PointBlobAtBytes() {
  blob_.size = static_cast<UINT32>(bytes_.size());
  blob_.data = bytes_.empty() ? nullptr : bytes_.data();
}

FWP_CONDITION_VALUE0 ApplicationId::toConditionValue() {
  FWP_CONDITION_VALUE0 value{};
  value.type = FWP_BYTE_BLOB_TYPE;
  value.byteBlob = &blob_;
  return value;
}

FWP_CONDITION_VALUE0 NetInterfaceId::toConditionValue() {
  FWP_CONDITION_VALUE0 value{};
  value.type = FWP_UINT64;
  value.uint64 = &luid_;
  return value;
}

}  // namespace sievra::value
