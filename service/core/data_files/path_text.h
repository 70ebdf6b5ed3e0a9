// Path texts as the Win32 file functions take them. '\' and '/' both separate path elements.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace common::file {

// Everything before the last separator, separators at the cut removed, the root kept
// ("C:\a\b.txt" -> "C:\a", "C:\b.txt" -> "C:\", "/a" -> "/"); empty when there is none.
std::wstring ParentFolder(const std::wstring& path);

// `dir` and every folder above it below the root, top first
// ("C:\a\b" -> "C:\a", "C:\a\b"; "/x/y" -> "/x", "/x/y").
std::vector<std::wstring> FolderChain(const std::wstring& dir);

// Equal as paths: separators of either kind, trailing separators ignored.
bool SamePath(const std::wstring& a, const std::wstring& b);

// folder followed by a separator and name, as std::filesystem composes it.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

}  // namespace common::file
