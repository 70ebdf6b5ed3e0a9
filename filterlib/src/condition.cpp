#include "condition.h"

namespace sievra::condition {

Condition::Condition(matcher::Matcher matcher, const value::ApplicationId& appId)
    : matcher_(matcher),
      fieldKey_(FWPM_CONDITION_ALE_APP_ID),
      value_(std::make_shared<value::ApplicationId>(appId)) {}

FWPM_FILTER_CONDITION0 Condition::toFilterCondition() const {
  FWPM_FILTER_CONDITION0 condition{};
  condition.fieldKey = fieldKey_;
  condition.matchType = matcher_.matchType();
  condition.conditionValue = value_->toConditionValue();
  return condition;
}

}  // namespace sievra::condition
