// Byte streams over a message buffer. Reading past the end throws, so a malformed message
// makes the codec's decode fail instead of yielding invented values.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "flutter/byte_streams.h"

namespace flutter {

// Thrown by the reader on short input and by the serializer on unknown types or deep nesting; the
// codecs catch it as std::exception.
class MalformedMessage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keeps only a pointer to the bytes, so they must stay valid for the reader's life; location_
// counts from the start of the buffer.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  uint8_t ReadByte() override {
    Need(1);
    return bytes_[location_++];
  }
  void ReadBytes(uint8_t* buffer, size_t length) override {
    Need(length);
    if (length > 0) std::memcpy(buffer, bytes_ + location_, length);
    location_ += length;
  }
  void ReadAlignment(uint8_t alignment) override {
    // Alignment is measured from the buffer start: at location 5 with alignment 8, mod is 5 and 3
    // bytes are skipped to reach 8.
    const size_t mod = location_ % alignment;
    if (mod != 0) {
      Need(alignment - mod);
      location_ += alignment - mod;
    }
  }

  // Decoders use it to reject messages with bytes left after the value.
  bool AtEnd() const { return location_ == size_; }

 private:
  // Compares with the remaining bytes instead of adding to location_, so a huge length cannot wrap
  // around; location_ never passes size_, as every advance is checked first.
  void Need(size_t length) const {
    if (length > size_ - location_) throw MalformedMessage("message ends early");
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t location_ = 0;
};

class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer) : bytes_(buffer) {}

  void WriteByte(uint8_t byte) override { bytes_->push_back(byte); }
  void WriteBytes(const uint8_t* bytes, size_t length) override {
    if (length > 0) bytes_->insert(bytes_->end(), bytes, bytes + length);
  }
  void WriteAlignment(uint8_t alignment) override {
    // Pads with zero bytes: a buffer of 6 bytes with alignment 4 gets 2.
    const size_t mod = bytes_->size() % alignment;
    if (mod != 0) bytes_->insert(bytes_->end(), alignment - mod, 0);
  }

 private:
  std::vector<uint8_t>* bytes_;
};

}  // namespace flutter
