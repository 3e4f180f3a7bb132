/*
 * Keeps a chat header in step with one contact and passes its clicks on to the rest of the
 * program. SetContact stores the contact weakly, binds the text and image parts through source_
 * and subscribes to the contact and the root grid; from then on property notices refresh the
 * button row and size notices the text width. ClearContact undoes this and has to come before
 * another SetContact, because each subscription has a single token that the next call overwrites.
 * Clicks navigate the root frame, raise a numbered command or, for spam, open a dialog whose
 * answer reaches ConfirmSpamReport later.
 */
#include "GUI/contactlist/contact_block.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/contactlist/contact_info_page.h"
#include "GUI/contactlist/contact_screens.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_ref.h"
#include "GUI/settings/screen_support.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using namespace contact_screens;
namespace popups = platform::ui::popups;

namespace {

// The application-bar command numbers the main page acts on.
constexpr std::int32_t kAddContactCommand = 17;
constexpr std::int32_t kRequestAuthorizationCommand = 16;

}  // namespace

const XamlViewDescriptor<ContactBlock>& ContactBlock::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<ContactBlock> d;
    d.uri = u"ms-appx:///./Controls/ContactBlock/ContactBlock.xaml";
    d.Bind(u"mpRootGrid", &ContactBlock::mpRootGrid);
    d.Bind(u"mpContactBlockPanel", &ContactBlock::mpContactBlockPanel);
    d.Bind(u"mpContactBlockButtons", &ContactBlock::mpContactBlockButtons);
    d.Bind(u"mpAddContactCB", &ContactBlock::mpAddContactCB);
    d.Bind(u"mpRequestAuthCB", &ContactBlock::mpRequestAuthCB);
    d.Bind(u"mpReportSpamCB", &ContactBlock::mpReportSpamCB);
    d.Bind(u"mpContactBlockLayout", &ContactBlock::mpContactBlockLayout);
    d.Bind(u"mpBlogText", &ContactBlock::mpBlogText);
    d.Bind(u"mpContactBlockTextualInfo", &ContactBlock::mpContactBlockTextualInfo);
    d.Bind(u"mpNickText", &ContactBlock::mpNickText);
    d.Bind(u"mpStatusImage", &ContactBlock::mpStatusImage);
    d.Bind(u"mpStatusText", &ContactBlock::mpStatusText);
    d.Bind(u"mpBigAvatar", &ContactBlock::mpBigAvatar);
    d.Bind(u"FullScreenLandscape", &ContactBlock::FullScreenLandscape);
    d.Bind(u"Filled", &ContactBlock::Filled);
    d.Bind(u"FullScreenPortrait", &ContactBlock::FullScreenPortrait);
    d.Bind(u"Snapped", &ContactBlock::Snapped);
    d.Wire(1, &xaml::UIElement::PointerEntered, &ContactBlock::OnPointerEntered);
    d.Wire(1, &xaml::UIElement::PointerExited, &ContactBlock::OnPointerExited);
    d.Wire(1, &xaml::UIElement::Tapped, &ContactBlock::OnTapped);
    d.Wire(2, &controls::ButtonBase::Click, &ContactBlock::OnAddContactClick);
    d.Wire(3, &controls::ButtonBase::Click, &ContactBlock::OnRequestAuthClick);
    d.Wire(4, &controls::ButtonBase::Click, &ContactBlock::OnReportSpamClick);
    d.Wire(5, &xaml::UIElement::KeyDown, &ContactBlock::OnKeyDown);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

ContactBlock::ContactBlock() {
  InitializeComponent();
  if (mpRequestAuthCB) mpRequestAuthCB->Visibility(xaml::Visibility::Visible);
  // The parts bind to this source and not to the contact itself, so their paths begin with the
  // member name Contact. SetContact uses source_ without a null test, so it has to be made here.
  source_ = platform::make<WeakMemberSource>(u"GUI.ContactBlock");
  source_->Add<ContactBlock>(u"Contact", Ref<ContactBlock>(this),
                             [](ContactBlock& b) -> Ref<platform::Object> { return b.Contact(); });
}

void ContactBlock::SetContact(const Ref<CContact>& contact) {
  // Null changes nothing: the old contact and its bindings stay, and detaching is left to
  // ClearContact.
  if (!contact) return;
  // Stored before Announce, since the source's getter reads the contact back through Contact().
  contact_ = platform::WeakRef<CContact>(contact);
  if (mpBigAvatar) {
    mpBigAvatar->Avatar(platform::make<BigAvatarArgs>(contact->AvatarUrl(), contact->AvatarBigUrl(),
                                                      CContact::TazuDefaultBigAvatarUri()));
  }
  source_->Announce(u"Contact");
  if (mpNickText) mpNickText->SetBinding(controls::TextBlock::TextProperty(), source_->BindingTo(u"Contact.Nick"));
  if (mpStatusImage) {
    mpStatusImage->SetBinding(controls::Image::SourceProperty(), source_->BindingTo(u"Contact.PlainStatusImage"));
  }
  if (mpStatusText) {
    mpStatusText->SetBinding(controls::TextBlock::TextProperty(), source_->BindingTo(u"Contact.PlainStatusText"));
  }
  if (mpBlogText) {
    mpBlogText->SetBinding(controls::TextBlock::TextProperty(),
                           source_->BindingTo(u"Contact.Microblog.LastRecord", xaml::data::BindingMode::TwoWay));
  }
  const Ref<ContactBlock> self(this);
  if (mpRootGrid) {
    size_token_ = mpRootGrid->SizeChanged.add_weak<ContactBlock>(
        self, [](const Ref<ContactBlock>& b, const auto&, const auto&) { b->OnRootGridSizeChanged(); });
  }
  contact_token_ = contact->PropertyChanged.add_weak<ContactBlock>(
      self, [](const Ref<ContactBlock>& b, const auto&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
        b->OnContactPropertyChanged(e);
      });
  UpdateButtons();
  GoToCurrentViewState(*this);
}

// ClearValue removes a binding together with the local value, so the text and image parts let go
// of the contact. The avatar and contact_ are left as they are, and Contact still gives the old
// contact while it lives.
void ContactBlock::ClearContact() {
  if (mpNickText) mpNickText->ClearValue(controls::TextBlock::TextProperty());
  if (mpStatusImage) mpStatusImage->ClearValue(controls::Image::SourceProperty());
  if (mpStatusText) mpStatusText->ClearValue(controls::TextBlock::TextProperty());
  if (mpBlogText) mpBlogText->ClearValue(controls::TextBlock::TextProperty());
  // A contact that is gone has dropped its handlers with itself.
  if (auto contact = Contact()) contact->PropertyChanged.remove(contact_token_);
  if (mpRootGrid) mpRootGrid->SizeChanged.remove(size_token_);
}

// Hides the row for a settled contact and otherwise picks its buttons. A temporary contact gets
// add and report; one that is only suggested gets add alone; one that is only not authorized gets
// request and report; suggested and not authorized together give add and report. Add and request
// exclude each other.
void ContactBlock::UpdateButtons() {
  auto contact = Contact();
  if (!contact || !mpContactBlockButtons) return;
  const bool temporary = contact->IsTemporary();
  const bool suggest = contact->IsSuggest();
  const bool not_authorized = contact->IsNotAuthorized();
  const bool pending = temporary || not_authorized || suggest;
  const auto shown = [](bool visible) { return visible ? xaml::Visibility::Visible : xaml::Visibility::Collapsed; };
  mpContactBlockButtons->Visibility(shown(pending));
  if (!pending) return;
  const bool offers_add = temporary || suggest;
  if (mpAddContactCB) mpAddContactCB->Visibility(shown(offers_add));
  if (mpRequestAuthCB) mpRequestAuthCB->Visibility(shown(!offers_add));
  if (mpReportSpamCB) mpReportSpamCB->Visibility(shown(not_authorized || temporary));
}

void ContactBlock::OnContactPropertyChanged(const Ref<xaml::data::PropertyChangedEventArgs>& e) {
  if (!e) return;
  const String name = e->PropertyName();
  // IsNotAuthorized is not among these names, so a change of it shows in the row when one of the
  // three arrives.
  if (name == u"IsTemporary" || name == u"StatusImage" || name == u"IsSuggest") UpdateButtons();
}

// Works out the text width from the root grid's width. In portrait the avatar's width comes off
// first: a root of 768, an avatar of 200 and side margins of 20 each give 768 - 200 - 40 = 528,
// while the other view states give 728.
void ContactBlock::OnRootGridSizeChanged() {
  if (!mpRootGrid || !mpContactBlockTextualInfo) return;
  const bool portrait = CurrentViewState() == ViewState::FullScreenPortrait;
  double available = mpRootGrid->ActualWidth();
  if (portrait) {
    const double avatar = mpBigAvatar ? mpBigAvatar->ActualWidth() : 0.0;
    available = available - avatar > 0 ? available - avatar : 0.0;
  }
  const xaml::Thickness margin = mpContactBlockLayout ? mpContactBlockLayout->Margin() : xaml::Thickness();
  const double width = available - margin.Left - margin.Right;
  // XAML rejects a negative width, which a narrow root with wide margins would otherwise produce.
  mpContactBlockTextualInfo->Width(width > 0 ? width : 0.0);
}

void ContactBlock::ResetHover() {
  SetArrowCursor();
  if (mpContactBlockPanel) mpContactBlockPanel->Background(nullptr);
}

void ContactBlock::ApplyViewState(const Ref<VisualStateParams>& params) {
  if (params) contact_screens::GoToViewState(*this, params->StateName());
  ResetHover();
}

void ContactBlock::OnPointerEntered(Ref<platform::Object>, Ref<xaml::input::PointerRoutedEventArgs>) {
  SetHandCursor();
  if (mpContactBlockPanel) mpContactBlockPanel->Background(platform::make<xaml::media::SolidColorBrush>(kHoverColor));
}

void ContactBlock::OnPointerExited(Ref<platform::Object>, Ref<xaml::input::PointerRoutedEventArgs>) { ResetHover(); }

void ContactBlock::OnTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  // Done before navigating, so that the hand cursor and the highlight do not outlast the visit to
  // this page.
  ResetHover();
  // If the contact is gone, the page is still opened, with a ContactRef made from null.
  auto parameter = platform::make<ContactRef>(Contact());
  if (auto frame = RootFrame()) frame->Navigate(String(kContactInfoPageType), parameter);
}

void ContactBlock::OnAddContactClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  // The command carries only its number, so its receiver has to find the contact by itself.
  if (auto hub = GetGUINotificationManager()) hub->RaiseAppbarCommand(kAddContactCommand);
}

void ContactBlock::OnRequestAuthClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  if (auto hub = GetGUINotificationManager()) hub->RaiseAppbarCommand(kRequestAuthorizationCommand);
}

void ContactBlock::OnKeyDown(Ref<platform::Object>, Ref<xaml::input::KeyRoutedEventArgs>) {}

// The contact must not be null. For nick Ann and login 12345 the result is the opening text, then
// "Ann (12345)", then the closing text; the separating spaces are added here, so the resource
// strings need none at the joins.
String ContactBlock::SpamPromptText(const Ref<CContact>& contact) {
  std::u16string text(LoadResourceString(u"spam_report_warning_begin").View());
  text += u" ";
  text += contact->Nick().View();
  text += u" (";
  text += contact->Login().View();
  text += u") ";
  text += LoadResourceString(u"spam_report_warning_end").View();
  return String(text);
}

void ContactBlock::OnReportSpamClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  auto contact = Contact();
  if (!contact) return;  // nothing left to name or to report
  // The dialog may stay open for long, and the weak reference keeps its command from holding the
  // contact alive.
  const platform::WeakRef<CContact> weak(contact);
  auto dialog = platform::make<popups::MessageDialog>(SpamPromptText(contact));
  dialog->Commands()->Append(platform::make<popups::UICommand>(
      LoadResourceString(u"yes_text"), [weak](const Ref<popups::IUICommand>&) { ConfirmSpamReport(weak); }));
  dialog->Commands()->Append(
      platform::make<popups::UICommand>(LoadResourceString(u"no_text"), [](const Ref<popups::IUICommand>&) {}));
  // The indexes follow the order of appending: 0 is yes, taken by Enter, and 1 is no, taken by
  // Escape.
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  static_cast<void>(dialog->ShowAsync());
}

void ContactBlock::ConfirmSpamReport(const platform::WeakRef<CContact>& weak) {
  auto contact = weak.Resolve();
  // The contact may have gone or been disposed while the dialog was open; a disposed object still
  // resolves as long as something holds it.
  if (!contact || contact->IsDisposed()) return;
  // The contact's own account reports it (and removes it from its tree).
  Ref<CBaseIM> account = contact->IM();
  if (!account) return;
  account->ReportSpam(contact);
  auto gui = GetGUIDispatcher();
  // No contact is passed, so this closes whichever view is active by the time the user has
  // answered.
  if (auto main = gui ? gui->GetMainControl() : nullptr) main->CloseActiveView();
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kContactBlockViewRegistered = (static_cast<void>(ContactBlock::Descriptor()), true);

}  // namespace GUI
