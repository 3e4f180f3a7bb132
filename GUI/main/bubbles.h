// The two speech bubbles of the GUI, drawn entirely by their views:
//  - BubbleControl ("Controls/BubbleControl/BubbleControl.xaml", no parts):
//    the bubble around the top block's status text.
//  - ErrorBubbleControl ("Controls/ValidatableTextBox/ErrorBubbleControl.xaml",
//    part mpMessage): the bubble of a validating text box's error; its Text
//    is the text of mpMessage (no value of its own, no notification).
// Each loads its view once in its constructor. UI thread only; failures of
// the view load propagate from the constructor.
#pragma once

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class BubbleControl : public XamlView<BubbleControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.BubbleControl";
  BubbleControl() { InitializeComponent(); }
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<BubbleControl>& Descriptor();
};

class ErrorBubbleControl : public XamlView<ErrorBubbleControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ErrorBubbleControl";
  ErrorBubbleControl() { InitializeComponent(); }
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ErrorBubbleControl>& Descriptor();

  platform::String Text() const { return mpMessage ? mpMessage->Text() : platform::String(); }
  void Text(platform::String text) {
    if (mpMessage) mpMessage->Text(std::move(text));
  }

  platform::Ref<platform::xaml::controls::TextBlock> mpMessage;
};

}  // namespace GUI
