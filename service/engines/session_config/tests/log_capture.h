#pragma once

#include <string>
#include <vector>

#include <plog/Log.h>

namespace vpn::testing {

// Collects the messages the parser logs while it exists.
class LogCapture : public plog::IAppender {
 public:
  LogCapture() : logger_(plog::debug) { logger_.addAppender(this); }

  void write(const plog::Record& record) override {
    messages.emplace_back(record.getMessage());
    severities.push_back(record.getSeverity());
  }

  std::vector<std::string> messages;
  std::vector<plog::Severity> severities;

 private:
  plog::Logger<PLOG_DEFAULT_INSTANCE_ID> logger_;
};

}  // namespace vpn::testing
