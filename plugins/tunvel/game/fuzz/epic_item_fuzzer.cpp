// Epic item files: any bytes parse or throw the JSON library's exception (nesting past the limit
// included), a launchable item names all it needs, and the launch URI built from an item never
// carries a reserved character taken from the item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/epic_manifests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  game::EpicItem item;
  try {
    item = game::ParseEpicItem(text);
  } catch (const game::Json::exception&) {
    return 0;
  }
  if (item.Launchable() &&
      (item.install_location.empty() || item.launch_executable.empty() ||
       item.catalog_namespace.empty() || item.catalog_item_id.empty() || item.app_name.empty())) {
    std::abort();
  }
  const std::string uri = game::EpicLaunchUri(item);
  const std::string prefix = "com.epicgames.launcher://apps/";
  const std::string suffix = "?action=launch&silent=true";
  if (uri.compare(0, prefix.size(), prefix) != 0) std::abort();
  if (uri.compare(uri.size() - suffix.size(), suffix.size(), suffix) != 0) std::abort();
  const std::string middle = uri.substr(prefix.size(), uri.size() - prefix.size() - suffix.size());
  for (char c : middle) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
    if (!ok) std::abort();
  }
  return 0;
}
