// GUI::MainControl: the main screen, made on first use by the GUI
// dispatcher. Only the members that the GUI's present code uses are
// declared here; the main screen adds the rest. UI thread only.
#pragma once

#include "platform/core/object.h"

namespace GUI {

class CContact;

class MainControl : public platform::Object {
 public:
  MainControl() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.MainControl"; }

  // Toasts: the contact whose chat the main screen shows (null when none or
  // gone); the main screen sets it when it opens a chat.
  platform::Ref<CContact> GetActiveContact() const { return active_contact_.Resolve(); }
  void SetActiveContact(const platform::Ref<CContact>& contact) { active_contact_ = contact; }

 private:
  // Toasts.
  platform::WeakRef<CContact> active_contact_;
};

}  // namespace GUI
