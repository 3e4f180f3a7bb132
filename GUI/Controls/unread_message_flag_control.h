// GUI::UnreadMessageFlagControl: the badge of a contact row that shows how
// many of the contact's messages are unread: the count in decimal (a minus
// sign for a negative one), "99+" from 100 on. It never hides itself; the
// hosting view decides whether it shows. Views bind the "UnreadMessage"
// dependency property (Int32, null default): every new Int32 value reaches
// the UnreadMessage setter; a cleared value or one of another type changes
// nothing. The getter answers the last count given, uncapped. The view is
// "Controls/ContactList/UnreadMessageFlagControl.xaml" with the text block
// mpMessageCount. UI thread only; failures of the view load propagate from
// the constructor.
#pragma once

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class UnreadMessageFlagControl : public XamlView<UnreadMessageFlagControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.UnreadMessageFlagControl";

  UnreadMessageFlagControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<UnreadMessageFlagControl>& Descriptor();

  static const platform::Ref<platform::xaml::DependencyProperty>& UnreadMessageProperty();
  static void OnUnreadMessageChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                                     const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e);

  std::int32_t UnreadMessage() const { return count_; }
  void UnreadMessage(std::int32_t count);

  platform::Ref<platform::xaml::controls::TextBlock> mpMessageCount;

 private:
  std::int32_t count_ = 0;
};

}  // namespace GUI
