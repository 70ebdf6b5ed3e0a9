// Bytes as a standard-codec message, a method call and a reply envelope. A message that decodes
// must re-encode to bytes that decode to the same value and encode the same way again.
#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using flutter::EncodableValue;

void RoundTripMessage(const std::uint8_t* data, std::size_t size) {
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  std::unique_ptr<EncodableValue> value = codec.DecodeMessage(data, size);
  if (!value) return;
  std::unique_ptr<std::vector<std::uint8_t>> encoded = codec.EncodeMessage(*value);
  if (!encoded) __builtin_trap();
  std::unique_ptr<EncodableValue> again = codec.DecodeMessage(*encoded);
  if (!again) __builtin_trap();
  // Bytes, not values: a NaN is not equal to itself.
  std::unique_ptr<std::vector<std::uint8_t>> encoded_again = codec.EncodeMessage(*again);
  if (!encoded_again || *encoded_again != *encoded) __builtin_trap();
  // Comparison visits the whole value; it must not cost more than the decode did.
  if (*value < *again || *again < *value) __builtin_trap();
}

void DecodeMethodCall(const std::uint8_t* data, std::size_t size) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  auto call = codec.DecodeMethodCall(data, size);
  if (!call) return;
  auto encoded = codec.EncodeMethodCall(*call);
  if (!encoded) __builtin_trap();
  auto again = codec.DecodeMethodCall(*encoded);
  if (!again || again->method_name() != call->method_name()) __builtin_trap();
}

void DecodeEnvelope(const std::uint8_t* data, std::size_t size) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  int answers = 0;
  auto result = std::make_unique<flutter::MethodResultFunctions<EncodableValue>>(
      [&](const EncodableValue*) { ++answers; },
      [&](const std::string&, const std::string&, const EncodableValue*) { ++answers; },
      [&] { ++answers; });
  const bool decoded = codec.DecodeAndProcessResponseEnvelope(data, size, result.get());
  if (answers > 1 || (decoded && answers != 1) || (!decoded && answers != 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RoundTripMessage(data, size);
  DecodeMethodCall(data, size);
  DecodeEnvelope(data, size);
  return 0;
}
