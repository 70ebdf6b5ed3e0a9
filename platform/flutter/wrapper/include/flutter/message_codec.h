// Translates between values and the bytes of a platform message.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace flutter {

// Subclasses implement only the two protected Internal methods; each public method forwards to one
// of them unchanged, so all decoding and encoding rules live in the subclass.
template <typename T>
class MessageCodec {
 public:
  MessageCodec() = default;
  virtual ~MessageCodec() = default;
  MessageCodec(MessageCodec<T> const&) = delete;
  MessageCodec& operator=(MessageCodec<T> const&) = delete;

  // Null when the bytes are not a valid message.
  std::unique_ptr<T> DecodeMessage(const uint8_t* binary_message, const size_t message_size) const {
    return DecodeMessageInternal(binary_message, message_size);
  }
  std::unique_ptr<T> DecodeMessage(const std::vector<uint8_t>& binary_message) const {
    const size_t size = binary_message.size();
    // An empty vector goes on as nullptr with size 0, so the subclass sees one form of empty input
    // whichever overload was used.
    return DecodeMessageInternal(size > 0 ? binary_message.data() : nullptr, size);
  }

  std::unique_ptr<std::vector<uint8_t>> EncodeMessage(const T& message) const {
    return EncodeMessageInternal(message);
  }

 protected:
  // Gets nullptr with size 0 when DecodeMessage was given an empty vector.
  virtual std::unique_ptr<T> DecodeMessageInternal(const uint8_t* binary_message,
                                                   const size_t message_size) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(const T& message) const = 0;
};

}  // namespace flutter
