#include "security_descriptor.h"

#include <charconv>
#include <cstring>

namespace winsim::sec {
namespace {

Sid MakeSid(std::uint8_t authority, std::vector<std::uint32_t> subs) {
  Sid sid;
  sid.authority[5] = authority;
  sid.sub_authorities = std::move(subs);
  return sid;
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::size_t SidSize(const Sid& sid) { return 8 + 4 * sid.sub_authorities.size(); }

void AppendSid(std::vector<std::uint8_t>& out, const Sid& sid) {
  const std::size_t at = out.size();
  out.resize(at + SidSize(sid));
  out[at] = 1;  // SID_REVISION
  out[at + 1] = static_cast<std::uint8_t>(sid.sub_authorities.size());
  std::memcpy(&out[at + 2], sid.authority.data(), 6);
  for (std::size_t i = 0; i < sid.sub_authorities.size(); ++i)
    Put32(out, at + 8 + 4 * i, sid.sub_authorities[i]);
}

void AppendAcl(std::vector<std::uint8_t>& out, const Acl& acl) {
  const std::size_t at = out.size();
  out.resize(at + 8);
  out[at] = 2;  // ACL_REVISION
  for (const Ace& ace : acl.aces) {
    const std::size_t ace_at = out.size();
    out.resize(ace_at + 8);
    out[ace_at] = ace.type;
    out[ace_at + 1] = ace.flags;
    Put32(out, ace_at + 4, ace.mask);
    AppendSid(out, ace.sid);
    Put16(out, ace_at + 2, static_cast<std::uint16_t>(out.size() - ace_at));
  }
  Put16(out, at + 2, static_cast<std::uint16_t>(out.size() - at));
  Put16(out, at + 4, static_cast<std::uint16_t>(acl.aces.size()));
}

std::optional<Sid> ReadSid(const std::uint8_t* base, std::size_t limit, std::size_t at) {
  if (at + 8 > limit || base[at] != 1) return std::nullopt;
  const std::size_t count = base[at + 1];
  if (count > 15 || at + 8 + 4 * count > limit) return std::nullopt;
  Sid sid;
  std::memcpy(sid.authority.data(), base + at + 2, 6);
  for (std::size_t i = 0; i < count; ++i)
    sid.sub_authorities.push_back(Get32(base + at + 8 + 4 * i));
  return sid;
}

std::optional<Acl> ReadAcl(const std::uint8_t* base, std::size_t limit, std::size_t at) {
  if (at + 8 > limit || (base[at] != 2 && base[at] != 4)) return std::nullopt;
  const std::size_t size = Get16(base + at + 2);
  const std::size_t count = Get16(base + at + 4);
  if (size < 8 || at + size > limit) return std::nullopt;
  Acl acl;
  std::size_t pos = at + 8;
  for (std::size_t i = 0; i < count; ++i) {
    if (pos + 8 > at + size) return std::nullopt;
    const std::size_t ace_size = Get16(base + pos + 2);
    if (ace_size < 16 || pos + ace_size > at + size) return std::nullopt;
    Ace ace;
    ace.type = base[pos];
    ace.flags = base[pos + 1];
    ace.mask = Get32(base + pos + 4);
    auto sid = ReadSid(base, pos + ace_size, pos + 8);
    if (!sid) return std::nullopt;
    ace.sid = *sid;
    acl.aces.push_back(std::move(ace));
    pos += ace_size;
  }
  return acl;
}

}  // namespace

Sid LocalSystemSid() { return MakeSid(5, {18}); }
Sid AdministratorsSid() { return MakeSid(5, {32, 544}); }
Sid UsersSid() { return MakeSid(5, {32, 545}); }
Sid InteractiveSid() { return MakeSid(5, {4}); }
Sid AuthenticatedUsersSid() { return MakeSid(5, {11}); }
Sid EveryoneSid() { return MakeSid(1, {0}); }
Sid ServiceSid() { return MakeSid(5, {6}); }
Sid CreatorOwnerSid() { return MakeSid(3, {0}); }

std::string SidToString(const Sid& sid) {
  std::uint64_t authority = 0;
  for (std::uint8_t b : sid.authority) authority = authority << 8 | b;
  std::string text = "S-1-";
  text += std::to_string(authority);
  for (std::uint32_t sub : sid.sub_authorities) {
    text += '-';
    text += std::to_string(sub);
  }
  return text;
}

std::optional<Sid> SidFromString(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text.substr(1, 3) != "-1-")
    return std::nullopt;
  text.remove_prefix(4);
  std::vector<std::uint64_t> parts;
  while (true) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    parts.push_back(value);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty()) break;
    if (text[0] != '-') return std::nullopt;
    text.remove_prefix(1);
  }
  if (parts.size() > 16 || parts[0] > 0xFFFFFFFFFFFFull) return std::nullopt;
  Sid sid;
  for (int i = 0; i < 6; ++i) sid.authority[5 - i] = static_cast<std::uint8_t>(parts[0] >> (8 * i));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] > 0xFFFFFFFFu) return std::nullopt;
    sid.sub_authorities.push_back(static_cast<std::uint32_t>(parts[i]));
  }
  return sid;
}

std::vector<std::uint8_t> ToSelfRelative(const SecurityDescriptor& sd) {
  std::vector<std::uint8_t> out(20, 0);
  out[0] = 1;  // SECURITY_DESCRIPTOR_REVISION
  std::uint16_t control = static_cast<std::uint16_t>(sd.control | kSelfRelative);
  if (sd.owner) {
    Put32(out, 4, static_cast<std::uint32_t>(out.size()));
    AppendSid(out, *sd.owner);
  }
  if (sd.group) {
    Put32(out, 8, static_cast<std::uint32_t>(out.size()));
    AppendSid(out, *sd.group);
  }
  if (sd.sacl) {
    control |= kSaclPresent;
    Put32(out, 12, static_cast<std::uint32_t>(out.size()));
    AppendAcl(out, *sd.sacl);
  }
  if (sd.dacl) {
    control |= kDaclPresent;
    Put32(out, 16, static_cast<std::uint32_t>(out.size()));
    AppendAcl(out, *sd.dacl);
  }
  Put16(out, 2, control);
  return out;
}

std::optional<SecurityDescriptor> FromSelfRelative(const void* data, std::size_t limit) {
  if (data == nullptr || limit < 20) return std::nullopt;
  const auto* base = static_cast<const std::uint8_t*>(data);
  const std::uint16_t control = Get16(base + 2);
  if (base[0] != 1 || (control & kSelfRelative) == 0) return std::nullopt;
  // Without a known size, trust the offsets no further than a descriptor can reach.
  if (limit == SIZE_MAX) limit = 20 + 2 * 68 + 2 * 0xFFFF;
  SecurityDescriptor sd;
  sd.control = static_cast<std::uint16_t>(control & (kDaclProtected | kSaclProtected));
  if (std::uint32_t at = Get32(base + 4); at != 0) {
    if (!(sd.owner = ReadSid(base, limit, at))) return std::nullopt;
  }
  if (std::uint32_t at = Get32(base + 8); at != 0) {
    if (!(sd.group = ReadSid(base, limit, at))) return std::nullopt;
  }
  if ((control & kSaclPresent) != 0) {
    if (std::uint32_t at = Get32(base + 12); at != 0) {
      if (!(sd.sacl = ReadAcl(base, limit, at))) return std::nullopt;
    } else {
      sd.sacl = Acl{};
    }
  }
  if ((control & kDaclPresent) != 0) {
    // A present DACL with offset 0 is a NULL DACL: no restriction, the same as absent here.
    if (std::uint32_t at = Get32(base + 16); at != 0) {
      if (!(sd.dacl = ReadAcl(base, limit, at))) return std::nullopt;
    }
  }
  return sd;
}

std::optional<Sid> SidFromBinary(const void* data) {
  if (data == nullptr) return std::nullopt;
  const auto* base = static_cast<const std::uint8_t*>(data);
  return ReadSid(base, 8 + 4 * std::size_t{base[1]}, 0);
}

std::optional<Acl> AclFromBinary(const void* data) {
  if (data == nullptr) return std::nullopt;
  const auto* base = static_cast<const std::uint8_t*>(data);
  return ReadAcl(base, Get16(base + 2), 0);
}

}  // namespace winsim::sec
