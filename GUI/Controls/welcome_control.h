// GUI::WelcomeControl: the welcome view of the empty main screen: a
// picture and one line of text (LabelText; the main screen keeps one for
// chatting and one for calling). The view is
// "Controls/Welcome/WelcomeControl.xaml" with the picture mpWelcomeImg, the
// label mpLabel and the visual states FullScreenLandscape, Filled,
// FullScreenPortrait and Snapped, which follow the window's view state:
// the one current at construction, then every change that ActivePages
// reports, without transitions (a name the view lacks changes nothing).
// The subscription holds the control weakly. LabelText (null and empty are
// one) is shown by mpLabel; its setter announces "LabelText" on every call.
// UI thread only; failures of the view load propagate from the constructor.
#pragma once

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

class WelcomeControl : public XamlView<WelcomeControl, platform::xaml::controls::UserControl>,
                       public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.WelcomeControl";

  WelcomeControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<WelcomeControl>& Descriptor();

  const platform::String& LabelText() const { return label_text_; }
  void LabelText(const platform::String& text);
  // Announces a change of `name` with this control as the sender.
  void NotifyPropertyChanged(const platform::String& name);
  // The same, as the contact screens call it.
  void OnPropertyChanged(const platform::String& name) { NotifyPropertyChanged(name); }

  platform::Ref<platform::xaml::controls::Image> mpWelcomeImg;
  platform::Ref<platform::xaml::controls::TextBlock> mpLabel;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape;
  platform::Ref<platform::xaml::VisualState> Filled;
  platform::Ref<platform::xaml::VisualState> FullScreenPortrait;
  platform::Ref<platform::xaml::VisualState> Snapped;

 protected:
  using platform::xaml::controls::UserControl::OnPropertyChanged;

 private:
  platform::String label_text_;
};

}  // namespace GUI
