// A log line under a given function name. The log's function-name field is part of the line
// format that people search the log by, so a line written by a helper names the operation it
// works for, as the macros would from inside it, not the helper.
#pragma once

#include <plog/Log.h>

// `function`: the operation's qualified name, e.g. "VpnServiceImpl::StartVpn".
#define NAMED_LOG(function, severity)                                              \
  IF_PLOG(severity)                                                                \
  (*plog::get<PLOG_DEFAULT_INSTANCE_ID>()) +=                                      \
      plog::Record(severity, function, __LINE__, PLOG_GET_FILE(), PLOG_GET_THIS(), \
                   PLOG_DEFAULT_INSTANCE_ID)                                       \
          .ref()
