#include "sddl.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "win/svc.h"

namespace winsim::sec {
namespace {

struct Alias {
  const char* name;
  Sid (*sid)();
};
constexpr Alias kAliases[] = {
    {"SY", LocalSystemSid}, {"BA", AdministratorsSid},     {"BU", UsersSid},
    {"IU", InteractiveSid}, {"AU", AuthenticatedUsersSid}, {"WD", EveryoneSid},
    {"SU", ServiceSid},     {"CO", CreatorOwnerSid},
};

struct Right {
  const char* name;
  std::uint32_t mask;
};
// The order in which Windows writes rights letters.
constexpr Right kRights[] = {
    {"GA", GENERIC_ALL}, {"GR", GENERIC_READ}, {"GW", GENERIC_WRITE}, {"GX", GENERIC_EXECUTE},
    {"CC", 0x0001},      {"DC", 0x0002},       {"LC", 0x0004},        {"SW", 0x0008},
    {"RP", 0x0010},      {"WP", 0x0020},       {"DT", 0x0040},        {"LO", 0x0080},
    {"CR", 0x0100},      {"SD", DELETE},       {"RC", READ_CONTROL},  {"WD", WRITE_DAC},
    {"WO", WRITE_OWNER},
};
// File rights letters: each stands for a whole mask and is written only for exactly that mask.
constexpr Right kFileRights[] = {
    {"FA", 0x1F01FF},  // FILE_ALL_ACCESS
    {"FR", 0x120089},  // FILE_GENERIC_READ
    {"FW", 0x120116},  // FILE_GENERIC_WRITE
    {"FX", 0x1200A0},  // FILE_GENERIC_EXECUTE
};

struct Flag {
  const char* name;
  std::uint8_t bit;
};
constexpr Flag kAceFlags[] = {
    {"OI", kObjectInheritAce}, {"CI", kContainerInheritAce}, {"NP", kNoPropagateInheritAce},
    {"IO", kInheritOnlyAce},   {"ID", kInheritedAce},        {"SA", kSuccessfulAccessAce},
    {"FA", kFailedAccessAce},
};

constexpr std::uint32_t kInvalid = ERROR_INVALID_PARAMETER;

std::optional<Sid> ParseTrustee(std::string_view text) {
  for (const Alias& a : kAliases) {
    if (text == a.name) return a.sid();
  }
  return SidFromString(text);
}

std::string FormatTrustee(const Sid& sid) {
  for (const Alias& a : kAliases) {
    if (a.sid() == sid) return a.name;
  }
  return SidToString(sid);
}

std::optional<std::uint32_t> ParseRights(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint32_t mask = 0;
    auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), mask, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return mask;
  }
  if (text.size() % 2 != 0) return std::nullopt;
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::string_view pair = text.substr(i, 2);
    bool known = false;
    for (const Right& r : kRights) {
      if (pair == r.name) {
        mask |= r.mask;
        known = true;
      }
    }
    for (const Right& r : kFileRights) {
      if (pair == r.name) {
        mask |= r.mask;
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  return mask;
}

std::string FormatRights(std::uint32_t mask) {
  for (const Right& r : kFileRights) {
    if (mask == r.mask) return r.name;
  }
  std::uint32_t covered = 0;
  for (const Right& r : kRights) covered |= r.mask;
  if ((mask & ~covered) != 0 || mask == 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", mask);
    return hex;
  }
  std::string text;
  for (const Right& r : kRights) {
    if ((mask & r.mask) == r.mask) text += r.name;
  }
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::optional<Ace> ParseAce(std::string_view body, bool audit) {
  const auto fields = Split(body, ';');
  if (fields.size() != 6 && fields.size() != 7) return std::nullopt;
  Ace ace;
  if (!audit && fields[0] == "A") {
    ace.type = kAccessAllowedAce;
  } else if (!audit && fields[0] == "D") {
    ace.type = kAccessDeniedAce;
  } else if (audit && fields[0] == "AU") {
    ace.type = kSystemAuditAce;
  } else {
    return std::nullopt;
  }
  std::string_view flags = fields[1];
  if (flags.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 0; i < flags.size(); i += 2) {
    bool known = false;
    for (const Flag& f : kAceFlags) {
      if (flags.substr(i, 2) == f.name) {
        ace.flags |= f.bit;
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  auto mask = ParseRights(fields[2]);
  // Object ACEs carry GUIDs; plain allow/deny/audit ACEs must leave them empty.
  if (!mask || !fields[3].empty() || !fields[4].empty()) return std::nullopt;
  ace.mask = *mask;
  auto sid = ParseTrustee(fields[5]);
  if (!sid) return std::nullopt;
  ace.sid = *sid;
  return ace;
}

// Parses "flags(ace)(ace)..." of a D: or S: section.
std::uint32_t ParseAcl(std::string_view text, bool audit, std::uint16_t* control, Acl* acl) {
  std::size_t i = 0;
  while (i < text.size() && text[i] != '(') {
    if (text.substr(i, 2) == "AI") {
      i += 2;  // auto-inherited: kept implicit here
    } else if (text.substr(i, 2) == "AR") {
      i += 2;
    } else if (text[i] == 'P') {
      *control |= audit ? kSaclProtected : kDaclProtected;
      i += 1;
    } else {
      return kInvalid;
    }
  }
  while (i < text.size()) {
    if (text[i] != '(') return kInvalid;
    const std::size_t close = text.find(')', i);
    if (close == std::string_view::npos) return kInvalid;
    auto ace = ParseAce(text.substr(i + 1, close - i - 1), audit);
    if (!ace) return kInvalid;
    acl->aces.push_back(*ace);
    i = close + 1;
  }
  return 0;
}

// Section starts: a letter of O, G, D, S followed by ':' outside an ACE's parentheses.
std::vector<std::pair<char, std::string_view>> Sections(std::string_view text, bool* ok) {
  std::vector<std::pair<char, std::string_view>> out;
  int depth = 0;
  std::size_t body = 0;
  char tag = 0;
  *ok = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth < 0 || depth > 1) *ok = false;
    if (depth == 0 && i + 1 < text.size() && text[i + 1] == ':' &&
        (c == 'O' || c == 'G' || c == 'D' || c == 'S')) {
      if (tag != 0) out.emplace_back(tag, text.substr(body, i - body));
      tag = c;
      body = i + 2;
      ++i;
    } else if (tag == 0) {
      *ok = false;
    }
  }
  if (depth != 0) *ok = false;
  if (tag != 0) out.emplace_back(tag, text.substr(body));
  return out;
}

}  // namespace

std::uint32_t ParseSddl(std::string_view text, SecurityDescriptor* out) {
  bool ok = false;
  const auto sections = Sections(text, &ok);
  if (!ok || sections.empty()) return kInvalid;
  SecurityDescriptor sd;
  bool seen[4] = {};
  for (const auto& [tag, body] : sections) {
    const int slot = tag == 'O' ? 0 : tag == 'G' ? 1 : tag == 'D' ? 2 : 3;
    if (seen[slot]) return kInvalid;
    seen[slot] = true;
    if (tag == 'O' || tag == 'G') {
      auto sid = ParseTrustee(body);
      if (!sid) return kInvalid;
      (tag == 'O' ? sd.owner : sd.group) = *sid;
    } else if (tag == 'D' && body == "NO_ACCESS_CONTROL") {
      sd.dacl.reset();
    } else {
      Acl acl;
      if (std::uint32_t err = ParseAcl(body, tag == 'S', &sd.control, &acl); err != 0) return err;
      (tag == 'D' ? sd.dacl : sd.sacl) = std::move(acl);
    }
  }
  *out = std::move(sd);
  return 0;
}

std::string FormatSddl(const SecurityDescriptor& sd, std::uint32_t parts) {
  auto acl_text = [](const Acl& acl, bool is_protected) {
    std::string text = is_protected ? "P" : "";
    for (const Ace& ace : acl.aces) {
      text += "(";
      text += ace.type == kAccessAllowedAce ? "A" : ace.type == kAccessDeniedAce ? "D" : "AU";
      text += ";";
      for (const Flag& f : kAceFlags) {
        if ((ace.flags & f.bit) != 0) text += f.name;
      }
      text += ";";
      text += FormatRights(ace.mask);
      text += ";;;";
      text += FormatTrustee(ace.sid);
      text += ")";
    }
    return text;
  };
  std::string text;
  if ((parts & OWNER_SECURITY_INFORMATION) != 0 && sd.owner)
    text.append("O:").append(FormatTrustee(*sd.owner));
  if ((parts & GROUP_SECURITY_INFORMATION) != 0 && sd.group)
    text.append("G:").append(FormatTrustee(*sd.group));
  if ((parts & DACL_SECURITY_INFORMATION) != 0) {
    text += "D:";
    text += sd.dacl ? acl_text(*sd.dacl, (sd.control & kDaclProtected) != 0)
                    : std::string("NO_ACCESS_CONTROL");
  }
  if ((parts & SACL_SECURITY_INFORMATION) != 0 && sd.sacl) {
    text.append("S:").append(acl_text(*sd.sacl, (sd.control & kSaclProtected) != 0));
  }
  return text;
}

}  // namespace winsim::sec
