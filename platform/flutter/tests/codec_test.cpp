// The standard codecs against the wire format's known byte sequences.
#include <gtest/gtest.h>

#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;

const flutter::StandardMessageCodec& MessageCodec() {
  return flutter::StandardMessageCodec::GetInstance();
}
const flutter::StandardMethodCodec& MethodCodec() {
  return flutter::StandardMethodCodec::GetInstance();
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct KnownValue {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

std::vector<KnownValue> KnownValues() {
  const Bytes one_double = {0, 0, 0, 0, 0, 0, 0xf0, 0x3f};
  return {
      {"null", EncodableValue(), {0x00}},
      {"true", EncodableValue(true), {0x01}},
      {"false", EncodableValue(false), {0x02}},
      {"int32", EncodableValue(int32_t{1}), {0x03, 1, 0, 0, 0}},
      {"negative_int32", EncodableValue(int32_t{-2}), {0x03, 0xfe, 0xff, 0xff, 0xff}},
      {"int64", EncodableValue(int64_t{1} << 32), {0x04, 0, 0, 0, 0, 1, 0, 0, 0}},
      // A double is aligned to 8 bytes from the start of the message.
      {"double", EncodableValue(1.0), Concat({{0x06, 0, 0, 0, 0, 0, 0, 0}, one_double})},
      {"double_in_list", EncodableValue(EncodableList{EncodableValue(1.0)}),
       Concat({{0x0c, 0x01, 0x06, 0, 0, 0, 0, 0}, one_double})},
      {"string", EncodableValue("hello"), {0x07, 5, 'h', 'e', 'l', 'l', 'o'}},
      {"utf8_string", EncodableValue("\xc3\xa9"), {0x07, 2, 0xc3, 0xa9}},
      {"empty_string", EncodableValue(""), {0x07, 0}},
      {"list",
       EncodableValue(EncodableList{EncodableValue(int32_t{1}), EncodableValue("a")}),
       {0x0c, 2, 0x03, 1, 0, 0, 0, 0x07, 1, 'a'}},
      {"map",
       EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue()}}),
       {0x0d, 1, 0x07, 1, 'a', 0x00}},
      {"uint8_list", EncodableValue(Bytes{1, 2}), {0x08, 2, 1, 2}},
      {"int32_list", EncodableValue(std::vector<int32_t>{1}), {0x09, 1, 0, 0, 1, 0, 0, 0}},
      {"int64_list",
       EncodableValue(std::vector<int64_t>{1}),
       {0x0a, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"float64_list", EncodableValue(std::vector<double>{1.0}),
       Concat({{0x0b, 1, 0, 0, 0, 0, 0, 0}, one_double})},
      {"float32_list",
       EncodableValue(std::vector<float>{1.0f}),
       {0x0e, 1, 0, 0, 0x00, 0x00, 0x80, 0x3f}},
  };
}

TEST(StandardMessageCodec, EncodesAndDecodesKnownByteSequences) {
  for (const KnownValue& known : KnownValues()) {
    SCOPED_TRACE(known.name);
    auto encoded = MessageCodec().EncodeMessage(known.value);
    EXPECT_EQ(*encoded, known.bytes);
    auto decoded = MessageCodec().DecodeMessage(known.bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, known.value);
  }
}

TEST(StandardMessageCodec, SizesUseOneThreeOrFiveBytes) {
  struct Case {
    size_t length;
    Bytes header;
  };
  const Case cases[] = {
      {253, {0x07, 253}},
      {254, {0x07, 254, 254, 0}},
      {0xffff, {0x07, 254, 0xff, 0xff}},
      {0x10000, {0x07, 255, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'x');
    auto encoded = MessageCodec().EncodeMessage(EncodableValue(text));
    ASSERT_EQ(encoded->size(), c.header.size() + c.length);
    EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), encoded->begin()));
    auto decoded = MessageCodec().DecodeMessage(*encoded);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(std::get<std::string>(*decoded), text);
  }
}

TEST(StandardMessageCodec, NestedValuesRoundTrip) {
  EncodableMap inner{{EncodableValue(int32_t{7}), EncodableValue(std::vector<double>{0.5, -2})},
                     {EncodableValue("k"), EncodableValue(EncodableList{})}};
  EncodableValue value(EncodableList{EncodableValue(inner), EncodableValue(int64_t{-5}),
                                     EncodableValue(std::numeric_limits<double>::infinity()),
                                     EncodableValue(std::vector<float>{1.5f, 2.5f, 3.5f})});
  auto decoded = MessageCodec().DecodeMessage(*MessageCodec().EncodeMessage(value));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(*decoded, value);
  // An empty message is Dart's null.
  EXPECT_TRUE(MessageCodec().DecodeMessage(nullptr, 0)->IsNull());
}

TEST(StandardMessageCodec, MalformedInputFailsWithoutInventingValues) {
  Bytes deep;
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x0c, 0x01});
  deep.push_back(0x00);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"truncated_int32", {0x03, 1, 0}},
      {"truncated_double", {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"short_string", {0x07, 5, 'h'}},
      {"missing_size", {0x07}},
      {"unknown_type", {0x63}},
      {"type_after_the_last", {0x0f}},
      {"trailing_bytes", {0x00, 0x00}},
      {"huge_list_without_items", {0x0c, 255, 0xff, 0xff, 0xff, 0xff}},
      {"huge_float64_list", {0x0b, 255, 0xff, 0xff, 0xff, 0x7f, 0, 0}},
      {"map_missing_value", {0x0d, 1, 0x07, 1, 'a'}},
      {"nesting_too_deep", deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageCodec().DecodeMessage(c.bytes), nullptr);
  }
}

TEST(StandardMethodCodec, MethodCallIsNameThenArguments) {
  flutter::MethodCall<EncodableValue> call("m", std::make_unique<EncodableValue>(int32_t{1}));
  const Bytes bytes = {0x07, 1, 'm', 0x03, 1, 0, 0, 0};
  EXPECT_EQ(*MethodCodec().EncodeMethodCall(call), bytes);
  auto decoded = MethodCodec().DecodeMethodCall(bytes);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->method_name(), "m");
  ASSERT_NE(decoded->arguments(), nullptr);
  EXPECT_EQ(*decoded->arguments(), EncodableValue(int32_t{1}));

  flutter::MethodCall<EncodableValue> no_arguments("go", nullptr);
  EXPECT_EQ(*MethodCodec().EncodeMethodCall(no_arguments), (Bytes{0x07, 2, 'g', 'o', 0x00}));
}

TEST(StandardMethodCodec, MalformedMethodCallsAreRejected) {
  const Bytes cases[] = {
      {},                          // nothing at all
      {0x03, 1, 0, 0, 0, 0x00},    // the name is not a string
      {0x07, 1, 'm'},              // no arguments value
      {0x07, 1, 'm', 0x00, 0x00},  // bytes after the arguments
      {0x07, 9, 'm', 0x00},        // the name runs past the end
  };
  for (const Bytes& bytes : cases) EXPECT_EQ(MethodCodec().DecodeMethodCall(bytes), nullptr);
}

TEST(StandardMethodCodec, EnvelopesHaveTheirKnownBytes) {
  EncodableValue ok("ok");
  EXPECT_EQ(*MethodCodec().EncodeSuccessEnvelope(&ok), (Bytes{0x00, 0x07, 2, 'o', 'k'}));
  EXPECT_EQ(*MethodCodec().EncodeSuccessEnvelope(), (Bytes{0x00, 0x00}));
  EncodableValue details(int32_t{3});
  EXPECT_EQ(*MethodCodec().EncodeErrorEnvelope("E", "msg", &details),
            (Bytes{0x01, 0x07, 1, 'E', 0x07, 3, 'm', 's', 'g', 0x03, 3, 0, 0, 0}));
  // An empty message and no details travel as nulls.
  EXPECT_EQ(*MethodCodec().EncodeErrorEnvelope("E"), (Bytes{0x01, 0x07, 1, 'E', 0x00, 0x00}));
}

// What a decoded reply turned into.
struct Outcome {
  std::string kind;
  std::optional<EncodableValue> value;
  std::string code;
  std::string message;
};

std::optional<Outcome> Process(const Bytes& reply) {
  Outcome outcome;
  flutter::MethodResultFunctions<EncodableValue> result(
      [&](const EncodableValue* value) {
        outcome.kind = "success";
        if (value != nullptr) outcome.value = *value;
      },
      [&](const std::string& code, const std::string& message, const EncodableValue* details) {
        outcome.kind = "error";
        outcome.code = code;
        outcome.message = message;
        if (details != nullptr) outcome.value = *details;
      },
      [&] { outcome.kind = "not_implemented"; });
  if (!MethodCodec().DecodeAndProcessResponseEnvelope(reply.empty() ? nullptr : reply.data(),
                                                      reply.size(), &result))
    return std::nullopt;
  return outcome;
}

TEST(StandardMethodCodec, RepliesReachTheResult) {
  auto success = Process({0x00, 0x07, 2, 'o', 'k'});
  ASSERT_TRUE(success);
  EXPECT_EQ(success->kind, "success");
  EXPECT_EQ(success->value, EncodableValue("ok"));

  auto null_success = Process({0x00, 0x00});
  ASSERT_TRUE(null_success);
  EXPECT_EQ(null_success->kind, "success");
  EXPECT_FALSE(null_success->value.has_value());

  auto error = Process({0x01, 0x07, 1, 'E', 0x07, 1, 'm', 0x03, 3, 0, 0, 0});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, "error");
  EXPECT_EQ(error->code, "E");
  EXPECT_EQ(error->message, "m");
  EXPECT_EQ(error->value, EncodableValue(int32_t{3}));

  // Dart may add a stack trace after the details.
  auto with_trace = Process({0x01, 0x07, 1, 'E', 0x00, 0x00, 0x07, 1, 't'});
  ASSERT_TRUE(with_trace);
  EXPECT_EQ(with_trace->code, "E");
  EXPECT_EQ(with_trace->message, "");

  auto empty = Process({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind, "not_implemented");
}

TEST(StandardMethodCodec, MalformedRepliesAreRejectedWithoutAnAnswer) {
  const Bytes cases[] = {
      {0x02, 0x00},                                  // no such envelope
      {0x00},                                        // success without its value
      {0x00, 0x00, 0x00},                            // bytes after the value
      {0x01, 0x03, 1, 0, 0, 0, 0x00, 0x00},          // the error code is not a string
      {0x01, 0x07, 1, 'E', 0x03, 1, 0, 0, 0, 0x00},  // the error message is not a string
      {0x01, 0x07, 1, 'E'},                          // message and details missing
  };
  for (const Bytes& reply : cases) EXPECT_FALSE(Process(reply).has_value());
}

TEST(EncodableValue, LongValueAndNullAndOrdering) {
  EXPECT_EQ(EncodableValue(int32_t{-3}).LongValue(), -3);
  EXPECT_EQ(EncodableValue(int64_t{1} << 40).LongValue(), int64_t{1} << 40);
  EXPECT_THROW(EncodableValue("x").LongValue(), std::bad_variant_access);
  EXPECT_TRUE(EncodableValue().IsNull());
  EXPECT_TRUE(std::holds_alternative<std::string>(EncodableValue("literal")));
  EncodableMap map{{EncodableValue("b"), EncodableValue(1)},
                   {EncodableValue("a"), EncodableValue(2)}};
  EXPECT_EQ(map.begin()->first, EncodableValue("a"));
}

// Two equal keys nested `depth` deep: map keys, or lists (0x0d: map of one entry, 0x0c: list).
Bytes MapWithTwoEqualNestedKeys(uint8_t container, int depth) {
  Bytes key;
  for (int i = 0; i < depth; ++i) key.insert(key.end(), {container, 0x01});
  key.insert(key.end(), {0x03, 1, 0, 0, 0});
  if (container == 0x0d)
    for (int i = 0; i < depth; ++i) key.push_back(0x00);  // each level's value: null
  return Concat({{0x0d, 0x02}, key, {0x00}, key, {0x01}});
}

TEST(EncodableValue, EqualKeysNestedFortyDeepDecodeInLinearTime) {
  for (const uint8_t container : {uint8_t{0x0d}, uint8_t{0x0c}}) {
    const Bytes message = MapWithTwoEqualNestedKeys(container, 40);
    auto decoded = MessageCodec().DecodeMessage(message);
    ASSERT_NE(decoded, nullptr) << int{container};
    // The second key equals the first, so it replaces nothing and the map keeps one entry.
    const auto* map = std::get_if<EncodableMap>(decoded.get());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 1u);
  }
}

// The order must stay std::variant's: by alternative, then by value, sequences
// lexicographically, map entries by key then value.
TEST(EncodableValue, OrderingFollowsTheVariantsOrder) {
  using Variant = flutter::internal::EncodableValueVariant;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<EncodableValue> values = {
      EncodableValue(),
      EncodableValue(false),
      EncodableValue(true),
      EncodableValue(int32_t{-1}),
      EncodableValue(int32_t{2}),
      EncodableValue(int64_t{1}),
      EncodableValue(1.5),
      EncodableValue(nan),
      EncodableValue(""),
      EncodableValue("a"),
      EncodableValue("ab"),
      EncodableValue(Bytes{1}),
      EncodableValue(Bytes{1, 0}),
      EncodableValue(std::vector<double>{nan, 1.0}),
      EncodableValue(std::vector<double>{nan, 2.0}),
      EncodableValue(EncodableList{}),
      EncodableValue(EncodableList{EncodableValue(1)}),
      EncodableValue(EncodableList{EncodableValue(1), EncodableValue()}),
      EncodableValue(EncodableList{EncodableValue("a")}),
      EncodableValue(EncodableMap{}),
      EncodableValue(EncodableMap{{EncodableValue(1), EncodableValue(2)}}),
      EncodableValue(EncodableMap{{EncodableValue(1), EncodableValue(3)}}),
      EncodableValue(EncodableMap{{EncodableValue(2), EncodableValue()}}),
      EncodableValue(EncodableMap{{EncodableValue(1), EncodableValue(2)},
                                  {EncodableValue(5), EncodableValue()}}),
      EncodableValue(std::vector<float>{0.5f}),
  };
  for (const EncodableValue& a : values) {
    for (const EncodableValue& b : values) {
      const bool variant_less = static_cast<const Variant&>(a) < static_cast<const Variant&>(b);
      const bool variant_greater = static_cast<const Variant&>(b) < static_cast<const Variant&>(a);
      EXPECT_EQ(a < b, variant_less);
      const std::partial_ordering order = a <=> b;
      EXPECT_EQ(order < 0, variant_less);
      EXPECT_EQ(order > 0, variant_greater);
    }
  }
}

}  // namespace
