// One filter condition: a match type, a WFP condition field and a shared typed value.
#pragma once

#include <memory>

#include "matcher.h"
#include "value.h"

namespace sievra::condition {

class Condition {
 public:
  Condition(matcher::Matcher matcher, const GUID& fieldKey, std::shared_ptr<value::Value> value)
      : matcher_(matcher), fieldKey_(fieldKey), value_(std::move(value)) {}
  // The application condition (FWPM_CONDITION_ALE_APP_ID) over its own copy of the id.
  Condition(matcher::Matcher matcher, const value::ApplicationId& appId);

  // Valid only while this condition, or another owner of its value, lives.
  virtual FWPM_FILTER_CONDITION0 toFilterCondition() const;

 private:
  matcher::Matcher matcher_;
  GUID fieldKey_;
  std::shared_ptr<value::Value> value_;
};

}  // namespace sievra::condition
