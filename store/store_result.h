#pragma once

#include <string>
#include <utility>

namespace varnelo {

// Why a collection store refused or failed. The fronts tell these apart: the
// command line by its exit status, the window by what it says.
enum class StoreProblem {
  kNone,
  kWrongFile,   // not a collection, already one, missing, or of another version
  kHeld,        // another process holds the collection
  kDamaged,     // the file fails its check
  kUnwritable,  // the file or its folder cannot be created or written
  kFailed,      // a read or a write failed while the store was in use
  kLeaseLost,   // a shared collection's job went to another worker: nothing was written
};

// The outcome of a store operation that gives no value. Must be looked at: a
// store that failed silently is how rows get lost or doubled.
class [[nodiscard]] StoreStatus {
 public:
  StoreStatus() = default;

  static StoreStatus Failed(StoreProblem problem, std::string message) {
    StoreStatus status;
    status.problem_ = problem == StoreProblem::kNone ? StoreProblem::kFailed : problem;
    status.message_ = std::move(message);
    return status;
  }

  bool ok() const { return problem_ == StoreProblem::kNone; }
  StoreProblem problem() const { return problem_; }
  // Why, in English; empty when ok.
  const std::string& message() const { return message_; }

 private:
  StoreProblem problem_ = StoreProblem::kNone;
  std::string message_;
};

// The outcome of a store operation that gives a value on success.
template <class T>
class [[nodiscard]] StoreResult {
 public:
  StoreResult(T value) : value_(std::move(value)) {}  // NOLINT: a value converts on purpose
  StoreResult(StoreStatus failure) : status_(std::move(failure)) {}  // NOLINT: so does a failure

  bool ok() const { return status_.ok(); }
  const StoreStatus& status() const { return status_; }
  // Meaningful only when ok.
  const T& value() const { return value_; }
  T& value() { return value_; }

 private:
  T value_{};
  StoreStatus status_;
};

}  // namespace varnelo
