// GUI::InputPopup<View>: what the small input popups of the contact screens
// share (AddGroupControl, AddPhoneControl, ContactRenameControl). Each is a
// UserControl whose view holds an input field (`mpInputField`, a Grid whose
// render transform is the TranslateTransform `translate`) with a text box
// and two buttons; the host shows it over the whole window in a popup.
//
//  - FollowKeyboardAndFrame (after InitializeComponent): follows the hub's
//    KeyboardShowed, the control's own Loaded (View::OnLoaded) and the root
//    frame's SizeChanged, each holding the control weakly (a released
//    control's handlers do nothing).
//  - Keyboard lift: shown, when the field's bottom edge (in root-frame
//    coordinates) lies below the part of the frame the keyboard leaves
//    visible, the field moves up so that its bottom rests on the keyboard;
//    hidden, it goes back to the saved input offset. The offset is saved
//    (one per control class, shared by its instances, 0 at first) only
//    while the field is not lifted, so a second "shown" without a "hidden"
//    keeps the offset from before the first.
//  - Size following: the control takes the root frame's new height, then
//    width.
// UI thread only.
#pragma once

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"

namespace GUI {

// The host's side: a light-dismiss popup over the whole current window
// (its bounds go to `bounds`), with the popup theme transition, not open
// yet; and the opening with its one control, which the popup lets go when
// it closes (the control's completion handler holds the popup, and the
// popup its child, until then).
platform::Ref<platform::xaml::controls::primitives::Popup> MakeWindowPopup(platform::xaml::Rect& bounds);
void OpenPopupWith(const platform::Ref<platform::xaml::controls::primitives::Popup>& popup,
                   const platform::Ref<platform::xaml::UIElement>& control);

template <class View>
class InputPopup : public XamlView<View, platform::xaml::controls::UserControl> {
 public:
  // The parts every popup's view has besides its text box.
  platform::Ref<platform::xaml::controls::Grid> mpInputField;
  platform::Ref<platform::xaml::media::TranslateTransform> translate;
  platform::Ref<platform::xaml::controls::Button> mpSaveChangesButton;
  platform::Ref<platform::xaml::controls::Button> mpDiscardChangesButton;

  // The saved input offset of the class.
  static double SavedInputOffset() { return saved_input_offset_; }
  static void SavedInputOffset(double offset) { saved_input_offset_ = offset; }

 protected:
  // Binds the five parts in their order: mpInputField, translate, the text
  // box `box` (into `field`), mpSaveChangesButton, mpDiscardChangesButton.
  static void BindParts(XamlViewDescriptor<View>& d, const char16_t* box,
                        platform::Ref<platform::xaml::controls::TextBox> View::*field) {
    using Self = InputPopup<View>;
    d.template Bind<platform::xaml::controls::Grid>(u"mpInputField", &Self::mpInputField);
    d.template Bind<platform::xaml::media::TranslateTransform>(u"translate", &Self::translate);
    d.Bind(box, field);
    d.template Bind<platform::xaml::controls::Button>(u"mpSaveChangesButton", &Self::mpSaveChangesButton);
    d.template Bind<platform::xaml::controls::Button>(u"mpDiscardChangesButton", &Self::mpDiscardChangesButton);
  }

  // The root frame of the running GUI, or null.
  static platform::Ref<platform::xaml::controls::Frame> RootFrame() {
    auto gui = GetGUIDispatcher();
    auto pages = gui ? gui->GetActivePages() : nullptr;
    return pages ? pages->GetRootFrame() : nullptr;
  }

  void FollowKeyboardAndFrame() {
    platform::Ref<View> self(&static_cast<View&>(*this));
    if (auto hub = GetGUINotificationManager()) {
      hub->KeyboardShowed.add_weak<View>(
          self, [](const platform::Ref<View>& view, const auto&, const platform::Ref<CKeyboardShowedArgs>& args) {
            view->OnKeyboardShowed(args);
          });
    }
    this->Loaded.template add_weak<View>(
        self, [](const platform::Ref<View>& view, const platform::Ref<platform::Object>&,
                 const platform::Ref<platform::xaml::RoutedEventArgs>&) { view->OnLoaded(); });
    if (auto frame = RootFrame()) {
      frame->SizeChanged.template add_weak<View>(
          self, [](const platform::Ref<View>& view, const platform::Ref<platform::Object>&,
                   const platform::Ref<platform::xaml::SizeChangedEventArgs>& e) {
            if (e) view->FollowFrameSize(e->NewSize());
          });
    }
  }

  void OnKeyboardShowed(const platform::Ref<CKeyboardShowedArgs>& args) {
    if (!args) return;
    if (!args->IsShowed()) {
      if (auto transform = InputTransform()) transform->Y(saved_input_offset_);
      lifted_ = false;
      return;
    }
    LiftAbove(args->Height(), true);
  }

  // Moves the field up so that its bottom rests on a keyboard of `height`
  // when it would lie below it; `save` keeps the offset from before the
  // lift (once per lift).
  void LiftAbove(double height, bool save) {
    auto transform = InputTransform();
    auto frame = RootFrame();
    if (!transform || !frame) return;
    auto origin = mpInputField->TransformToVisual(frame)->TransformPoint({0, 0});
    const double bottom = static_cast<double>(static_cast<float>(origin.Y)) + mpInputField->ActualHeight();
    const double visible = frame->ActualHeight() - height;
    if (visible >= bottom) return;
    if (save && !lifted_) saved_input_offset_ = transform->Y();
    lifted_ = true;
    transform->Y(transform->Y() - (bottom - visible));
  }

  void FollowFrameSize(platform::xaml::Size size) {
    this->Height(size.Height);
    this->Width(size.Width);
  }

 private:
  // The field's render transform (the part `translate` in the views).
  platform::Ref<platform::xaml::media::TranslateTransform> InputTransform() const {
    if (!mpInputField) return nullptr;
    return platform::as<platform::xaml::media::TranslateTransform>(mpInputField->RenderTransform());
  }

  static inline double saved_input_offset_ = 0;
  bool lifted_ = false;
};

}  // namespace GUI
