// What an activation of the application carries: the launch (its argument
// text) and the search activation (the query), each with the execution
// state the application was in before (numbered as the platform numbers
// them). The program's entry and its single-instance channel make them;
// tests make them directly. Plain values.
#pragma once

#include <cstdint>

#include "platform/core/object.h"

namespace platform::applicationmodel::activation {

enum class ApplicationExecutionState : std::int32_t {
  NotRunning = 0,
  Running = 1,
  Suspended = 2,
  Terminated = 3,
  ClosedByUser = 4,
};

class LaunchActivatedEventArgs : public Object {
 public:
  LaunchActivatedEventArgs(String arguments, ApplicationExecutionState previous)
      : arguments_(std::move(arguments)), previous_(previous) {}
  const String& Arguments() const { return arguments_; }
  ApplicationExecutionState PreviousExecutionState() const { return previous_; }
  String GetRuntimeClassName() const override {
    return u"Windows.ApplicationModel.Activation.LaunchActivatedEventArgs";
  }

 private:
  String arguments_;
  ApplicationExecutionState previous_;
};

class SearchActivatedEventArgs : public Object {
 public:
  SearchActivatedEventArgs(String query, ApplicationExecutionState previous)
      : query_(std::move(query)), previous_(previous) {}
  const String& QueryText() const { return query_; }
  ApplicationExecutionState PreviousExecutionState() const { return previous_; }
  String GetRuntimeClassName() const override {
    return u"Windows.ApplicationModel.Activation.SearchActivatedEventArgs";
  }

 private:
  String query_;
  ApplicationExecutionState previous_;
};

}  // namespace platform::applicationmodel::activation
