#include "handles.h"

#include <map>
#include <mutex>

namespace winsim::scm {
namespace {

struct Table {
  std::mutex mutex;
  std::map<std::uintptr_t, HandleInfo> handles;
  std::uintptr_t next = 0x5C000;
};

Table& TheTable() {
  static Table* table = new Table;  // outlives static destruction: handles may close late
  return *table;
}

}  // namespace

SC_HANDLE NewHandle(HandleInfo info) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  t.next += 4;  // handle values are multiples of four, as on Windows
  t.handles.emplace(t.next, std::move(info));
  return reinterpret_cast<SC_HANDLE>(t.next);
}

std::optional<HandleInfo> LookupHandle(SC_HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.handles.end()) return std::nullopt;
  return it->second;
}

std::optional<HandleInfo> ReleaseHandle(SC_HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.handles.end()) return std::nullopt;
  HandleInfo info = std::move(it->second);
  t.handles.erase(it);
  return info;
}

}  // namespace winsim::scm
