#pragma once

#include "plog/Logger.h"

namespace plog {

// Makes the logger of instanceId on the first call (it lives until the process ends) and adds
// the appender to it; later calls add further appenders.
template <int instanceId>
inline Logger<instanceId>& init(Severity maxSeverity = none, IAppender* appender = nullptr) {
  static Logger<instanceId> logger(maxSeverity);
  return appender ? logger.addAppender(appender) : logger;
}

inline Logger<PLOG_DEFAULT_INSTANCE_ID>& init(Severity maxSeverity = none,
                                              IAppender* appender = nullptr) {
  return init<PLOG_DEFAULT_INSTANCE_ID>(maxSeverity, appender);
}

}  // namespace plog
