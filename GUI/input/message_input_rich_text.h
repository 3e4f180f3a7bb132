// GUI::MessageInputRichText: the edit field of the message input, a rich
// edit box with one rule of its own: whether a key press sends the message.
// On every key-down it reads Control and Shift from the core window's key
// state and the setting SendMessageBy (afresh each time; 2 without
// settings) and sends when
//   1: Enter with Control down;
//   2: Enter with neither Control nor Shift down;
//   3: Enter right after an Enter (modifiers not looked at);
//   4: S with Control down;
//   any other value: never.
// A sending key is marked handled (the box inserts nothing) and raises
// SendRequested with the box as sender; any other key goes to the rich edit
// box's own handling. Either way the key becomes the previous key, which
// nothing else resets. The view is
// "Controls/MessageInput/MessageInputRichText.xaml" (no parts, no events).
// UI thread only.
#pragma once

#include "GUI/xaml/xaml_view.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/rich_edit_box.h"
#include "platform/xaml/input/input.h"

namespace GUI {

// The arguments of SendRequested: no members.
class MessageInputRichTextEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MessageInputRichTextEventArgs";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

class MessageInputRichText : public XamlView<MessageInputRichText, platform::xaml::controls::RichEditBox> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MessageInputRichText";

  MessageInputRichText();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MessageInputRichText>& Descriptor();

  platform::Event<platform::Ref<platform::Object>, platform::Ref<MessageInputRichTextEventArgs>> SendRequested;

  platform::xaml::input::VirtualKey PreviousKey() const { return previous_key_; }

  // Whether `key` sends under `mode` with these key states (1 Down, 0 None).
  static bool KeySends(std::int32_t mode, platform::xaml::input::VirtualKey key, platform::xaml::input::VirtualKey previous,
                       std::uint32_t control_state, std::uint32_t shift_state);

 protected:
  void OnKeyDown(const platform::Ref<platform::xaml::input::KeyRoutedEventArgs>& e) override;

 private:
  platform::xaml::input::VirtualKey previous_key_ = platform::xaml::input::VirtualKey::None;
};

}  // namespace GUI
