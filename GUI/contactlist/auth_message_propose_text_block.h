// GUI::AuthMessageProposeTextBlock: the text block of a contact row that
// offers to answer an authorisation request, over the data
// CAuthMessageTextBlockData. Only what the views bind is here so far: the
// plain AuthText property (null at first) and the change handler of the
// "AuthText" dependency property, which hands the new data to it, a cleared
// (null) value included; a value of another type changes nothing. The
// contact list adds the text. UI thread only; nothing throws but the
// handler's cast of a sender of another class (InvalidCastException).
#pragma once

#include "GUI/Controls/control_properties.h"
#include "GUI/chat/auth_message_text_block_data.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class AuthMessageProposeTextBlock : public platform::xaml::controls::UserControl {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AuthMessageProposeTextBlock";
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  static const platform::Ref<platform::xaml::DependencyProperty>& AuthTextProperty() {
    return ControlPropertyHandle(ControlProperty::AuthText);
  }

  const platform::Ref<CAuthMessageTextBlockData>& AuthText() const { return data_; }
  void AuthText(platform::Ref<CAuthMessageTextBlockData> data) {
    if (data != data_) data_ = std::move(data);
  }

  static void OnAuthTextChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                                const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e) {
    auto block = platform::safe_cast<AuthMessageProposeTextBlock>(sender);
    if (!block || !e) return;
    const auto& value = e->NewValue();
    if (!value) {
      block->AuthText(nullptr);
    } else if (auto data = platform::as<CAuthMessageTextBlockData>(value)) {
      block->AuthText(std::move(data));
    }
  }

 private:
  platform::Ref<CAuthMessageTextBlockData> data_;
};

}  // namespace GUI
