#pragma once

#include <cstddef>
#include <filesystem>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "plog/Severity.h"
#include "plog/Util.h"

namespace plog {
namespace util {

// A function name already in its final, qualified form (the log macros derive it once per call
// site); a plain const char* is the compiler's text, derived when the record is written.
struct QualifiedName {
  const char* name;
};

}  // namespace util

// One log record: where and when it was made, and the message streamed into it.
class Record {
 public:
  Record(Severity severity, const char* func, std::size_t line, const char* file,
         const void* object, int instanceId)
      : m_time(util::now()),
        m_severity(severity),
        m_tid(util::gettid()),
        m_object(object),
        m_line(line),
        m_func(func),
        m_file(file),
        m_instanceId(instanceId) {}
  Record(Severity severity, util::QualifiedName func, std::size_t line, const char* file,
         const void* object, int instanceId)
      : Record(severity, func.name, line, file, object, instanceId) {
    m_funcDone = true;
  }

  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Lets the log macros stream into a temporary.
  Record& ref() { return *this; }

  Record& operator<<(char data) {
    m_message << data;
    return *this;
  }
  Record& operator<<(wchar_t data) { return *this << std::wstring_view(&data, 1); }
  Record& operator<<(const char* data) {
    m_message << (data ? data : "(null)");
    return *this;
  }
  Record& operator<<(char* data) { return *this << static_cast<const char*>(data); }
  Record& operator<<(const wchar_t* data) {
    if (!data) return *this << "(null)";
    return *this << std::wstring_view(data);
  }
  Record& operator<<(wchar_t* data) { return *this << static_cast<const wchar_t*>(data); }
  Record& operator<<(std::string_view data) {
    m_message << data;
    return *this;
  }
  Record& operator<<(const std::string& data) { return *this << std::string_view(data); }
  Record& operator<<(std::wstring_view data) {
    m_message << util::toNarrow(data);
    return *this;
  }
  Record& operator<<(const std::wstring& data) { return *this << std::wstring_view(data); }
  // The path as text, not std::quoted with doubled backslashes as the stream operator gives it.
  Record& operator<<(const std::filesystem::path& data) {
    return *this << std::basic_string_view<std::filesystem::path::value_type>(data.native());
  }
  Record& operator<<(std::ostream& (*manip)(std::ostream&)) {
    m_message << manip;
    return *this;
  }
  Record& operator<<(std::ios_base& (*manip)(std::ios_base&)) {
    m_message << manip;
    return *this;
  }
  template <class T>
  Record& operator<<(const T& data) {
    m_message << data;
    return *this;
  }

  const util::Time& getTime() const { return m_time; }
  Severity getSeverity() const { return m_severity; }
  unsigned int getTid() const { return m_tid; }
  const void* getObject() const { return m_object; }
  std::size_t getLine() const { return m_line; }
  const char* getFile() const { return m_file; }
  int getInstanceId() const { return m_instanceId; }

  // UTF-8 text of the message.
  const char* getMessage() const {
    m_messageStr = m_message.str();
    return m_messageStr.c_str();
  }

  // The qualified function name, in the form MSVC's __FUNCTION__ gives it.
  const char* getFunc() const {
#ifdef _MSC_VER
    return m_func ? m_func : "";
#else
    if (!m_funcDone) {
      m_funcStr = util::processFuncName(m_func);
      m_func = m_funcStr.c_str();
      m_funcDone = true;
    }
    return m_func ? m_func : "";
#endif
  }

 private:
  util::Time m_time;
  Severity m_severity;
  unsigned int m_tid;
  const void* m_object;
  std::size_t m_line;
  std::ostringstream m_message;
  mutable const char* m_func;
  const char* m_file;
  int m_instanceId;
  mutable std::string m_messageStr;
  mutable std::string m_funcStr;
  mutable bool m_funcDone = false;
};

}  // namespace plog
