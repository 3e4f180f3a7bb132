// GUI::CActivationInfo: what a launch from a toast or tile asks for, parsed
// from the launch argument by the launch handler and resolved to a contact
// and an action by the GUI dispatcher (at once, or on a cold start once the
// accounts can resolve it). Five string fields, empty when made, filled once
// right after construction and never changed: aimId (the contact's login;
// for mail the sender), type ("message", "calls" or "email", compared
// case-sensitively), imLogin and imProtocol (the account that received the
// event) and mailid (mail only). The fields are internal to the program and
// read and written directly. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CActivationInfo : public platform::Object {
 public:
  CActivationInfo() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CActivationInfo"; }

  platform::String aimId;
  platform::String type;
  platform::String imLogin;
  platform::String imProtocol;
  platform::String mailid;
};

}  // namespace GUI
