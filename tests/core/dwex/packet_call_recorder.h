// What the packet suites' test sessions share: the names of the handler
// calls the packets made, in order, and the last packet handled. Test
// thread only.
#pragma once

#include <string>
#include <vector>

#include "core/dwex/dwex_message.h"

namespace velkin_test {

class PacketCallRecorder {
 public:
  void Record(const char* name, DwexMessage& p) {
    calls.push_back(name);
    last = &p;
  }

  std::vector<std::string> calls;
  DwexMessage* last = nullptr;
};

}  // namespace velkin_test
