// How a file's mode stands for its Windows security on the simulated machine.
//
// Reading: the owner is SYSTEM when root or this machine's own account (every simulated process
// runs under it) owns the file, else the Unix account S-1-22-1-<uid>. The owner bits are the
// owner's rights, and Administrators share them when SYSTEM owns the file; the group and other
// bits together are Everyone's. An owner-only mode reads as a protected DACL.
// Writing: a DACL that grants nobody but SYSTEM and Administrators makes the object owner-only
// (0700 / 0600); one that lets anyone else write, or a NULL DACL, makes it writable by all
// (0777 / 0666); anything else leaves it readable by all (0755 / 0644).
#pragma once

#include <sys/stat.h>

#include <optional>

#include "../scm/security_descriptor.h"

namespace winsim::files {

mode_t ModeForDacl(const std::optional<sec::Acl>& dacl, bool folder);
// The mode for a SECURITY_ATTRIBUTES' descriptor; null or no DACL inside means the default
// (readable by all).
mode_t ModeForSecurity(const void* security_descriptor, bool folder);
sec::SecurityDescriptor DescriptorForStat(const struct stat& info);

}  // namespace winsim::files
