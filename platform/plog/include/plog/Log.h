/*
 * Defines the log macros. Each one looks up the logger of an instance id through plog::get and
 * checks the severity against it. It then builds a Record stamped with the call site's qualified
 * function name and line. The message is streamed into that record, and += hands the finished
 * record to the logger's appenders. The named forms (PLOG_INFO, PLOGI, PLOGI_(id) and so on) only
 * choose a severity and an instance; the _IF forms add a condition in front. Records made here
 * always carry an empty file name and a null object pointer.
 */
#pragma once

#include <string>

#include "plog/Init.h"
#include "plog/Logger.h"
#include "plog/Record.h"

// The function name of a record: MSVC's __FUNCTION__ as it stands, other compilers' full
// signature reduced to the same form.
#ifdef _MSC_VER
#define PLOG_GET_FUNC() __FUNCTION__
#else
// g++ and clang give the whole signature, such as "int ns::C::Run(int) const"; processFuncName
// reduces it to "ns::C::Run".
#define PLOG_GET_FUNC() __PRETTY_FUNCTION__
#endif
// The qualified name, derived once per call site (and per template instance) and kept.
#ifdef _MSC_VER
#define PLOG_GET_QUALIFIED_FUNC_() \
  plog::util::QualifiedName { __FUNCTION__ }
#else
// Each expansion is a distinct lambda, and inside a template each instantiation is distinct too,
// so the static string is derived once per call site and per instance. C++ initialises it safely
// on first use across threads, and it lives until the process ends, so the const char* kept in the
// record never dangles.
#define PLOG_GET_QUALIFIED_FUNC_()                                                 \
  plog::util::QualifiedName {                                                      \
    [](const char* plog_func) {                                                    \
      static const std::string plog_name = plog::util::processFuncName(plog_func); \
      return plog_name.c_str();                                                    \
    }(PLOG_GET_FUNC())                                                             \
  }
#endif
#define PLOG_GET_FILE() ""
#define PLOG_GET_THIS() static_cast<const void*>(nullptr)

#define PLOG_CONCAT_IMPL_(a, b) a##b
#define PLOG_CONCAT_(a, b) PLOG_CONCAT_IMPL_(a, b)
#define PLOG_UNIQUE_(name) PLOG_CONCAT_(name, __LINE__)

// The empty then-branch leaves a trailing else that takes the caller's statement, so the statement
// runs only when a logger exists and accepts the severity.
#define IF_PLOG_(instanceId, severity)                                                 \
  if (!plog::get<instanceId>() || !plog::get<instanceId>()->checkSeverity(severity)) { \
    ;                                                                                  \
  } else
#define IF_PLOG(severity) IF_PLOG_(PLOG_DEFAULT_INSTANCE_ID, severity)

// A one-pass loop rather than if/else, so that "if (x) PLOGI << y; else ..." binds as written
// and draws no dangling-else warning. The stream expression is not evaluated when the record is
// above the logger's maximum severity or no logger exists.
#define PLOG_(instanceId, severity)                                                           \
  for (auto* PLOG_UNIQUE_(plog_logger_) = plog::get<instanceId>();                            \
       PLOG_UNIQUE_(plog_logger_) && PLOG_UNIQUE_(plog_logger_)->checkSeverity(severity);     \
       PLOG_UNIQUE_(plog_logger_) = nullptr)                                                  \
  *PLOG_UNIQUE_(plog_logger_) += plog::Record(severity, PLOG_GET_QUALIFIED_FUNC_(), __LINE__, \
                                              PLOG_GET_FILE(), PLOG_GET_THIS(), instanceId)   \
                                     .ref()
// Because << binds tighter than +=, PLOG(s) << a << b streams a and b into the record first; only
// then does += pass it to the appenders. The loop clears its pointer after one pass, so the
// statement runs at most once.
#define PLOG(severity) PLOG_(PLOG_DEFAULT_INSTANCE_ID, severity)

// none is 0, and 0 <= any maximum, so PLOG_NONE records pass whenever the logger exists.
#define PLOG_VERBOSE PLOG(plog::verbose)
#define PLOG_DEBUG PLOG(plog::debug)
#define PLOG_INFO PLOG(plog::info)
#define PLOG_WARNING PLOG(plog::warning)
#define PLOG_ERROR PLOG(plog::error)
#define PLOG_FATAL PLOG(plog::fatal)
#define PLOG_NONE PLOG(plog::none)

#define PLOG_VERBOSE_(instanceId) PLOG_(instanceId, plog::verbose)
#define PLOG_DEBUG_(instanceId) PLOG_(instanceId, plog::debug)
#define PLOG_INFO_(instanceId) PLOG_(instanceId, plog::info)
#define PLOG_WARNING_(instanceId) PLOG_(instanceId, plog::warning)
#define PLOG_ERROR_(instanceId) PLOG_(instanceId, plog::error)
#define PLOG_FATAL_(instanceId) PLOG_(instanceId, plog::fatal)
#define PLOG_NONE_(instanceId) PLOG_(instanceId, plog::none)

// Short aliases for the default instance; the PLOGx_(id) forms below name the instance explicitly.
#define PLOGV PLOG_VERBOSE
#define PLOGD PLOG_DEBUG
#define PLOGI PLOG_INFO
#define PLOGW PLOG_WARNING
#define PLOGE PLOG_ERROR
#define PLOGF PLOG_FATAL
#define PLOGN PLOG_NONE

#define PLOGV_(instanceId) PLOG_VERBOSE_(instanceId)
#define PLOGD_(instanceId) PLOG_DEBUG_(instanceId)
#define PLOGI_(instanceId) PLOG_INFO_(instanceId)
#define PLOGW_(instanceId) PLOG_WARNING_(instanceId)
#define PLOGE_(instanceId) PLOG_ERROR_(instanceId)
#define PLOGF_(instanceId) PLOG_FATAL_(instanceId)
#define PLOGN_(instanceId) PLOG_NONE_(instanceId)

// Conditional forms: the condition is evaluated first, the record only when it holds.
#define PLOG_IF_(instanceId, severity, condition)                                              \
  for (bool PLOG_UNIQUE_(plog_cond_) = static_cast<bool>(condition); PLOG_UNIQUE_(plog_cond_); \
       PLOG_UNIQUE_(plog_cond_) = false)                                                       \
  PLOG_(instanceId, severity)
// The condition is evaluated once. When it is false, the inner loop is never entered, so neither
// the logger lookup nor the stream expression runs.
#define PLOG_IF(severity, condition) PLOG_IF_(PLOG_DEFAULT_INSTANCE_ID, severity, condition)

#define PLOGV_IF(condition) PLOG_IF(plog::verbose, condition)
#define PLOGD_IF(condition) PLOG_IF(plog::debug, condition)
#define PLOGI_IF(condition) PLOG_IF(plog::info, condition)
#define PLOGW_IF(condition) PLOG_IF(plog::warning, condition)
#define PLOGE_IF(condition) PLOG_IF(plog::error, condition)
#define PLOGF_IF(condition) PLOG_IF(plog::fatal, condition)
#define PLOGN_IF(condition) PLOG_IF(plog::none, condition)

#define PLOGV_IF_(instanceId, condition) PLOG_IF_(instanceId, plog::verbose, condition)
#define PLOGD_IF_(instanceId, condition) PLOG_IF_(instanceId, plog::debug, condition)
#define PLOGI_IF_(instanceId, condition) PLOG_IF_(instanceId, plog::info, condition)
#define PLOGW_IF_(instanceId, condition) PLOG_IF_(instanceId, plog::warning, condition)
#define PLOGE_IF_(instanceId, condition) PLOG_IF_(instanceId, plog::error, condition)
#define PLOGF_IF_(instanceId, condition) PLOG_IF_(instanceId, plog::fatal, condition)
#define PLOGN_IF_(instanceId, condition) PLOG_IF_(instanceId, plog::none, condition)
