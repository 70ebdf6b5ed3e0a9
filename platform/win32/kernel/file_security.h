// How a file's mode stands for its Windows security on the simulated machine.
//
// Reading: the owner is SYSTEM when root or this machine's own account (every simulated process
// runs under it) owns the file, else the Unix account S-1-22-1-<uid>. The owner bits are the
// owner's rights, and Administrators share them when SYSTEM owns the file; the group and other
// bits together are Everyone's. An owner-only mode reads as a protected DACL. A sticky folder
// open to all, owned by SYSTEM, reads as Windows' default list of ProgramData as folders below it
// inherit it: SYSTEM and Administrators full control, Users read and may add files and folders.
// Writing: a DACL that grants nobody but SYSTEM and Administrators makes the object owner-only
// (0700 / 0600); one that lets anyone else write, or a NULL DACL, makes it writable by all
// (0777 / 0666); a folder list that lets others only add (ProgramData's) makes it 01777; anything
// else leaves it readable by all (0755 / 0644).
// Inheriting: a folder made without a DACL of its own below a folder that lets others add gets
// that list too; a file gets the default (Users may read).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "../scm/security_descriptor.h"

namespace winsim::files {

inline constexpr mode_t kMayAddFolderMode = 01777;

mode_t ModeForDacl(const std::optional<sec::Acl>& dacl, bool folder);
// The mode a new object at `path` (a host path) inherits from the folder that holds it.
mode_t InheritedMode(const std::string& path, bool folder);
// The mode for a SECURITY_ATTRIBUTES' descriptor; null or no DACL inside means `inherited`.
mode_t ModeForSecurity(const void* security_descriptor, bool folder, mode_t inherited);
// The folder passes ProgramData's list on to folders made in it.
bool LetsOthersAdd(const struct stat& folder);
sec::SecurityDescriptor DescriptorForStat(const struct stat& info);

}  // namespace winsim::files
