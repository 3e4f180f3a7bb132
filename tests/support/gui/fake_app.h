// A GUI::App for tests: StopCore and Exit are recorded, in order, in
// `steps` ("StopCore", "Exit"); made with platform::make it is the
// process's current application while it lives.
#pragma once

#include <string>
#include <vector>

#include "GUI/app/app.h"

namespace velkin_test {

class FakeApp : public GUI::App {
 public:
  std::vector<std::string> steps;
  void StopCore() override { steps.push_back("StopCore"); }
  void Exit() override {
    steps.push_back("Exit");
    GUI::App::Exit();
  }
};

}  // namespace velkin_test
