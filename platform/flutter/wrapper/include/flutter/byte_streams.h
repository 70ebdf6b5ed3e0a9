// Byte streams that codec serializers read from and write to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace flutter {

class ByteStreamReader {
 public:
  ByteStreamReader() = default;
  virtual ~ByteStreamReader() = default;

  virtual uint8_t ReadByte() = 0;
  virtual void ReadBytes(uint8_t* buffer, size_t length) = 0;
  // Skips to the next multiple of `alignment` from the start of the message.
  virtual void ReadAlignment(uint8_t alignment) = 0;

  // Little-endian, as the wire format is.
  uint16_t ReadInt16() {
    uint8_t b[2];
    ReadBytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  int32_t ReadInt32() {
    uint8_t b[4];
    ReadBytes(b, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) |
                                (static_cast<uint32_t>(b[3]) << 24));
  }
  int64_t ReadInt64() {
    uint8_t b[8];
    ReadBytes(b, 8);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | b[i];
    return static_cast<int64_t>(value);
  }
  double ReadDouble() {
    const int64_t bits = ReadInt64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

class ByteStreamWriter {
 public:
  ByteStreamWriter() = default;
  virtual ~ByteStreamWriter() = default;

  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* bytes, size_t length) = 0;
  // Pads with zero bytes to the next multiple of `alignment` from the start of the message.
  virtual void WriteAlignment(uint8_t alignment) = 0;

  void WriteInt16(int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    WriteBytes(b, 2);
  }
  void WriteInt32(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    WriteBytes(b, 4);
  }
  void WriteInt64(int64_t value) {
    auto v = static_cast<uint64_t>(value);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i, v >>= 8) b[i] = static_cast<uint8_t>(v);
    WriteBytes(b, 8);
  }
  void WriteDouble(double value) {
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInt64(bits);
  }
};

}  // namespace flutter
