// GUI::TopBlockControl: the strip at the top of the main screen that shows
// the user's own account (RootIM, held weakly): avatar, nick, status colour
// and icon, the status text (the account's microblog record) and the
// unread mail count. A tap on the status part opens the status picker in a
// light-dismiss popup (150 x 235, its right edge on the part's right edge,
// 2 below it; a new picker each time); choosing a status copies the current
// status's text onto it, asks the account to switch and closes the popup.
// A tap on the text (or its bubble) edits it in place; Enter or leaving the
// editor commits a non-empty text to the account. A tap on the mail part
// opens the web mailbox in the application.
// BindIM binds nine parts to paths under RootIM; UnbindIM removes six of
// them (the status colour and the mail count stay). The six stored
// properties (Nick, Login, Avatar, StatusImage, StatusText, BlogStatus)
// announce every set. The view ("Controls/TopBlock/TopBlockControl.xaml")
// follows the window's view state. With no account (or once it is gone)
// taps, commits and choices do nothing; with no current status the choice
// still switches, without copying a text.
// UI thread only; failures of the view load propagate from the constructor.
#pragma once

#include "GUI/contact/big_avatar.h"
#include "GUI/main/bubbles.h"
#include "GUI/main/status_list.h"
#include "GUI/model/base_im.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

class TopBlockControl : public XamlView<TopBlockControl, platform::xaml::controls::UserControl>,
                        public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.TopBlockControl";
  static constexpr double kPopupWidth = 150;
  static constexpr double kPopupHeight = 235;

  TopBlockControl();
  ~TopBlockControl() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<TopBlockControl>& Descriptor();

  void BindIM(const platform::Ref<CBaseIM>& im);
  void UnbindIM();

  platform::Ref<CBaseIM> RootIM() const { return root_im_.Resolve(); }
  void RootIM(const platform::Ref<CBaseIM>& im);

  platform::String Nick() const { return nick_; }
  void Nick(const platform::String& v) { Store(nick_, v, u"Nick"); }
  platform::String Login() const { return login_; }
  void Login(const platform::String& v) { Store(login_, v, u"Login"); }
  platform::Ref<platform::xaml::media::ImageSource> Avatar() const { return avatar_; }
  void Avatar(const platform::Ref<platform::xaml::media::ImageSource>& v) { Store(avatar_, v, u"Avatar"); }
  platform::Ref<platform::xaml::media::ImageSource> StatusImage() const { return status_image_; }
  void StatusImage(const platform::Ref<platform::xaml::media::ImageSource>& v) {
    Store(status_image_, v, u"StatusImage");
  }
  platform::String StatusText() const { return status_text_; }
  void StatusText(const platform::String& v) { Store(status_text_, v, u"StatusText"); }
  platform::String BlogStatus() const { return blog_status_; }
  void BlogStatus(const platform::String& v) { Store(blog_status_, v, u"BlogStatus"); }

  const platform::Ref<platform::xaml::controls::primitives::Popup>& StatusPopup() const { return status_popup_; }

  platform::Ref<platform::xaml::controls::Grid> mpSocialButtons;
  platform::Ref<platform::xaml::controls::Grid> mpCurrentStatus;
  platform::Ref<platform::xaml::controls::Grid> mpMailBoxStatus;
  platform::Ref<platform::xaml::controls::Image> mpMailBoxStatusImage;
  platform::Ref<platform::xaml::controls::TextBlock> mpUnreadMailCount;
  platform::Ref<platform::xaml::controls::Image> mpStatusImage;
  platform::Ref<BigAvatar> mpIMAvatar;
  platform::Ref<platform::xaml::controls::Grid> mpBubbleGrid;
  platform::Ref<platform::xaml::controls::TextBlock> mpNickText;
  platform::Ref<platform::xaml::controls::TextBox> mpBlogEdit;
  platform::Ref<BubbleControl> mpBubble;
  platform::Ref<platform::xaml::controls::TextBlock> mpBlogText;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape;
  platform::Ref<platform::xaml::VisualState> Filled;
  platform::Ref<platform::xaml::VisualState> FullScreenPortrait;
  platform::Ref<platform::xaml::VisualState> Snapped;

 protected:
  using platform::xaml::controls::UserControl::OnPropertyChanged;
  void OnPropertyChanged(const platform::String& name);

 private:
  using Sender = platform::Ref<platform::Object>;
  void OnCurrentStatusTapped(Sender sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnMailBoxTapped(Sender sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnBlogTapped(Sender sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnBlogEditLostFocus(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnBlogEditKeyDown(Sender sender, platform::Ref<platform::xaml::input::KeyRoutedEventArgs> e);
  void OnStatusSelected(Sender sender, platform::Ref<CStatusSeletedEventArgs> e);
  void SetBlogEditMode(bool editing);

  template <class T>
  void Store(T& field, const T& value, const char16_t* name) {
    field = value;
    OnPropertyChanged(name);
  }

  platform::WeakRef<CBaseIM> root_im_;
  platform::String nick_, login_, status_text_, blog_status_;
  platform::Ref<platform::xaml::media::ImageSource> avatar_, status_image_;
  platform::Ref<platform::xaml::controls::primitives::Popup> status_popup_;
  // The bindings' source: answers RootIM and repeats its notices while the
  // block lives, without keeping it alive.
  class BindingSource;
  platform::Ref<BindingSource> source_;
};

}  // namespace GUI
