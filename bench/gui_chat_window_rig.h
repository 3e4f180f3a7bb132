// A chat on a laid-out window, for the benchmarks of the chat views: the
// test window driver at the given size, the GUI dispatcher, the
// application, a Velkin account "me@velkin.net" and its contact
// "you@velkin.net". Made and dropped by each benchmark (a process-wide one
// would outlive the platform's timers); members go in the order written
// and are dropped in the reverse one.
#pragma once

#include "GUI/app/app.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace velkin_bench {

struct ChatWindowRig {
  ChatWindowRig(double width, double height) {
    driver.SetWindowSize(width, height);
    login->Login(u"me@velkin.net");
    account = platform::make<GUI::CVelkinIM>(login);
    contact = account->CreateContact();
    contact->Login(u"you@velkin.net");
  }

  platform::xaml::testing::XamlTestDriver driver;
  velkin_test::ScopedGuiDispatcher gui;
  platform::Ref<GUI::App> app = platform::make<GUI::App>(nullptr);
  platform::Ref<GUI::CVelkinLoginData> login = platform::make<GUI::CVelkinLoginData>();
  platform::Ref<GUI::CVelkinIM> account;
  platform::Ref<GUI::CContact> contact;
};

}  // namespace velkin_bench
