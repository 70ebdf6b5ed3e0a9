// A log line under a given function name. The log's function-name field is what people search
// by, so the adapter helpers' lines keep the names the service has always logged them under.
#pragma once

#include <plog/Log.h>

#define SPLIT_CONFIG_LOG(function, severity)                                       \
  IF_PLOG(severity)                                                                \
  (*plog::get<PLOG_DEFAULT_INSTANCE_ID>()) +=                                      \
      plog::Record(severity, function, __LINE__, PLOG_GET_FILE(), PLOG_GET_THIS(), \
                   PLOG_DEFAULT_INSTANCE_ID)                                       \
          .ref()
