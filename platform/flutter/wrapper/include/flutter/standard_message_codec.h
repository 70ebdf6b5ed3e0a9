// The standard message codec over EncodableValue.
#pragma once

#include <memory>
#include <vector>

#include "encodable_value.h"
#include "message_codec.h"
#include "standard_codec_serializer.h"

namespace flutter {

// Built only through GetInstance, which keeps one instance per serializer for the life of the
// process; the constructor is protected and copying is deleted.
class StandardMessageCodec : public MessageCodec<EncodableValue> {
 public:
  // One shared instance per serializer; null means the standard serializer.
  static const StandardMessageCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  ~StandardMessageCodec();
  StandardMessageCodec(StandardMessageCodec const&) = delete;
  StandardMessageCodec& operator=(StandardMessageCodec const&) = delete;

 protected:
  explicit StandardMessageCodec(const StandardCodecSerializer* serializer);

  // Empty input gives a null value, not nullptr; nullptr means malformed bytes or bytes left after
  // the value.
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t* binary_message,
                                                        const size_t message_size) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue& message) const override;

 private:
  // Not owned; the serializer must outlive every use of the codec.
  const StandardCodecSerializer* serializer_;
};

}  // namespace flutter
