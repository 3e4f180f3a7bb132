// Accounts signed in as the core reports its sessions to the GUI: one
// session record ("im1", "im2" ...) with the login and protocol of each,
// handed to the account container's AddIM.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "GUI/model/im_container.h"
#include "platform/core/box.h"

namespace velkin_test {

inline void SignInAccounts(GUI::CIMContainer& container,
                           const std::vector<std::pair<const char16_t*, const char16_t*>>& accounts) {
  auto sessions = platform::make<GUI::CValueContainer>();
  int n = 1;
  for (const auto& [login, protocol] : accounts) {
    auto record = platform::make<GUI::CValueContainer>();
    record->SetValue(u"login", platform::box(platform::String(login)));
    record->SetValue(u"protocol", platform::box(platform::String(protocol)));
    auto session = platform::make<GUI::CValueContainer>();
    session->SetValue(u"im_login_data", record);
    sessions->SetValue(platform::String(u"im" + std::u16string(1, static_cast<char16_t>(u'0' + n++))), session);
  }
  container.AddIM(sessions);
}

}  // namespace velkin_test
