#include "game/game_description.h"

namespace game {

Json ParseDescription(const std::string& text) { return ParseJsonDocument(text); }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool NameContains(std::string_view haystack, std::string_view name) {
  return !name.empty() && haystack.find(name) != std::string_view::npos;
}

EntrySearch FindPlatformEntry(const Json& adaption, std::string_view platform, const Json** entry) {
  for (const Json& e : adaption) {
    if (!e.is_object()) return EntrySearch::kMalformed;
    const auto p = e.find("platform");
    if (p == e.end() || !p->is_string()) return EntrySearch::kMalformed;
    if (EqualsIgnoringAsciiCase(p->get_ref<const std::string&>(), platform)) {
      *entry = &e;
      return EntrySearch::kFound;
    }
  }
  return EntrySearch::kNone;
}

bool ExecutableList(const Json& entry, std::vector<std::string>& out) {
  const auto exes = entry.find("exeutable");
  if (exes == entry.end() || !exes->is_array()) return false;
  std::vector<std::string> list;
  for (const Json& exe : *exes) {
    if (!exe.is_string()) return false;
    list.push_back(exe.get<std::string>());
  }
  out = std::move(list);
  return true;
}

bool ReadNameAndAdaption(const Json& description, std::string& name, Json& adaption) {
  if (!description.is_object()) return false;
  const auto n = description.find("name");
  if (n == description.end() || !n->is_string()) return false;
  name = n->get<std::string>();
  const auto a = description.find("adaption");
  adaption = a == description.end() ? Json() : *a;
  return true;
}

}  // namespace game
