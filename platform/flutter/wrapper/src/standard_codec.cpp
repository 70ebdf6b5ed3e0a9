// The standard message codec's wire format: one type byte per value, little-endian numbers,
// sizes in 1, 3 or 5 bytes, typed arrays and doubles aligned to their element size.
#include <iostream>
#include <map>
#include <mutex>

#include "byte_buffer_streams.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace flutter {
namespace {

// Each encoded value starts with one of these bytes; a byte with no case in ReadValueOfType makes
// decoding throw.
enum class Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Nesting deeper than any real message would otherwise exhaust the stack on hostile input.
constexpr int kMaxDepth = 512;
// Per thread, so concurrent decodes through the shared codec instances each keep their own count
// of open lists and maps.
thread_local int read_depth = 0;

struct DepthGuard {
  // The count is undone before throwing, since a destructor does not run when its constructor
  // throws; with 512 containers open, the next list or map fails.
  DepthGuard() {
    if (++read_depth > kMaxDepth) {
      --read_depth;
      throw MalformedMessage("values nested too deeply");
    }
  }
  // Runs on normal return and on exceptions thrown below, so the count returns to its earlier
  // value when a read fails partway.
  ~DepthGuard() { --read_depth; }
};

// Elements are read one at a time, so a forged size cannot make us allocate before the bytes
// are known to be there.
template <typename T, typename ReadOne>
std::vector<T> ReadArray(size_t count, ReadOne read_one) {
  // A claimed count of 4294967295 in a 10-byte message throws MalformedMessage within a few
  // elements, with the vector holding only those read.
  std::vector<T> values;
  for (size_t i = 0; i < count; ++i) values.push_back(read_one());
  return values;
}

std::string ReadString(ByteStreamReader* stream, size_t size) {
  std::string text;
  // A fixed stack buffer serves the same end: a size of 10000 reads 4096, 4096 and 1808 bytes, and
  // a short stream throws before the string grows past what was there.
  uint8_t chunk[4096];
  while (size > 0) {
    const size_t n = size < sizeof chunk ? size : sizeof chunk;
    stream->ReadBytes(chunk, n);
    text.append(reinterpret_cast<const char*>(chunk), n);
    size -= n;
  }
  return text;
}

}  // namespace

StandardCodecSerializer::StandardCodecSerializer() = default;
StandardCodecSerializer::~StandardCodecSerializer() = default;

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  // Allocated and never freed, so codecs built on it stay usable while the process exits.
  static StandardCodecSerializer* instance = new StandardCodecSerializer;
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  // The type byte is dispatched through the virtual ReadValueOfType, and lists and maps call back
  // into ReadValue, so a subclass sees nested values too.
  const uint8_t type = stream->ReadByte();
  return ReadValueOfType(type, stream);
}

EncodableValue StandardCodecSerializer::ReadValueOfType(uint8_t type,
                                                        ByteStreamReader* stream) const {
  // Subclasses handle their own type bytes and call this for the rest; a byte with no case throws
  // MalformedMessage.
  switch (static_cast<Type>(type)) {
    case Type::kNull:
      return EncodableValue();
    case Type::kTrue:
      return EncodableValue(true);
    case Type::kFalse:
      return EncodableValue(false);
    case Type::kInt32:
      return EncodableValue(stream->ReadInt32());
    case Type::kInt64:
      return EncodableValue(stream->ReadInt64());
    case Type::kFloat64:
      // Padding follows the type byte, counted from the message start: with the type byte at
      // offset 0, 7 padding bytes are skipped and the double is read from offset 8.
      stream->ReadAlignment(8);
      return EncodableValue(stream->ReadDouble());
    case Type::kString:
      return EncodableValue(ReadString(stream, ReadSize(stream)));
    case Type::kUInt8List:
      return EncodableValue(
          ReadArray<uint8_t>(ReadSize(stream), [&] { return stream->ReadByte(); }));
    case Type::kInt32List: {
      // Count first, then padding: with the type byte at 0 and a one-byte count at 1, elements
      // start at offset 4 after 2 padding bytes.
      const size_t count = ReadSize(stream);
      stream->ReadAlignment(4);
      return EncodableValue(ReadArray<int32_t>(count, [&] { return stream->ReadInt32(); }));
    }
    case Type::kInt64List: {
      const size_t count = ReadSize(stream);
      stream->ReadAlignment(8);
      return EncodableValue(ReadArray<int64_t>(count, [&] { return stream->ReadInt64(); }));
    }
    case Type::kFloat64List: {
      const size_t count = ReadSize(stream);
      stream->ReadAlignment(8);
      return EncodableValue(ReadArray<double>(count, [&] { return stream->ReadDouble(); }));
    }
    case Type::kFloat32List: {
      const size_t count = ReadSize(stream);
      stream->ReadAlignment(4);
      return EncodableValue(ReadArray<float>(count, [&] {
        // Each float travels as the 32-bit pattern of an int32 and is copied bit for bit, so no
        // numeric conversion takes place.
        const int32_t bits = stream->ReadInt32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }));
    }
    case Type::kList: {
      DepthGuard guard;
      const size_t count = ReadSize(stream);
      return EncodableValue(ReadArray<EncodableValue>(count, [&] { return ReadValue(stream); }));
    }
    case Type::kMap: {
      DepthGuard guard;
      const size_t count = ReadSize(stream);
      EncodableMap map;
      for (size_t i = 0; i < count; ++i) {
        EncodableValue key = ReadValue(stream);
        EncodableValue value = ReadValue(stream);
        // A repeated key keeps the value read last.
        map.insert_or_assign(std::move(key), std::move(value));
      }
      return EncodableValue(std::move(map));
    }
    default:
      throw MalformedMessage("unsupported value type " + std::to_string(type));
  }
}

// Below 254 the byte is the size itself; 254 announces a 16-bit size and 255 a 32-bit one,
// matching WriteSize.
size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  const uint8_t byte = stream->ReadByte();
  if (byte < 254) return byte;
  if (byte == 254) return stream->ReadInt16();
  return static_cast<uint32_t>(stream->ReadInt32());
}

void StandardCodecSerializer::WriteSize(size_t size, ByteStreamWriter* stream) const {
  // Sizes take the shortest form: 200 is one byte, 300 is byte 254 then the 16-bit value 300, and
  // 70000 is byte 255 then the 32-bit value 70000.
  if (size < 254) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    stream->WriteByte(254);
    stream->WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(size)));
  } else {
    stream->WriteByte(255);
    stream->WriteInt32(static_cast<int32_t>(static_cast<uint32_t>(size)));
  }
}

namespace {

template <typename T>
void WriteArray(const std::vector<T>& values, ByteStreamWriter* stream, uint8_t alignment,
                void (*write_one)(ByteStreamWriter*, T)) {
  // Padding follows the size, in the order ReadValueOfType reads them; every caller here passes 4
  // or 8.
  if (alignment > 1) stream->WriteAlignment(alignment);
  // write_one is a plain function pointer, so the captureless lambdas at the call sites convert to
  // it.
  for (T value : values) write_one(stream, value);
}

void Put(ByteStreamWriter* stream, Type type) { stream->WriteByte(static_cast<uint8_t>(type)); }

}  // namespace

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  if (std::holds_alternative<std::monostate>(value)) {
    Put(stream, Type::kNull);
  } else if (const auto* b = std::get_if<bool>(&value)) {
    Put(stream, *b ? Type::kTrue : Type::kFalse);
  } else if (const auto* i32 = std::get_if<int32_t>(&value)) {
    // Integers keep their stored width: an int64 holding a small number still takes type kInt64
    // and 8 bytes.
    Put(stream, Type::kInt32);
    stream->WriteInt32(*i32);
  } else if (const auto* i64 = std::get_if<int64_t>(&value)) {
    Put(stream, Type::kInt64);
    stream->WriteInt64(*i64);
  } else if (const auto* d = std::get_if<double>(&value)) {
    Put(stream, Type::kFloat64);
    // Mirrors the read side: padding to a multiple of 8 from the buffer start, then the 8 bytes of
    // the double.
    stream->WriteAlignment(8);
    stream->WriteDouble(*d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    Put(stream, Type::kString);
    WriteSize(s->size(), stream);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(s->data()), s->size());
  } else if (const auto* u8 = std::get_if<std::vector<uint8_t>>(&value)) {
    Put(stream, Type::kUInt8List);
    WriteSize(u8->size(), stream);
    stream->WriteBytes(u8->data(), u8->size());
  } else if (const auto* l32 = std::get_if<std::vector<int32_t>>(&value)) {
    Put(stream, Type::kInt32List);
    WriteSize(l32->size(), stream);
    WriteArray<int32_t>(*l32, stream, 4, [](ByteStreamWriter* w, int32_t v) { w->WriteInt32(v); });
  } else if (const auto* l64 = std::get_if<std::vector<int64_t>>(&value)) {
    Put(stream, Type::kInt64List);
    WriteSize(l64->size(), stream);
    WriteArray<int64_t>(*l64, stream, 8, [](ByteStreamWriter* w, int64_t v) { w->WriteInt64(v); });
  } else if (const auto* ld = std::get_if<std::vector<double>>(&value)) {
    Put(stream, Type::kFloat64List);
    WriteSize(ld->size(), stream);
    WriteArray<double>(*ld, stream, 8, [](ByteStreamWriter* w, double v) { w->WriteDouble(v); });
  } else if (const auto* lf = std::get_if<std::vector<float>>(&value)) {
    Put(stream, Type::kFloat32List);
    WriteSize(lf->size(), stream);
    WriteArray<float>(*lf, stream, 4, [](ByteStreamWriter* w, float v) {
      int32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      w->WriteInt32(bits);
    });
  } else if (const auto* list = std::get_if<EncodableList>(&value)) {
    Put(stream, Type::kList);
    WriteSize(list->size(), stream);
    // WriteValue is virtual, so a subclass also writes custom values nested in lists and maps.
    for (const EncodableValue& item : *list) WriteValue(item, stream);
  } else if (const auto* map = std::get_if<EncodableMap>(&value)) {
    Put(stream, Type::kMap);
    WriteSize(map->size(), stream);
    // Entries go out in the map's own iteration order, key then value.
    for (const auto& [key, item] : *map) {
      WriteValue(key, stream);
      WriteValue(item, stream);
    }
  } else {
    // A custom value needs a serializer that knows its type; a null keeps the message whole.
    std::cerr << "StandardCodecSerializer: a custom value needs a codec extension; "
                 "written as null"
              << std::endl;
    Put(stream, Type::kNull);
  }
}

// ---- StandardMessageCodec ----

namespace {

template <typename Codec>
const Codec& SharedInstance(const StandardCodecSerializer* serializer,
                            Codec* (*make)(const StandardCodecSerializer*)) {
  // Both are heap objects never freed, so codecs handed out stay valid during exit; each Codec
  // type has its own mutex and map, as these statics belong to the template instance.
  static std::mutex* mutex = new std::mutex;
  static auto* instances = new std::map<const StandardCodecSerializer*, Codec*>;
  // Null maps to the standard serializer before lookup, so GetInstance() and
  // GetInstance(&StandardCodecSerializer::GetInstance()) return the same codec.
  if (serializer == nullptr) serializer = &StandardCodecSerializer::GetInstance();
  std::lock_guard lock(*mutex);
  // operator[] inserts a null entry on first use, which the next line fills; the lock keeps two
  // threads from building two codecs for one serializer.
  Codec*& instance = (*instances)[serializer];
  if (instance == nullptr) instance = make(serializer);
  return *instance;
}

}  // namespace

StandardMessageCodec::StandardMessageCodec(const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}
StandardMessageCodec::~StandardMessageCodec() = default;

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  return SharedInstance<StandardMessageCodec>(
      serializer, [](const StandardCodecSerializer* s) { return new StandardMessageCodec(s); });
}

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(
    const uint8_t* binary_message, const size_t message_size) const {
  // Empty input is a valid message holding null, and yields a null value rather than nullptr.
  if (binary_message == nullptr || message_size == 0) return std::make_unique<EncodableValue>();
  try {
    ByteBufferStreamReader reader(binary_message, message_size);
    auto value = std::make_unique<EncodableValue>(serializer_->ReadValue(&reader));
    // The message must hold exactly one value; any byte left after it fails the whole decode.
    if (!reader.AtEnd()) return nullptr;
    return value;
  } catch (const std::exception& e) {
    std::cerr << "StandardMessageCodec: malformed message: " << e.what() << std::endl;
    return nullptr;
  }
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::EncodeMessageInternal(
    const EncodableValue& message) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter writer(bytes.get());
  serializer_->WriteValue(message, &writer);
  return bytes;
}

// ---- StandardMethodCodec ----

StandardMethodCodec::StandardMethodCodec(const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}
StandardMethodCodec::~StandardMethodCodec() = default;

const StandardMethodCodec& StandardMethodCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  return SharedInstance<StandardMethodCodec>(
      serializer, [](const StandardCodecSerializer* s) { return new StandardMethodCodec(s); });
}

std::unique_ptr<MethodCall<EncodableValue>> StandardMethodCodec::DecodeMethodCallInternal(
    const uint8_t* message, size_t message_size) const {
  // An empty call has no method name, so it is rejected, unlike an empty message.
  if (message == nullptr || message_size == 0) return nullptr;
  try {
    ByteBufferStreamReader reader(message, message_size);
    EncodableValue name = serializer_->ReadValue(&reader);
    const auto* method_name = std::get_if<std::string>(&name);
    // A call whose first value is not a string is rejected.
    if (method_name == nullptr) return nullptr;
    // Arguments are always read, so a decoded call never has a null arguments pointer; absent
    // arguments arrive as a null value.
    auto arguments = std::make_unique<EncodableValue>(serializer_->ReadValue(&reader));
    if (!reader.AtEnd()) return nullptr;
    return std::make_unique<MethodCall<EncodableValue>>(*method_name, std::move(arguments));
  } catch (const std::exception& e) {
    std::cerr << "StandardMethodCodec: malformed method call: " << e.what() << std::endl;
    return nullptr;
  }
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& method_call) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter writer(bytes.get());
  serializer_->WriteValue(EncodableValue(method_call.method_name()), &writer);
  // Missing arguments are written as null, so the receiver still finds two values.
  serializer_->WriteValue(
      method_call.arguments() != nullptr ? *method_call.arguments() : EncodableValue(), &writer);
  return bytes;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter writer(bytes.get());
  // Flag byte 0 marks success; the result, or null when none is given, follows.
  writer.WriteByte(0);
  serializer_->WriteValue(result != nullptr ? *result : EncodableValue(), &writer);
  return bytes;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& error_code, const std::string& error_message,
    const EncodableValue* error_details) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter writer(bytes.get());
  // Flag byte 1 marks an error, followed by code, message and details in that order.
  writer.WriteByte(1);
  serializer_->WriteValue(EncodableValue(error_code), &writer);
  // An empty message travels as null, as Dart's PlatformException has no message then.
  serializer_->WriteValue(error_message.empty() ? EncodableValue() : EncodableValue(error_message),
                          &writer);
  // Missing details are written as null, so the envelope always holds three values after the flag.
  serializer_->WriteValue(error_details != nullptr ? *error_details : EncodableValue(), &writer);
  return bytes;
}

bool StandardMethodCodec::DecodeAndProcessResponseEnvelopeInternal(
    const uint8_t* response, size_t response_size, MethodResult<EncodableValue>* result) const {
  if (response == nullptr || response_size == 0) {
    result->NotImplemented();
    // Returning true keeps MethodChannel from logging an unreadable reply.
    return true;
  }
  try {
    ByteBufferStreamReader reader(response, response_size);
    const uint8_t flag = reader.ReadByte();
    if (flag == 0) {
      EncodableValue value = serializer_->ReadValue(&reader);
      // Bytes after the result make the reply invalid, and result is then not called.
      if (!reader.AtEnd()) return false;
      // A null result calls Success with no value rather than passing a null value.
      if (value.IsNull()) {
        result->Success();
      } else {
        result->Success(value);
      }
      return true;
    }
    if (flag != 1) return false;
    EncodableValue code = serializer_->ReadValue(&reader);
    EncodableValue message = serializer_->ReadValue(&reader);
    EncodableValue details = serializer_->ReadValue(&reader);
    // Dart may append a stack trace text.
    if (!reader.AtEnd()) {
      // The stack trace is read only to consume it and is not passed on; nothing may follow it.
      EncodableValue stack_trace = serializer_->ReadValue(&reader);
      if (!reader.AtEnd()) return false;
    }
    const auto* code_text = std::get_if<std::string>(&code);
    const auto* message_text = std::get_if<std::string>(&message);
    // The code must be a string; the message may be a string or null, and null becomes an empty
    // string for Error.
    if (code_text == nullptr || (message_text == nullptr && !message.IsNull())) return false;
    const std::string message_value = message_text != nullptr ? *message_text : std::string();
    // Null details choose the two-argument Error, so handlers get no details rather than a null
    // value.
    if (details.IsNull()) {
      result->Error(*code_text, message_value);
    } else {
      result->Error(*code_text, message_value, details);
    }
    return true;
  } catch (const std::exception& e) {
    std::cerr << "StandardMethodCodec: malformed reply: " << e.what() << std::endl;
    return false;
  }
}

}  // namespace flutter
