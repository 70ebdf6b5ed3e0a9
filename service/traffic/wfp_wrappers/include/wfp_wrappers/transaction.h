// A transaction of one engine handle as a scope: aborted unless committed.
#pragma once

#include "sievra/sievra.h"

namespace Tamrel::NetworkFilter {

class Transaction {
 public:
  explicit Transaction(HANDLE engine) : engine_(engine), result_(SievraStartTransaction(engine)) {}
  ~Transaction() {
    if (result_ == ERROR_SUCCESS && !done_) SievraAbortTransaction(engine_);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // The begin call's result.
  DWORD begun() const { return result_; }
  DWORD Commit() {
    done_ = true;
    return SievraCommitTransaction(engine_);
  }
  DWORD Abort() {
    done_ = true;
    return SievraAbortTransaction(engine_);
  }

 private:
  HANDLE engine_;
  DWORD result_;
  bool done_ = false;
};

}  // namespace Tamrel::NetworkFilter
