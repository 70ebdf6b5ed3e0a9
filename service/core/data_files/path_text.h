// Path texts as the Win32 file functions take them. '\' and '/' both separate path elements.
#pragma once

#include <string>
#include <vector>

namespace common::file {

// `dir` and every folder above it below the root, top first
// ("C:\a\b" -> "C:\a", "C:\a\b"; "/x/y" -> "/x", "/x/y").
std::vector<std::wstring> FolderChain(const std::wstring& dir);

// Equal as paths: separators of either kind, trailing separators ignored.
bool SamePath(const std::wstring& a, const std::wstring& b);

}  // namespace common::file
