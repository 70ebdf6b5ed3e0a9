#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

#include "plog/Appenders/IAppender.h"
#include "plog/Record.h"
#include "plog/Severity.h"

#ifndef PLOG_DEFAULT_INSTANCE_ID
#define PLOG_DEFAULT_INSTANCE_ID 0
#endif

namespace plog {

// The logger of one instance id. While it exists, plog::get<instanceId>() answers it; records go
// to every appender added, up to the logger's maximum severity. Appenders are added during
// set-up, before records flow; writing is serialised by the appenders.
template <int instanceId>
class Logger : public IAppender {
 public:
  explicit Logger(Severity maxSeverity = none) : m_maxSeverity(maxSeverity) {
    Logger* expected = nullptr;
    s_instance.compare_exchange_strong(expected, this, std::memory_order_acq_rel);
  }
  ~Logger() override {
    Logger* expected = this;
    s_instance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  static Logger* getInstance() { return s_instance.load(std::memory_order_acquire); }

  // An appender already added is not added twice: its records would be written twice.
  Logger& addAppender(IAppender* appender) {
    if (appender != nullptr && appender != this &&
        std::find(m_appenders.begin(), m_appenders.end(), appender) == m_appenders.end()) {
      m_appenders.push_back(appender);
    }
    return *this;
  }

  Severity getMaxSeverity() const { return m_maxSeverity.load(std::memory_order_relaxed); }
  void setMaxSeverity(Severity severity) {
    m_maxSeverity.store(severity, std::memory_order_relaxed);
  }
  bool checkSeverity(Severity severity) const { return severity <= getMaxSeverity(); }

  void write(const Record& record) override {
    if (checkSeverity(record.getSeverity())) *this += record;
  }

  void operator+=(const Record& record) {
    for (IAppender* appender : m_appenders) appender->write(record);
  }

 private:
  static inline std::atomic<Logger*> s_instance{nullptr};
  std::atomic<Severity> m_maxSeverity;
  std::vector<IAppender*> m_appenders;
};

template <int instanceId>
inline Logger<instanceId>* get() {
  return Logger<instanceId>::getInstance();
}

inline Logger<PLOG_DEFAULT_INSTANCE_ID>* get() {
  return Logger<PLOG_DEFAULT_INSTANCE_ID>::getInstance();
}

}  // namespace plog
