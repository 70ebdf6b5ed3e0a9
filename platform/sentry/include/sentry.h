// The subset of the crash-report client's C API that the product calls, with its public names,
// types and ownership rules. Elsewhere than Windows a local stand-in implements it: it keeps the
// crash database on disk (one JSON-lines file per run) and sends nothing over the network.
//
// Ownership: every sentry_value_t returned by a sentry_value_new_* function holds one reference.
// sentry_value_set_by_key, sentry_add_breadcrumb, sentry_set_user and sentry_capture_event take
// that reference over; sentry_value_decref gives it back.
// Thread safety: every function may be called from any thread; the library serialises its state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(SENTRY_BUILD_STATIC)
#define SENTRY_API
#elif defined(SENTRY_BUILD_SHARED)
#define SENTRY_API __declspec(dllexport)
#else
#define SENTRY_API __declspec(dllimport)
#endif
#else
#define SENTRY_API __attribute__((visibility("default")))
#endif

// A value: null, a string or an object (a list of members). Null needs no release.
union sentry_value_u {
  uint64_t _bits;
  double _double;
};
typedef union sentry_value_u sentry_value_t;

typedef enum {
  SENTRY_VALUE_TYPE_NULL,
  SENTRY_VALUE_TYPE_BOOL,
  SENTRY_VALUE_TYPE_INT32,
  SENTRY_VALUE_TYPE_DOUBLE,
  SENTRY_VALUE_TYPE_STRING,
  SENTRY_VALUE_TYPE_LIST,
  SENTRY_VALUE_TYPE_OBJECT,
} sentry_value_type_t;

typedef enum sentry_level_e {
  SENTRY_LEVEL_DEBUG = -1,
  SENTRY_LEVEL_INFO = 0,
  SENTRY_LEVEL_WARNING = 1,
  SENTRY_LEVEL_ERROR = 2,
  SENTRY_LEVEL_FATAL = 3,
} sentry_level_t;

typedef struct sentry_uuid_s {
  char bytes[16];
} sentry_uuid_t;

SENTRY_API sentry_value_t sentry_value_new_null(void);
// A copy of the UTF-8 text; a null text gives a null value.
SENTRY_API sentry_value_t sentry_value_new_string(const char* value);
SENTRY_API sentry_value_t sentry_value_new_object(void);
// An object with "timestamp" and, when given, "type" and "message".
SENTRY_API sentry_value_t sentry_value_new_breadcrumb(const char* type, const char* message);
// An event object with "timestamp", "level", "logger" (when given) and "message" {"formatted"}.
SENTRY_API sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char* logger,
                                                         const char* text);
SENTRY_API void sentry_value_incref(sentry_value_t value);
SENTRY_API void sentry_value_decref(sentry_value_t value);
SENTRY_API size_t sentry_value_refcount(sentry_value_t value);
SENTRY_API sentry_value_type_t sentry_value_get_type(sentry_value_t value);
SENTRY_API int sentry_value_is_null(sentry_value_t value);
// Replaces or adds member k; takes over v. 0 on success; 1 when value is no object (v released).
SENTRY_API int sentry_value_set_by_key(sentry_value_t value, const char* k, sentry_value_t v);
// The member k without a new reference, or null.
SENTRY_API sentry_value_t sentry_value_get_by_key(sentry_value_t value, const char* k);
// The text of a string value; "" for any other value. Valid while the value lives.
SENTRY_API const char* sentry_value_as_string(sentry_value_t value);

typedef struct sentry_options_s sentry_options_t;

SENTRY_API sentry_options_t* sentry_options_new(void);
SENTRY_API void sentry_options_free(sentry_options_t* opts);
SENTRY_API void sentry_options_set_dsn(sentry_options_t* opts, const char* dsn);
SENTRY_API const char* sentry_options_get_dsn(const sentry_options_t* opts);
SENTRY_API void sentry_options_set_release(sentry_options_t* opts, const char* release);
SENTRY_API const char* sentry_options_get_release(const sentry_options_t* opts);
SENTRY_API void sentry_options_set_environment(sentry_options_t* opts, const char* environment);
SENTRY_API const char* sentry_options_get_environment(const sentry_options_t* opts);
SENTRY_API void sentry_options_set_debug(sentry_options_t* opts, int debug);
SENTRY_API int sentry_options_get_debug(const sentry_options_t* opts);
// The crash database folder; relative paths resolve against the working directory.
// Default ".sentry-native".
SENTRY_API void sentry_options_set_database_path(sentry_options_t* opts, const char* path);
SENTRY_API void sentry_options_set_database_pathw(sentry_options_t* opts, const wchar_t* path);

// Takes over the options (also on failure). Creates the database folder and installs the crash
// handler. 0 on success, 1 on failure. A running client is closed first.
SENTRY_API int sentry_init(sentry_options_t* options);
// Flushes and shuts the client down; 0 also when it was never started.
SENTRY_API int sentry_close(void);

// Before sentry_init and after sentry_close these are accepted and have no effect beyond
// releasing the value.
SENTRY_API void sentry_add_breadcrumb(sentry_value_t breadcrumb);
SENTRY_API void sentry_set_user(sentry_value_t user);
SENTRY_API void sentry_remove_user(void);
// The event travels with the current breadcrumbs and user; the nil uuid when not started.
SENTRY_API sentry_uuid_t sentry_capture_event(sentry_value_t event);

#ifdef __cplusplus
}
#endif
