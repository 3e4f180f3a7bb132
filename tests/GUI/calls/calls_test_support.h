// Shared pieces of the call screens' suites: a UI loop with the fake GUI
// dispatcher and a Velkin account with one contact, reading the requests
// that reached the core.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/calls/call.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "platform/core/box.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/app/requests_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace calls_test {

using platform::Ref;
using platform::String;
using Container = Ref<GUI::CValueContainer>;

class CallsTest : public ::testing::Test {
 protected:
  CallsTest() {
    account_ = requests_test::VelkinAccount(u"me@velkin.net");
    contact_ = requests_test::MakeContact(account_, u"bob@velkin.net");
  }

  Ref<GUI::CCall> NewCall(std::int32_t type = GUI::CCall::kTypeVoice, bool outgoing = true) {
    return platform::make<GUI::CCall>(contact_, type, platform::Guid::NewGuid(), outgoing);
  }
  // The requests that reached the core since the last call.
  std::vector<Container> Posted() {
    gui_->root.RunPosted();
    auto sent = gui_->root.Of("OnGuiRequest");
    gui_->root.calls.clear();
    return sent;
  }
  // The "call_control" of each request that reached the core.
  std::vector<std::string> PostedOperations() {
    std::vector<std::string> out;
    for (const auto& c : Posted()) out.push_back(requests_test::Text(c, u"call_control"));
    return out;
  }
  void AdvanceMs(double ms) { driver_.AdvanceClock(ms); }
  // A container serialised directly (no list, nothing posted).
  static Container Serialized(GUI::CGUIBaseRequest& r) {
    auto c = platform::make<GUI::CValueContainer>();
    r.Serialize(c);
    return c;
  }

  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<GUI::CBaseIM> account_;
  Ref<GUI::CContact> contact_;
};

}  // namespace calls_test
