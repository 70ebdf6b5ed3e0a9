#pragma once

// Turns the compiler's full function signature (g++'s or clang's __PRETTY_FUNCTION__) into the
// qualified name MSVC's __FUNCTION__ gives, so logs read the same whichever compiler built them:
//   "int ns::C::Run(const std::string&) const"      -> "ns::C::Run"
//   "void {anonymous}::f()"                          -> "`anonymous-namespace'::f"
//   "bool ns::C::operator<(const ns::C&) const"      -> "ns::C::operator <"
//   "ns::C::Run(int)::<lambda()>"                    -> "ns::C::Run::<lambda>::operator ()"
//   "void Box<T>::Put(T) [with T = int]"             -> "Box<int>::Put"
// MSVC numbers its lambdas (<lambda_1>); the number cannot be known here, so none is given.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plog {
namespace util {
namespace funcname {

inline constexpr std::size_t npos = std::string_view::npos;

inline bool isIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

inline bool isWordAt(std::string_view s, std::size_t i, std::string_view word) {
  if (s.substr(i, word.size()) != word) return false;
  if (i > 0 && isIdentChar(s[i - 1])) return false;
  const std::size_t after = i + word.size();
  return after >= s.size() || !isIdentChar(s[after]);
}

// From just after the keyword "operator", past the operator's symbol or conversion type.
inline std::size_t skipOperator(std::string_view s, std::size_t i) {
  const std::string_view symbols = "+-*/%^&|~!=<>,";
  if (s.substr(i, 2) == "()" || s.substr(i, 2) == "[]") return i + 2;
  if (i < s.size() && symbols.find(s[i]) != npos) {
    while (i < s.size() && symbols.find(s[i]) != npos) ++i;
    return i;
  }
  // new, delete, a conversion type or a literal suffix: up to the parameter list.
  int angle = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '<') {
      ++angle;
    } else if (c == '>' && angle > 0) {
      --angle;
    } else if (c == '(' && angle == 0) {
      break;
    }
    ++i;
  }
  return i;
}

inline std::size_t matchParen(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return npos;
}

// Past the cv and ref qualifiers after a parameter list (" const", " volatile &" ...).
inline std::size_t skipQualifiers(std::string_view s, std::size_t i) {
  for (;;) {
    std::size_t r = i;
    if (r < s.size() && s[r] == ' ') ++r;
    if (isWordAt(s, r, "const")) {
      i = r + 5;
    } else if (isWordAt(s, r, "volatile")) {
      i = r + 8;
    } else if (r < s.size() && s[r] == '&') {
      i = r + 1;
    } else {
      return i;
    }
  }
}

// The qualified name inside a signature: after the return type, before the parameter list.
// Parameter lists of enclosing functions ("f(int)::<lambda()>", "f()::Local::m()") stay inside.
inline std::string_view findName(std::string_view s) {
  std::size_t start = 0;
  std::size_t end = s.size();
  int angle = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == 'o' && isWordAt(s, i, "operator")) {
      i = skipOperator(s, i + 8);
      continue;
    }
    if (c == '<') {
      ++angle;
    } else if (c == '>') {
      if (angle > 0) --angle;
    } else if (angle == 0 && c == ' ') {
      if (i + 1 < s.size() && s[i + 1] == '[') {  // template-argument note, no parameter list
        end = i;
        break;
      }
      start = i + 1;
    } else if (angle == 0 && c == '(') {
      const std::size_t close = matchParen(s, i);
      if (close == npos) {
        end = i;
        break;
      }
      if (i + 1 < s.size() && (s[i + 1] == '*' || s[i + 1] == '&')) {
        // A declarator group, as in "void (* f(int))(int)": the name is inside.
        std::string_view inner = s.substr(i + 1, close - i - 1);
        while (!inner.empty() && (inner[0] == '*' || inner[0] == '&' || inner[0] == ' ')) {
          inner.remove_prefix(1);
        }
        return findName(inner);
      }
      const std::size_t q = skipQualifiers(s, close + 1);
      if (s.substr(q, 2) == "::") {  // an enclosing function or "(anonymous namespace)"
        i = q + 2;
        continue;
      }
      end = i;
      break;
    }
    ++i;
  }
  if (start > end) start = end;
  std::string_view name = s.substr(start, end - start);
  while (!name.empty() && (name[0] == '*' || name[0] == '&')) name.remove_prefix(1);
  return name;
}

inline std::vector<std::string_view> splitScopes(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  int angle = 0;
  std::size_t i = 0;
  while (i < name.size()) {
    const char c = name[i];
    if (c == 'o' && isWordAt(name, i, "operator")) {
      i = skipOperator(name, i + 8);
      continue;
    }
    if (c == '(') {
      const std::size_t close = matchParen(name, i);
      i = close == npos ? name.size() : close + 1;
      continue;
    }
    if (c == '<') {
      ++angle;
    } else if (c == '>') {
      if (angle > 0) --angle;
    } else if (angle == 0 && c == ':' && name.substr(i, 2) == "::") {
      parts.push_back(name.substr(begin, i - begin));
      i += 2;
      begin = i;
      continue;
    }
    ++i;
  }
  parts.push_back(name.substr(begin));
  return parts;
}

using Bindings = std::vector<std::pair<std::string_view, std::string_view>>;

// g++ names class templates by their parameters and lists the arguments after the signature:
// "... [with T = int; U = char]".
inline Bindings parseBindings(std::string_view s) {
  Bindings bindings;
  const std::size_t at = s.find(" [with ");
  if (at == npos || s.empty() || s.back() != ']') return bindings;
  std::string_view list = s.substr(at + 7, s.size() - at - 8);
  while (!list.empty()) {
    int depth = 0;
    std::size_t cut = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const char c = list[i];
      if (c == '<' || c == '(' || c == '[') {
        ++depth;
      } else if ((c == '>' || c == ')' || c == ']') && depth > 0) {
        --depth;
      } else if (c == ';' && depth == 0) {
        cut = i;
        break;
      }
    }
    const std::string_view item = list.substr(0, cut);
    const std::size_t eq = item.find(" = ");
    if (eq != npos) bindings.emplace_back(item.substr(0, eq), item.substr(eq + 3));
    list.remove_prefix(cut == list.size() ? cut : cut + 1);
    while (!list.empty() && list[0] == ' ') list.remove_prefix(1);
  }
  return bindings;
}

inline std::string substitute(std::string_view scope, const Bindings& bindings) {
  std::string out;
  std::size_t i = 0;
  while (i < scope.size()) {
    if (!isIdentChar(scope[i])) {
      out += scope[i++];
      continue;
    }
    std::size_t j = i;
    while (j < scope.size() && isIdentChar(scope[j])) ++j;
    const std::string_view word = scope.substr(i, j - i);
    std::string_view replacement = word;
    for (const auto& [param, value] : bindings) {
      if (param == word) replacement = value;
    }
    out += replacement;
    i = j;
  }
  return out;
}

inline std::string_view cutTemplateArgs(std::string_view part) {
  if (part.empty() || part.back() != '>') return part;
  int depth = 0;
  for (std::size_t i = part.size(); i-- > 0;) {
    if (part[i] == '>') {
      ++depth;
    } else if (part[i] == '<' && --depth == 0) {
      return part.substr(0, i);
    }
  }
  return part;
}

inline std::string convertPart(std::string_view part, bool last, const Bindings& bindings) {
  if (isWordAt(part, 0, "operator")) {
    std::size_t end = skipOperator(part, 8);
    std::string_view symbol = part.substr(8, end - 8);
    while (!symbol.empty() && symbol.front() == ' ') symbol.remove_prefix(1);
    while (!symbol.empty() && symbol.back() == ' ') symbol.remove_suffix(1);
    return "operator " + std::string(symbol);
  }
  if (part == "{anonymous}" || part == "(anonymous namespace)") return "`anonymous-namespace'";
  if (part.substr(0, 7) == "<lambda") return "<lambda>::operator ()";  // g++ omits operator()
  if (part == "(anonymous class)" || part.substr(0, 11) == "(lambda at ") return "<lambda>";
  int angle = 0;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '<') {
      ++angle;
    } else if (part[i] == '>' && angle > 0) {
      --angle;
    } else if (part[i] == '(' && angle == 0) {
      part = part.substr(0, i);  // the parameters of an enclosing function
      break;
    }
  }
  if (last) return std::string(cutTemplateArgs(part));
  return substitute(part, bindings);
}

}  // namespace funcname

inline std::string processFuncName(const char* func) {
  if (func == nullptr) return std::string();
  std::string clean;
  const std::string_view raw = func;
  // ABI tags ("name[abi:cxx11]") are not part of the name.
  for (std::size_t i = 0; i < raw.size();) {
    if (raw.substr(i, 5) == "[abi:") {
      const std::size_t close = raw.find(']', i);
      if (close != funcname::npos) {
        i = close + 1;
        continue;
      }
    }
    clean += raw[i++];
  }
  const std::string_view name = funcname::findName(clean);
  if (name.empty()) return std::string(raw);
  const funcname::Bindings bindings = funcname::parseBindings(clean);
  const std::vector<std::string_view> parts = funcname::splitScopes(name);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "::";
    out += funcname::convertPart(parts[i], i + 1 == parts.size(), bindings);
  }
  return out;
}

}  // namespace util
}  // namespace plog
