// GUI::VideoBlock: the in-call block of one contact, made once per contact
// by its CContactActiveControls and kept. Only what the contact model uses
// so far: the owner contact (held weakly) and ReleaseSubscriptions, which drops the
// block's event subscriptions (the block stays). The call screens add the
// rest. It is a user control so that the main screen can show and size it
// on its call tab; RefreshCall (shows the contact's active call, else its
// latest incoming one) only counts its calls until the call screens land.
// UI thread only; nothing throws.
#pragma once

#include "GUI/model/contact.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class VideoBlock : public platform::xaml::controls::UserControl {
 public:
  explicit VideoBlock(const platform::Ref<CContact>& contact) : contact_(contact) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.VideoBlock"; }

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void ReleaseSubscriptions() { ++releases_; }
  int ReleaseSubscriptionsCount() const { return releases_; }
  virtual void RefreshCall() { ++refreshes_; }
  int RefreshCallCount() const { return refreshes_; }

 private:
  platform::WeakRef<CContact> contact_;
  int releases_ = 0;
  int refreshes_ = 0;
};

}  // namespace GUI
