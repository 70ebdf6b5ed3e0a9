#include <string>

#include <gtest/gtest.h>

#include "sentry.h"

namespace {

TEST(SentryValue, ObjectMembersAreSetReplacedAndRead) {
  sentry_value_t object = sentry_value_new_object();
  ASSERT_EQ(sentry_value_get_type(object), SENTRY_VALUE_TYPE_OBJECT);
  EXPECT_EQ(sentry_value_set_by_key(object, "id", sentry_value_new_string("first")), 0);
  EXPECT_EQ(sentry_value_set_by_key(object, "id", sentry_value_new_string("second")), 0);
  EXPECT_STREQ(sentry_value_as_string(sentry_value_get_by_key(object, "id")), "second");
  EXPECT_TRUE(sentry_value_is_null(sentry_value_get_by_key(object, "missing")));
  EXPECT_TRUE(sentry_value_is_null(sentry_value_get_by_key(object, "ID")));
  sentry_value_decref(object);
}

// A failed set still takes the member over; the leak checker proves it is released.
TEST(SentryValue, SetOnNonObjectFailsAndReleasesTheMember) {
  sentry_value_t text = sentry_value_new_string("not an object");
  EXPECT_EQ(sentry_value_set_by_key(text, "k", sentry_value_new_string("v")), 1);
  EXPECT_EQ(sentry_value_set_by_key(sentry_value_new_null(), "k", sentry_value_new_object()), 1);
  EXPECT_STREQ(sentry_value_as_string(text), "not an object");
  sentry_value_decref(text);
}

TEST(SentryValue, StringsAndNulls) {
  sentry_value_t text = sentry_value_new_string("caf\xc3\xa9");
  EXPECT_EQ(sentry_value_get_type(text), SENTRY_VALUE_TYPE_STRING);
  EXPECT_STREQ(sentry_value_as_string(text), "caf\xc3\xa9");
  sentry_value_decref(text);
  EXPECT_TRUE(sentry_value_is_null(sentry_value_new_string(nullptr)));
  EXPECT_STREQ(sentry_value_as_string(sentry_value_new_null()), "");
  sentry_value_t object = sentry_value_new_object();
  EXPECT_STREQ(sentry_value_as_string(object), "");
  sentry_value_decref(object);
}

TEST(SentryValue, ReferenceCountKeepsSharedValuesAlive) {
  sentry_value_t member = sentry_value_new_string("shared");
  sentry_value_incref(member);
  EXPECT_EQ(sentry_value_refcount(member), 2u);
  sentry_value_t object = sentry_value_new_object();
  sentry_value_set_by_key(object, "m", member);
  sentry_value_decref(object);
  EXPECT_EQ(sentry_value_refcount(member), 1u);
  EXPECT_STREQ(sentry_value_as_string(member), "shared");
  sentry_value_decref(member);
}

TEST(SentryValue, BreadcrumbCarriesTypeMessageAndTimestamp) {
  sentry_value_t crumb = sentry_value_new_breadcrumb("default", "service start");
  EXPECT_STREQ(sentry_value_as_string(sentry_value_get_by_key(crumb, "type")), "default");
  EXPECT_STREQ(sentry_value_as_string(sentry_value_get_by_key(crumb, "message")), "service start");
  const std::string stamp = sentry_value_as_string(sentry_value_get_by_key(crumb, "timestamp"));
  ASSERT_EQ(stamp.size(), 27u) << stamp;  // 2024-01-02T03:04:05.123456Z
  EXPECT_EQ(stamp[10], 'T');
  EXPECT_EQ(stamp.back(), 'Z');
  sentry_value_decref(crumb);

  sentry_value_t bare = sentry_value_new_breadcrumb(nullptr, nullptr);
  EXPECT_TRUE(sentry_value_is_null(sentry_value_get_by_key(bare, "type")));
  EXPECT_TRUE(sentry_value_is_null(sentry_value_get_by_key(bare, "message")));
  sentry_value_decref(bare);
}

TEST(SentryOptions, KeepWhatWasSet) {
  sentry_options_t* options = sentry_options_new();
  EXPECT_EQ(sentry_options_get_dsn(options), nullptr);
  EXPECT_EQ(sentry_options_get_debug(options), 0);
  sentry_options_set_release(options, "OrvaneService@1.2.3");
  sentry_options_set_environment(options, "dev");
  sentry_options_set_debug(options, 7);
  EXPECT_STREQ(sentry_options_get_release(options), "OrvaneService@1.2.3");
  EXPECT_STREQ(sentry_options_get_environment(options), "dev");
  EXPECT_EQ(sentry_options_get_debug(options), 1);
  sentry_options_free(options);
}

}  // namespace
