// Log lines that a method of VpnServiceImpl writes through a helper of its own. The log's
// function-name field is part of the line format that people search the log by, so such a line
// names the method, as the macros would from inside it, not the helper.
#pragma once

#include <plog/Log.h>

// `function`: the method's qualified name, e.g. "VpnServiceImpl::StartVpn".
#define METHOD_LOG(function, severity)                                             \
  IF_PLOG(severity)                                                                \
  (*plog::get<PLOG_DEFAULT_INSTANCE_ID>()) +=                                      \
      plog::Record(severity, function, __LINE__, PLOG_GET_FILE(), PLOG_GET_THIS(), \
                   PLOG_DEFAULT_INSTANCE_ID)                                       \
          .ref()
