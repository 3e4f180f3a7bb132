// GUI::RecentCallsList: the account's list of recent calls, made once per
// account by its CIMActiveControls with the account's login as the list's
// name. Only the members that the account model uses so far are declared
// here; the call screens add the rest (and its rows). UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class RecentCallsList : public platform::Object {
 public:
  explicit RecentCallsList(platform::String list_name) : list_name_(std::move(list_name)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.RecentCallsList"; }
  const platform::String& ListName() const { return list_name_; }

 private:
  platform::String list_name_;
};

}  // namespace GUI
