/*
 * Shows one account through bindings and sends the user's taps and edits back to it. BindIM stores
 * the account and then binds the parts to a helper source, which resolves RootIM anew on each
 * read; every property notice of the block is repeated by that source so the bindings refresh. The
 * status picker and the text editor act on whatever account RootIM yields at that moment, and null
 * ends their work quietly. The account is held weakly, so another owner must keep it alive.
 */
#include "GUI/main/top_block_control.h"

#include <memory>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/chat/boolean_to_visibility_converter.h"
#include "GUI/chat/microblog.h"
#include "GUI/login/login_data.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/contact.h"
#include "GUI/model/status.h"
#include "platform/xaml/media/media.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace data = platform::xaml::data;

// What the parts' bindings read: "RootIM" of the block, and the block's
// notices, without a reference from the parts back to the block.
class TopBlockControl::BindingSource final : public platform::Object,
                                             public data::INotifyPropertyChanged,
                                             public data::ICustomPropertyProvider {
 public:
  explicit BindingSource(const Ref<TopBlockControl>& block) : block_(block) {}
  String GetRuntimeClassName() const override { return u"GUI.TopBlockControl"; }
  // Only the first step of a binding path is answered here; what follows RootIM is read from the
  // account itself. Any other name yields null.
  Ref<data::ICustomProperty> GetCustomProperty(const String& name) override {
    if (name != u"RootIM") return nullptr;
    // The getter captures a weak copy rather than this, so a property object that outlives the
    // source or the block reads null instead of a dangling pointer.
    platform::WeakRef<TopBlockControl> block = block_;
    return platform::make<data::CustomProperty>(name, [block](const Ref<platform::Object>&) -> Ref<platform::Object> {
      auto b = block.Resolve();
      return b ? Ref<platform::Object>(b->RootIM()) : nullptr;
    });
  }
  void Raise(const String& name) { RaisePropertyChanged(Ref<platform::Object>(this), name); }

 private:
  platform::WeakRef<TopBlockControl> block_;
};

const XamlViewDescriptor<TopBlockControl>& TopBlockControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<TopBlockControl> d;
    d.uri = u"ms-appx:///./Controls/TopBlock/TopBlockControl.xaml";
    d.Bind(u"mpSocialButtons", &TopBlockControl::mpSocialButtons);
    d.Bind(u"mpCurrentStatus", &TopBlockControl::mpCurrentStatus);
    d.Bind(u"mpMailBoxStatus", &TopBlockControl::mpMailBoxStatus);
    d.Bind(u"mpMailBoxStatusImage", &TopBlockControl::mpMailBoxStatusImage);
    d.Bind(u"mpUnreadMailCount", &TopBlockControl::mpUnreadMailCount);
    d.Bind(u"mpStatusImage", &TopBlockControl::mpStatusImage);
    d.Bind(u"mpIMAvatar", &TopBlockControl::mpIMAvatar);
    d.Bind(u"mpBubbleGrid", &TopBlockControl::mpBubbleGrid);
    d.Bind(u"mpNickText", &TopBlockControl::mpNickText);
    d.Bind(u"mpBlogEdit", &TopBlockControl::mpBlogEdit);
    d.Bind(u"mpBubble", &TopBlockControl::mpBubble);
    d.Bind(u"mpBlogText", &TopBlockControl::mpBlogText);
    d.Bind(u"FullScreenLandscape", &TopBlockControl::FullScreenLandscape);
    d.Bind(u"Filled", &TopBlockControl::Filled);
    d.Bind(u"FullScreenPortrait", &TopBlockControl::FullScreenPortrait);
    d.Bind(u"Snapped", &TopBlockControl::Snapped);
    d.Wire(1, &xaml::UIElement::Tapped, &TopBlockControl::OnCurrentStatusTapped);
    d.Wire(2, &xaml::UIElement::Tapped, &TopBlockControl::OnMailBoxTapped);
    d.Wire(3, &xaml::UIElement::LostFocus, &TopBlockControl::OnBlogEditLostFocus);
    d.Wire(3, &xaml::UIElement::KeyDown, &TopBlockControl::OnBlogEditKeyDown);
    // Connections 4 and 5 share one handler, so a tap on either starts the same edit.
    d.Wire(4, &xaml::UIElement::Tapped, &TopBlockControl::OnBlogTapped);
    d.Wire(5, &xaml::UIElement::Tapped, &TopBlockControl::OnBlogTapped);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kTopBlockControlViewRegistered = (&TopBlockControl::Descriptor() != nullptr);

TopBlockControl::TopBlockControl() {
  // Made first because setting Avatar below already raises a notice, which OnPropertyChanged
  // repeats through the source.
  source_ = platform::make<BindingSource>(Ref<TopBlockControl>(this));
  InitializeComponent();
  Avatar(platform::make<xaml::media::imaging::BitmapImage>(CContact::TazuDefaultAvatarUri()));
  // One popup serves the block for life; each tap on the status part only replaces its child.
  status_popup_ = platform::make<controls::primitives::Popup>();
  FollowViewStateByName(Ref<xaml::FrameworkElement>(this));
}

// Defined here because the header only declares BindingSource, while releasing source_ needs the
// complete type.
TopBlockControl::~TopBlockControl() = default;

// Raised twice on purpose: listeners on the block hear the first notice, while the bindings made
// by BindIM listen to source_ and would stay stale without the second.
void TopBlockControl::OnPropertyChanged(const String& name) {
  RaisePropertyChanged(Ref<platform::Object>(static_cast<xaml::DependencyObject*>(this)), name);
  if (source_) source_->Raise(name);
}

void TopBlockControl::RootIM(const Ref<CBaseIM>& im) {
  root_im_ = im;
  // A null account or one without login data gives an empty picture address, with the default big
  // avatar passed alongside it.
  if (mpIMAvatar) {
    const Ref<CLoginData> login = im ? im->Login() : nullptr;
    mpIMAvatar->Avatar(platform::make<BigAvatarArgs>(String(), login ? login->AvatarBigUrl() : String(),
                                                    CContact::TazuDefaultBigAvatarUri()));
  }
  // Comes after root_im_ is stored, since the bindings react by reading RootIM again.
  OnPropertyChanged(u"RootIM");
}

void TopBlockControl::BindIM(const Ref<CBaseIM>& im) {
  RootIM(im);
  auto bind = [this](const Ref<xaml::FrameworkElement>& part, const Ref<xaml::DependencyProperty>& property,
                     const char16_t* path, data::BindingMode mode = data::BindingMode::OneWay,
                     std::shared_ptr<data::IValueConverter> converter = nullptr) {
    if (!part) return;
    auto binding = platform::make<data::Binding>();
    // The source is the helper and not the block, so the parts hold no strong reference back to
    // their owner.
    binding->Source(source_);
    binding->Path(path);
    binding->Mode(mode);
    if (converter) binding->Converter(std::move(converter));
    data::BindingOperations::SetBinding(part.get(), property, binding);
  };
  bind(mpNickText, controls::TextBlock::TextProperty(), u"RootIM.SelfInfo.Nick");
  bind(mpBlogText, controls::TextBlock::TextProperty(), u"RootIM.Microblog.LastRecord", data::BindingMode::TwoWay);
  bind(mpCurrentStatus, controls::Panel::BackgroundProperty(), u"RootIM.Status.StatusIcon.FillBrush");
  bind(mpStatusImage, controls::Image::SourceProperty(), u"RootIM.Status.StatusIcon.Icon");
  // While the account is offline the text takes no taps and both bubble and editor are disabled,
  // so no edit can be started.
  bind(mpBlogText, xaml::UIElement::IsTapEnabledProperty(), u"RootIM.IsOnline");
  bind(mpBubble, controls::Control::IsEnabledProperty(), u"RootIM.IsOnline");
  bind(mpBlogEdit, controls::Control::IsEnabledProperty(), u"RootIM.IsOnline");
  bind(mpUnreadMailCount, controls::TextBlock::TextProperty(), u"RootIM.SelfInfo.UnreadMailCount");
  // The converter is reference counted, but the binding wants a shared_ptr. The empty deleter
  // below keeps a captured reference, so the converter lives as long as the last shared_ptr and is
  // never deleted directly.
  auto converter = platform::make<BooleanToVisibilityConverter>();
  bind(mpUnreadMailCount, xaml::UIElement::VisibilityProperty(), u"RootIM.SelfInfo.HasUnreadMail",
       data::BindingMode::OneWay,
       std::shared_ptr<data::IValueConverter>(converter.get(), [converter](data::IValueConverter*) {}));
}

// ClearValue removes the binding together with its value. The stored account is not reset, so the
// tap handlers still reach it while it lives.
void TopBlockControl::UnbindIM() {
  if (mpNickText) mpNickText->ClearValue(controls::TextBlock::TextProperty());
  if (mpBlogText) mpBlogText->ClearValue(controls::TextBlock::TextProperty());
  if (mpStatusImage) mpStatusImage->ClearValue(controls::Image::SourceProperty());
  if (mpBlogText) mpBlogText->ClearValue(xaml::UIElement::IsTapEnabledProperty());
  if (mpBubble) mpBubble->ClearValue(controls::Control::IsEnabledProperty());
  if (mpBlogEdit) mpBlogEdit->ClearValue(controls::Control::IsEnabledProperty());
}

// With true, swaps the text and bubble for the editor, filled with the last record. With false,
// swaps back and commits what was typed; an empty editor commits nothing, so the old text stays.
void TopBlockControl::SetBlogEditMode(bool editing) {
  const auto shown = editing ? xaml::Visibility::Collapsed : xaml::Visibility::Visible;
  if (mpBubble) mpBubble->Visibility(shown);
  if (mpBlogText) mpBlogText->Visibility(shown);
  if (mpBlogEdit) mpBlogEdit->Visibility(editing ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
  if (!mpBlogEdit) return;
  if (editing) {
    auto im = RootIM();
    auto blog = im ? im->Microblog() : nullptr;
    mpBlogEdit->Text(blog ? blog->LastRecord() : String());
    mpBlogEdit->SelectAll();
    // Works only after the editor was made visible above, because a collapsed element cannot take
    // focus.
    static_cast<void>(mpBlogEdit->Focus(xaml::FocusState::Keyboard));
    return;
  }
  const String text = mpBlogEdit->Text();
  if (!text.IsEmpty()) {
    if (auto im = RootIM()) {  // an account that is gone takes nothing
      im->SetMicroblogText(text);
      // The account object is unchanged, but this notice makes the bindings read their whole paths
      // again and so pick up the new text.
      OnPropertyChanged(u"RootIM");
    }
  }
  // Enter collapses the focused editor, which can raise LostFocus and so a second call. Whichever
  // call reads the text later finds it empty, so the text is committed once.
  mpBlogEdit->Text(String());
}

void TopBlockControl::OnBlogTapped(Sender, Ref<xaml::input::TappedRoutedEventArgs>) { SetBlogEditMode(true); }

void TopBlockControl::OnBlogEditLostFocus(Sender, Ref<xaml::RoutedEventArgs>) { SetBlogEditMode(false); }

void TopBlockControl::OnBlogEditKeyDown(Sender, Ref<xaml::input::KeyRoutedEventArgs> e) {
  // Other keys are left unhandled so that the editor can process them.
  if (!e || e->Key() != xaml::input::VirtualKey::Enter) return;
  SetBlogEditMode(false);
  e->Handled(true);
}

void TopBlockControl::OnCurrentStatusTapped(Sender, Ref<xaml::input::TappedRoutedEventArgs>) {
  if (!RootIM() || !mpCurrentStatus) return;
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  auto frame = pages ? pages->GetRootFrame() : nullptr;
  // Without a root frame the position falls back to 0,0 and the popup is placed from the part's
  // size alone.
  const xaml::Point at = frame ? mpCurrentStatus->TransformToVisual(frame)->TransformPoint({0, 0}) : xaml::Point{};
  const double width = mpCurrentStatus->ActualWidth();
  const double height = mpCurrentStatus->ActualHeight();
  status_popup_->IsLightDismissEnabled(true);
  status_popup_->Width(kPopupWidth);
  status_popup_->Height(kPopupHeight);
  // For a part at 300,40 that is 100 wide and 50 high, left is 300 + 100 - 150 = 250 and top is 40
  // + 50 + 2 = 92. Both right edges are then at 400.
  controls::Canvas::SetLeft(status_popup_.get(), at.X + width - kPopupWidth);
  controls::Canvas::SetTop(status_popup_.get(), at.Y + height + 2);
  // The handler is added weakly because the block owns the popup and the popup owns the picker; a
  // strong reference back would close a cycle.
  auto picker = platform::make<StatusList>();
  (void)picker->StatusSelected.add_weak<TopBlockControl>(
      Ref<TopBlockControl>(this), [](const Ref<TopBlockControl>& self, Sender sender,
                                     Ref<CStatusSeletedEventArgs> e) { self->OnStatusSelected(sender, e); });
  picker->Width(kPopupWidth);
  picker->Height(kPopupHeight);
  status_popup_->Child(picker);
  status_popup_->IsOpen(true);
}

void TopBlockControl::OnStatusSelected(Sender, Ref<CStatusSeletedEventArgs> e) {
  auto im = RootIM();
  const Ref<CStatus> chosen = e ? e->Status() : nullptr;
  // The text is copied before SetStatus so that the account receives the new status with its text
  // already in place. This writes to the picker row's own status object.
  if (im && chosen) {
    // With no current status there is no text to carry over; the status
    // still changes.
    if (auto current = im->Status()) chosen->BlogStatus(current->BlogStatus());
    static_cast<void>(im->SetStatus(chosen));
  }
  // Closes in every case, also when the account is gone or the result of SetStatus, which is
  // dropped, reports otherwise.
  status_popup_->IsOpen(false);
}

void TopBlockControl::OnMailBoxTapped(Sender, Ref<xaml::input::TappedRoutedEventArgs>) {
  if (auto im = RootIM()) im->OpenMailbox(String(), true);
}

}  // namespace GUI
