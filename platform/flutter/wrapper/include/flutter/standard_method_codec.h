// The standard method codec: calls and envelopes made of standard-codec values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "encodable_value.h"
#include "method_call.h"
#include "method_codec.h"
#include "standard_codec_serializer.h"

namespace flutter {

// A call is the method name as a string value followed by one arguments value; a reply is a flag
// byte, 0 then the result for success, 1 then code, message and details for an error.
class StandardMethodCodec : public MethodCodec<EncodableValue> {
 public:
  // One shared instance per serializer; null means the standard serializer.
  static const StandardMethodCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  ~StandardMethodCodec();
  StandardMethodCodec(StandardMethodCodec const&) = delete;
  StandardMethodCodec& operator=(StandardMethodCodec const&) = delete;

 protected:
  explicit StandardMethodCodec(const StandardCodecSerializer* serializer);

  // Empty input gives nullptr here, unlike the message codec; a call it decodes always has a
  // non-null arguments value, null when absent.
  std::unique_ptr<MethodCall<EncodableValue>> DecodeMethodCallInternal(
      const uint8_t* message, size_t message_size) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeMethodCallInternal(
      const MethodCall<EncodableValue>& method_call) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeSuccessEnvelopeInternal(
      const EncodableValue* result) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeErrorEnvelopeInternal(
      const std::string& error_code, const std::string& error_message,
      const EncodableValue* error_details) const override;
  // Also false for a flag other than 0 or 1, a non-string code, or a message that is neither
  // string nor null.
  bool DecodeAndProcessResponseEnvelopeInternal(
      const uint8_t* response, size_t response_size,
      MethodResult<EncodableValue>* result) const override;

 private:
  // Not owned; must outlive every use of the codec.
  const StandardCodecSerializer* serializer_;
};

}  // namespace flutter
