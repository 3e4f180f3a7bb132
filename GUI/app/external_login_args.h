// GUI::ExternalLoginArgs: the argument of the login control's federated-login
// event: which federated-login button was pressed (0 the first, 1 the
// second). The number has no property; the login page reads the internal
// member. UI thread only.
#pragma once

#include <cstdint>

#include "platform/core/object.h"

namespace GUI {

class ExternalLoginArgs : public platform::Object {
 public:
  explicit ExternalLoginArgs(std::int32_t provider) : Provider(provider) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.ExternalLoginArgs"; }

  const std::int32_t Provider;
};

}  // namespace GUI
