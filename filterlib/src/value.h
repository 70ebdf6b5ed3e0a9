// Typed values of filter conditions. Each turns itself into the FWP_CONDITION_VALUE0 that WFP
// takes; pointers in the result point into the value object, so it must outlive the WFP call.
// Values are made with std::make_shared as their concrete class and shared by conditions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/windows.h"
#include "win/fwp.h"

namespace sievra::value {

class Value {
 public:
  virtual FWP_CONDITION_VALUE0 toConditionValue() = 0;

 protected:
  // Owners hold the concrete class (make_shared), so no virtual destructor is needed.
  ~Value() = default;
};

// An IPv4 address as inet_pton wrote it (network byte order in memory).
class IpAddressV4 : public Value {
 public:
  explicit IpAddressV4(UINT32 networkOrder) : address_(networkOrder) {}
  FWP_CONDITION_VALUE0 toConditionValue() override;

 private:
  UINT32 address_;
};

// An IPv4 network, address and mask in host order.
class IpNetworkAddressV4 : public Value {
 public:
  IpNetworkAddressV4(UINT32 address, UINT32 mask) : network_{address, mask} {}
  FWP_CONDITION_VALUE0 toConditionValue() override;

 private:
  FWP_V4_ADDR_AND_MASK network_;
};

// A port in host order.
class Port : public Value {
 public:
  explicit Port(UINT16 port) : port_(port) {}
  FWP_CONDITION_VALUE0 toConditionValue() override;

 private:
  UINT16 port_;
};

// An IP protocol number (6 TCP, 17 UDP).
class TcpProtocol : public Value {
 public:
  explicit TcpProtocol(UINT8 protocol) : protocol_(protocol) {}
  FWP_CONDITION_VALUE0 toConditionValue() override;

 private:
  UINT8 protocol_;
};

// An interface index.
class NetInterfaceIndex : public Value {
 public:
  explicit NetInterfaceIndex(UINT32 index) : index_(index) {}
  FWP_CONDITION_VALUE0 toConditionValue() override;

 private:
  UINT32 index_;
};

// Condition flag bits (FWP_CONDITION_FLAG_*).
class Flag : public Value {
 public:
  explicit Flag(UINT32 bits) : bits_(bits) {}
  FWP_CONDITION_VALUE0 toConditionValue() override;

 private:
  UINT32 bits_;
};

// A copy of a program's WFP application id. Copies own their bytes; two objects never share a
// blob.
class ApplicationId : public Value {
 public:
  // Throws std::runtime_error("Application id resolution failed") when WFP gives no id.
  explicit ApplicationId(const std::wstring& programPath);
  ApplicationId(const ApplicationId& other);
  ApplicationId& operator=(const ApplicationId& other);
  ~ApplicationId() = default;
  FWP_CONDITION_VALUE0 toConditionValue() override;

 private:
  void PointBlobAtBytes();

  std::vector<UINT8> bytes_;
  FWP_BYTE_BLOB blob_{};
};

// An interface LUID.
class NetInterfaceId : public Value {
 public:
  explicit NetInterfaceId(UINT64 luid) : luid_(luid) {}
  FWP_CONDITION_VALUE0 toConditionValue() override;

 private:
  UINT64 luid_;
};

}  // namespace sievra::value
