// The match type of a filter condition.
#pragma once

#include "win/windows.h"
#include "win/fwp.h"

namespace sievra::matcher {

class Matcher {
 public:
  explicit Matcher(FWP_MATCH_TYPE type) : type_(type) {}
  virtual FWP_MATCH_TYPE matchType() const { return type_; }

 private:
  FWP_MATCH_TYPE type_;
};

}  // namespace sievra::matcher
