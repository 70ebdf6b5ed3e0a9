// Taking Windows paths apart and putting them together as text. '\' and '/' both separate; a
// root ("C:\", "C:", "\\?\C:\", "\\server\share\") is never cut. std::filesystem::path cannot do
// this on every host, as it only knows '\' on Windows.
#pragma once

#include <string>
#include <string_view>

namespace common::path {

// `dir` and the relative `name` with one separator between them (a '\' unless `dir` ends in
// one: "C:\" + "x" -> "C:\x"); either alone when the other is empty.
std::wstring Join(std::wstring_view dir, std::wstring_view name);

// The folder holding the last element, without trailing separators, or the root itself
// ("C:\a\b\" -> "C:\a", "C:\a" -> "C:\", "C:\" -> "C:\"); empty when there is nothing above.
std::wstring Parent(std::wstring_view path);

// The last element, trailing separators ignored ("C:\a\b.txt\" -> "b.txt"); empty for a root.
std::wstring FileName(std::wstring_view path);

// The file name's extension with its dot ("b.tar.gz" -> ".gz"); empty when it has none or the
// name only starts with a dot (".config").
std::wstring Extension(std::wstring_view path);

// The file name without its extension ("b.tar.gz" -> "b.tar").
std::wstring Stem(std::wstring_view path);

}  // namespace common::path
