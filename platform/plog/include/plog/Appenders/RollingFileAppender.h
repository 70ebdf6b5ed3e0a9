#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <type_traits>

#include "plog/Appenders/IAppender.h"
#include "plog/Converters/NativeEOLConverter.h"
#include "plog/Converters/UTF8Converter.h"
#include "plog/Detail/File.h"
#include "plog/Record.h"
#include "plog/Util.h"
#ifndef _WIN32
#include "winsim/windows_path.h"
#endif

namespace plog {

// Writes records to fileName; once the file has grown past maxFileSize it is renamed to
// "name.1.ext" (older ones move up a number, the oldest of maxFiles is deleted) and a new file is
// begun. maxFiles 0 never rolls. The file is opened on the first record, not here.
template <class Formatter, class Converter = NativeEOLConverter<>>
class RollingFileAppender : public IAppender {
 public:
  RollingFileAppender(const char* fileName, std::size_t maxFileSize = 0, int maxFiles = 0)
      : RollingFileAppender(std::filesystem::path(fileName), maxFileSize, maxFiles) {}
  RollingFileAppender(const wchar_t* fileName, std::size_t maxFileSize = 0, int maxFiles = 0)
      : RollingFileAppender(widePath(fileName), maxFileSize, maxFiles) {}

  void write(const Record& record) override {
    // Formatted outside the lock: only the file work is serialised.
    const std::string bytes = Converter::convert(Formatter::format(record));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_firstWrite) {
      openLogFile();
      m_firstWrite = false;
    } else if (m_maxFiles > 0 && m_fileSize > m_maxFileSize && m_fileSize != kNoFile) {
      rollLogFilesLocked();
    }
    if (m_file.isOpen())
      m_fileSize += static_cast<std::int64_t>(m_file.write(bytes.data(), bytes.size()));
  }

  void rollLogFiles() {
    std::lock_guard<std::mutex> lock(m_mutex);
    rollLogFilesLocked();
  }

 private:
  static constexpr std::int64_t kNoFile = -1;
  // The library's floor, so that a tiny limit cannot make every record start a new file.
  static constexpr std::size_t kMinFileSize = 1000;

  // Where paths are narrow, wide names are taken as Unicode whatever the process's locale,
  // which the standard conversion would depend on (and throw for). On the simulated machine a
  // Windows path names a machine file: the host file behind it.
  static std::filesystem::path widePath(const wchar_t* fileName) {
#ifdef _WIN32
    return std::filesystem::path(fileName);
#else
    const winsim::paths::Resolved found = winsim::paths::Resolve(fileName);
    if (found.error == 0) return found.host;
    return std::filesystem::path(util::toNarrow(fileName));
#endif
  }

  RollingFileAppender(std::filesystem::path fileName, std::size_t maxFileSize, int maxFiles)
      : m_fileName(std::move(fileName)),
        m_maxFileSize(static_cast<std::int64_t>(std::max(maxFileSize, kMinFileSize))),
        m_maxFiles(maxFiles) {}

  std::filesystem::path buildFileName(int number) const {
    if (number == 0) return m_fileName;
    std::filesystem::path name = m_fileName.stem();
    name += ".";
    name += std::to_string(number);
    name += m_fileName.extension();
    return m_fileName.parent_path() / name;
  }

  void openLogFile() {
    m_fileSize = m_file.open(buildFileName(0));
    if (m_fileSize == 0) {
      const std::string header = Converter::header(Formatter::header());
      m_fileSize += static_cast<std::int64_t>(m_file.write(header.data(), header.size()));
    }
  }

  void rollLogFilesLocked() {
    m_file.close();
    std::error_code ignored;
    if (m_maxFiles > 0) std::filesystem::remove(buildFileName(m_maxFiles - 1), ignored);
    for (int number = m_maxFiles - 2; number >= 0; --number) {
      std::filesystem::rename(buildFileName(number), buildFileName(number + 1), ignored);
    }
    openLogFile();
    m_firstWrite = false;
  }

  std::mutex m_mutex;
  util::File m_file;
  const std::filesystem::path m_fileName;
  const std::int64_t m_maxFileSize;
  const int m_maxFiles;
  std::int64_t m_fileSize = 0;
  bool m_firstWrite = true;
};

}  // namespace plog
