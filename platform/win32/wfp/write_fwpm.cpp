// Handing objects out: each result is one block (a pool of the pieces its pointers reach),
// released as a whole by FwpmFreeMemory0.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "convert.h"

namespace winsim::wfp {
namespace {

// Owns every calloc'd piece reachable from one result and frees them all when destroyed. Copying
// is disabled so that no two pools free the same pieces.
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (void* p : pieces_) std::free(p);
  }

  template <class T>
  T* New(std::size_t count = 1) {
    // calloc zeroes each piece, so any field not filled later reads as zero or null. It returns
    // null when count times sizeof(T) overflows, which becomes bad_alloc. A count of 0 still
    // allocates one element, so an empty array has a non-null address that can key Blocks.
    void* p = std::calloc(count == 0 ? 1 : count, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    pieces_.push_back(p);
    return static_cast<T*>(p);
  }
  wchar_t* Text(const std::optional<std::wstring>& text) {
    if (!text) return nullptr;
    // Copies the terminator as well. A missing optional yields null rather than an empty string.
    wchar_t* out = New<wchar_t>(text->size() + 1);
    std::memcpy(out, text->c_str(), (text->size() + 1) * sizeof(wchar_t));
    return out;
  }
  GUID* Guid(const std::optional<GUID>& g) {
    if (!g) return nullptr;
    GUID* out = New<GUID>();
    *out = *g;
    return out;
  }
  // Empty bytes give a zero size and null data instead of a one-byte piece.
  FWP_BYTE_BLOB BlobValue(const Bytes& bytes) {
    FWP_BYTE_BLOB blob{static_cast<UINT32>(bytes.size()), nullptr};
    if (!bytes.empty()) {
      blob.data = New<UINT8>(bytes.size());
      std::memcpy(blob.data, bytes.data(), bytes.size());
    }
    return blob;
  }
  FWP_BYTE_BLOB* Blob(const Bytes& bytes) {
    FWP_BYTE_BLOB* blob = New<FWP_BYTE_BLOB>();
    *blob = BlobValue(bytes);
    return blob;
  }

 private:
  std::vector<void*> pieces_;
};

std::mutex& BlocksMutex() {
  static std::mutex m;
  return m;
}
// Maps the top pointer handed to a caller to the pool holding its pieces. The map is never
// destroyed, so lookups still work during static destruction.
std::unordered_map<void*, std::unique_ptr<Pool>>& Blocks() {
  static auto* blocks = new std::unordered_map<void*, std::unique_ptr<Pool>>();
  return *blocks;
}

// The key is top, the pointer returned. Pointers inside the block are not keys and cannot release
// it.
template <class T>
T* Register(std::unique_ptr<Pool> pool, T* top) {
  std::lock_guard lock(BlocksMutex());
  Blocks()[top] = std::move(pool);
  return top;
}

FWPM_DISPLAY_DATA0 DisplayOut(Pool& pool, const Display& d) {
  return {pool.Text(d.name), pool.Text(d.description)};
}

// Scalars up to 32 bits sit in the union itself. 64-bit integers, doubles, byte arrays, blobs,
// SIDs and strings are pool pieces the union points to. Types not listed leave only the type set.
template <class V>
void CommonValueOut(Pool& pool, const Value& v, V* out) {
  out->type = static_cast<FWP_DATA_TYPE>(v.type);
  switch (v.type) {
    case FWP_UINT8:
      out->uint8 = static_cast<UINT8>(v.scalar);
      break;
    case FWP_UINT16:
      out->uint16 = static_cast<UINT16>(v.scalar);
      break;
    case FWP_UINT32:
      out->uint32 = static_cast<UINT32>(v.scalar);
      break;
    case FWP_INT8:
      out->int8 = static_cast<INT8>(v.scalar);
      break;
    case FWP_INT16:
      out->int16 = static_cast<INT16>(v.scalar);
      break;
    case FWP_INT32:
      out->int32 = static_cast<INT32>(v.scalar);
      break;
    case FWP_FLOAT:
      // Copies the first sizeof(float) bytes of scalar's storage.
      std::memcpy(&out->float32, &v.scalar, sizeof(float));
      break;
    case FWP_UINT64:
      out->uint64 = pool.New<UINT64>();
      *out->uint64 = v.scalar;
      break;
    case FWP_INT64:
      out->int64 = pool.New<INT64>();
      *out->int64 = static_cast<INT64>(v.scalar);
      break;
    case FWP_DOUBLE:
      out->double64 = pool.New<double>();
      std::memcpy(out->double64, &v.scalar, sizeof(double));
      break;
    case FWP_BYTE_ARRAY16_TYPE:
      out->byteArray16 = pool.New<FWP_BYTE_ARRAY16>();
      // At most 16 bytes are copied, and a shorter value leaves the rest zero. For example, 4
      // bytes fill positions 0 to 3 and positions 4 to 15 stay zero.
      std::memcpy(out->byteArray16->byteArray16, v.bytes.data(),
                  std::min<std::size_t>(16, v.bytes.size()));
      break;
    case FWP_BYTE_ARRAY6_TYPE:
      out->byteArray6 = pool.New<FWP_BYTE_ARRAY6>();
      std::memcpy(out->byteArray6->byteArray6, v.bytes.data(),
                  std::min<std::size_t>(6, v.bytes.size()));
      break;
    case FWP_BYTE_BLOB_TYPE:
    case FWP_SECURITY_DESCRIPTOR_TYPE:
    case FWP_TOKEN_ACCESS_INFORMATION_TYPE:
      out->byteBlob = pool.Blob(v.bytes);
      break;
    case FWP_SID: {
      // Empty bytes still get one zeroed byte, since New turns a count of 0 into 1.
      UINT8* sid = pool.New<UINT8>(v.bytes.size());
      std::memcpy(sid, v.bytes.data(), v.bytes.size());
      out->sid = sid;
      break;
    }
    case FWP_UNICODE_STRING_TYPE:
      out->unicodeString = pool.Text(v.text);
      break;
    default:
      break;
  }
}

FWP_VALUE0 ValueOut(Pool& pool, const Value& v) {
  FWP_VALUE0 out{};
  CommonValueOut(pool, v, &out);
  return out;
}

// Address masks and ranges exist only in condition values; other types go to the shared
// conversion.
FWP_CONDITION_VALUE0 ConditionValueOut(Pool& pool, const Value& v) {
  FWP_CONDITION_VALUE0 out{};
  switch (v.type) {
    case FWP_V4_ADDR_MASK:
      out.type = FWP_V4_ADDR_MASK;
      out.v4AddrMask = pool.New<FWP_V4_ADDR_AND_MASK>();
      // The bytes hold the 4-byte address and then the 4-byte mask.
      std::memcpy(&out.v4AddrMask->addr, v.bytes.data(), 4);
      std::memcpy(&out.v4AddrMask->mask, v.bytes.data() + 4, 4);
      return out;
    case FWP_V6_ADDR_MASK:
      out.type = FWP_V6_ADDR_MASK;
      out.v6AddrMask = pool.New<FWP_V6_ADDR_AND_MASK>();
      std::memcpy(out.v6AddrMask->addr, v.bytes.data(), 16);
      // Bytes 0 to 15 are the address and byte 16 is the prefix length, so 17 bytes are read.
      out.v6AddrMask->prefixLength = v.bytes[16];
      return out;
    case FWP_RANGE_TYPE:
      out.type = FWP_RANGE_TYPE;
      out.rangeValue = pool.New<FWP_RANGE0>();
      // range.at throws std::out_of_range when fewer than two bounds are stored.
      out.rangeValue->valueLow = ValueOut(pool, v.range.at(0));
      out.rangeValue->valueHigh = ValueOut(pool, v.range.at(1));
      return out;
    default:
      CommonValueOut(pool, v, &out);
      return out;
  }
}

// NewCallout and NewCalloutArray both use this, so single and listed callouts are filled alike.
void FillCallout(Pool& pool, const Callout& c, FWPM_CALLOUT0* out) {
  out->calloutKey = c.key;
  out->displayData = DisplayOut(pool, c.display);
  out->flags = c.flags;
  out->providerKey = pool.Guid(c.provider);
  out->providerData = pool.BlobValue(c.provider_data);
  out->applicableLayer = c.layer;
  out->calloutId = c.id;
}

// NewFilter and NewFilterArray both use this, so single and listed filters are filled alike.
void FillFilter(Pool& pool, const Filter& f, FWPM_FILTER0* out) {
  out->filterKey = f.key;
  out->displayData = DisplayOut(pool, f.display);
  out->flags = f.flags;
  out->providerKey = pool.Guid(f.provider);
  out->providerData = pool.BlobValue(f.provider_data);
  out->layerKey = f.layer;
  out->subLayerKey = f.sublayer;
  out->weight = ValueOut(pool, f.weight);
  out->numFilterConditions = static_cast<UINT32>(f.conditions.size());
  if (!f.conditions.empty()) {
    // The conditions form one contiguous piece, filled in order. With none, filterCondition stays
    // null from calloc.
    out->filterCondition = pool.New<FWPM_FILTER_CONDITION0>(f.conditions.size());
    for (std::size_t i = 0; i < f.conditions.size(); ++i) {
      out->filterCondition[i].fieldKey = f.conditions[i].field;
      out->filterCondition[i].matchType = static_cast<FWP_MATCH_TYPE>(f.conditions[i].match);
      out->filterCondition[i].conditionValue = ConditionValueOut(pool, f.conditions[i].value);
    }
  }
  out->action.type = f.action_type;
  out->action.calloutKey = f.action_key;
  // providerContextKey and rawContext share storage in FWPM_FILTER0, so only the one matching the
  // flag is written.
  if (f.flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT) {
    out->providerContextKey = f.context_key;
  } else {
    out->rawContext = f.raw_context;
  }
  out->filterId = f.id;
  // The effective weight is always reported as FWP_UINT64, in its own piece.
  out->effectiveWeight.type = FWP_UINT64;
  out->effectiveWeight.uint64 = pool.New<UINT64>();
  *out->effectiveWeight.uint64 = f.effective_weight;
}

}  // namespace

FWPM_PROVIDER0* NewProvider(const Provider& p) {
  auto pool = std::make_unique<Pool>();
  // The top struct is allocated first, and its address becomes the block's key in Register.
  auto* out = pool->New<FWPM_PROVIDER0>();
  out->providerKey = p.key;
  out->displayData = DisplayOut(*pool, p.display);
  out->flags = p.flags;
  out->providerData = pool->BlobValue(p.provider_data);
  out->serviceName = pool->Text(p.service_name);
  return Register(std::move(pool), out);
}

FWPM_SUBLAYER0* NewSubLayer(const SubLayer& s) {
  auto pool = std::make_unique<Pool>();
  auto* out = pool->New<FWPM_SUBLAYER0>();
  out->subLayerKey = s.key;
  out->displayData = DisplayOut(*pool, s.display);
  out->flags = s.flags;
  out->providerKey = pool->Guid(s.provider);
  out->providerData = pool->BlobValue(s.provider_data);
  out->weight = s.weight;
  return Register(std::move(pool), out);
}

FWPM_CALLOUT0* NewCallout(const Callout& c) {
  auto pool = std::make_unique<Pool>();
  auto* out = pool->New<FWPM_CALLOUT0>();
  FillCallout(*pool, c, out);
  return Register(std::move(pool), out);
}

FWPM_PROVIDER_CONTEXT1* NewProviderContext(const ProviderContext& c) {
  auto pool = std::make_unique<Pool>();
  auto* out = pool->New<FWPM_PROVIDER_CONTEXT1>();
  out->providerContextKey = c.key;
  out->displayData = DisplayOut(*pool, c.display);
  out->flags = c.flags;
  out->providerKey = pool->Guid(c.provider);
  out->providerData = pool->BlobValue(c.provider_data);
  out->type = static_cast<FWPM_PROVIDER_CONTEXT_TYPE>(c.type);
  // Only a general context gets a dataBuffer; other types leave it null.
  if (c.type == FWPM_GENERAL_CONTEXT) out->dataBuffer = pool->Blob(c.data);
  out->providerContextId = c.id;
  return Register(std::move(pool), out);
}

FWPM_FILTER0* NewFilter(const Filter& f) {
  auto pool = std::make_unique<Pool>();
  auto* out = pool->New<FWPM_FILTER0>();
  FillFilter(*pool, f, out);
  return Register(std::move(pool), out);
}

// The pointer array is the top piece and the key, and each filter is a further piece of the same
// pool, so one release frees all. An empty list still yields a one-slot array holding null.
FWPM_FILTER0** NewFilterArray(const std::vector<std::shared_ptr<const Filter>>& items) {
  auto pool = std::make_unique<Pool>();
  auto** out = pool->New<FWPM_FILTER0*>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    out[i] = pool->New<FWPM_FILTER0>();
    FillFilter(*pool, *items[i], out[i]);
  }
  return Register(std::move(pool), out);
}

FWPM_CALLOUT0** NewCalloutArray(const std::vector<std::shared_ptr<const Callout>>& items) {
  auto pool = std::make_unique<Pool>();
  auto** out = pool->New<FWPM_CALLOUT0*>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    out[i] = pool->New<FWPM_CALLOUT0>();
    FillCallout(*pool, *items[i], out[i]);
  }
  return Register(std::move(pool), out);
}

FWP_BYTE_BLOB* NewBlob(const Bytes& bytes) {
  auto pool = std::make_unique<Pool>();
  // The blob struct itself is the top piece and the key.
  FWP_BYTE_BLOB* out = pool->Blob(bytes);
  return Register(std::move(pool), out);
}

// pool is declared before the lock, so it is destroyed after the lock is released. An unknown
// pointer, including one already released, returns false and changes nothing.
bool ReleaseBlock(void* p) {
  std::unique_ptr<Pool> pool;  // freed outside the lock
  std::lock_guard lock(BlocksMutex());
  auto it = Blocks().find(p);
  if (it == Blocks().end()) return false;
  pool = std::move(it->second);
  Blocks().erase(it);
  return true;
}

// Counts the blocks handed out and not yet released.
std::size_t BlockCount() {
  std::lock_guard lock(BlocksMutex());
  return Blocks().size();
}

}  // namespace winsim::wfp
