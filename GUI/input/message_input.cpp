/*
 * Runs the message input: it turns the field's content into send requests, reports when typing
 * starts and stops, inserts picked smileys and lets a typing notice and the SMS panel take turns.
 * User actions arrive through handlers wired by the view, and results leave as events carrying
 * fresh arguments. One timer marks a typing period, and TypingStop is the single way to end it
 * with an event. Two flags describe the SMS panel, one for shown and one for held back by a
 * notice, and they must be updated before ShowSmsPanel applies them.
 */
#include "GUI/input/message_input.h"

#include "GUI/app/date_time.h"
#include "GUI/input/active_pages_of_gui.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/input/smile.h"
#include "GUI/input/smiles_menu.h"
#include "GUI/model/base_im.h"
#include "platform/clock/clock.h"
#include "platform/core/exception.h"
#include "platform/storage/storage_file.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
using platform::WeakRef;
using platform::xaml::controls::primitives::Popup;
namespace xaml = platform::xaml;
namespace text = platform::ui::text;
namespace viewmanagement = platform::ui::viewmanagement;

// Covers plain space, tab and line ends only; other Unicode spaces count as text.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; }

}  // namespace

const XamlViewDescriptor<MessageInput>& MessageInput::Descriptor() {
  // The table is built on the first call and shared by every instance, so it may hold member
  // pointers but nothing that belongs to one control.
  static const auto descriptor = [] {
    using V = MessageInput;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///./Controls/MessageInput/MessageInput.xaml";
    d.Bind(u"InputGrid", &V::InputGrid);
    d.Bind(u"mpTypingNotificationField", &V::mpTypingNotificationField);
    d.Bind(u"mpPhoneNumberField", &V::mpPhoneNumberField);
    d.Bind(u"mpButtonSend", &V::mpButtonSend);
    d.Bind(u"mpButtonSendSnap", &V::mpButtonSendSnap);
    d.Bind(u"mpInputBorder", &V::mpInputBorder);
    d.Bind(u"mpInputEdit", &V::mpInputEdit);
    d.Bind(u"mpSmileButton", &V::mpSmileButton);
    d.Bind(u"mpSmsNumber", &V::mpSmsNumber);
    d.Bind(u"mpTypingText", &V::mpTypingText);
    d.Bind(u"FullScreenLandscape", &V::FullScreenLandscape);
    d.Bind(u"Filled", &V::Filled);
    d.Bind(u"FullScreenPortrait", &V::FullScreenPortrait);
    d.Bind(u"Snapped", &V::Snapped);
    d.Wire(1, &xaml::FrameworkElement::Loaded, &V::OnLoaded);
    // Elements 2 and 3 share one click handler, so both send buttons behave alike. Element 4 is
    // the edit field and takes four separate events.
    d.Wire(2, &xaml::controls::ButtonBase::Click, &V::OnButtonSendClick);
    d.Wire(3, &xaml::controls::ButtonBase::Click, &V::OnButtonSendClick);
    d.Wire(4, &xaml::FrameworkElement::SizeChanged, &V::OnInputEditSizeChanged);
    d.Wire(4, &MessageInputRichText::SendRequested, &V::OnInputEditSendKeyPressed);
    d.Wire(4, &xaml::controls::RichEditBox::TextChanged, &V::OnInputEditTextChanged);
    d.Wire(4, &xaml::UIElement::LostFocus, &V::OnInputEditLostFocus);
    d.Wire(5, &xaml::UIElement::Tapped, &V::OnSmileButtonTapped);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Calls Descriptor during static initialization, so the view is registered for lint even if no
// message input is ever created.
[[maybe_unused]] static const bool kMessageInputViewRegistered = (static_cast<void>(MessageInput::Descriptor()), true);

MessageInput::MessageInput() {
  InitializeComponent();
  FollowViewStateByName(Ref<xaml::FrameworkElement>(this));
}

// Stops a running timer so it does not tick on after the control is gone. No TypingStopped is
// raised here.
MessageInput::~MessageInput() {
  if (typing_timer_) typing_timer_->Stop();
}

bool MessageInput::IsActive() const { return mpInputEdit && mpInputEdit->FocusState() != xaml::FocusState::Unfocused; }

String MessageInput::TextRtf() const {
  String rtf;
  if (mpInputEdit) mpInputEdit->Document()->GetText(text::TextGetOptions::FormatRtf, rtf);
  return rtf;
}

// An empty string is not an RTF document, so clearing the field goes through the plain text
// option.
void MessageInput::TextRtf(const String& rtf) {
  if (!mpInputEdit) return;
  if (rtf.IsEmpty()) mpInputEdit->Document()->SetText(text::TextSetOptions::None, String());
  else mpInputEdit->Document()->SetText(text::TextSetOptions::FormatRtf, rtf);
}

// Returns the text with blanks cut from both ends, so " hi \r" gives "hi". A rich edit document
// ends with a paragraph mark even when nothing was typed, and without the trimming an empty field
// would not look empty. UseObjectText makes inserted images count as their alternate text, so a
// message made only of smileys can still be sent.
String MessageInput::TextSimple() const {
  if (!mpInputEdit) return {};
  String all;
  mpInputEdit->Document()->GetText(text::TextGetOptions::UseObjectText, all);
  std::u16string_view v = all.View();
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return String(v);
}

void MessageInput::TextSimple(const String& value) {
  if (mpInputEdit) mpInputEdit->Document()->SetText(text::TextSetOptions::None, value);
}

// Stamps the current time; callers fill in only what their event needs.
Ref<CMessageInputEventArgs> MessageInput::NewArgs() const {
  auto args = platform::make<CMessageInputEventArgs>();
  args->Time(CurrentDateTime());
  return args;
}

// --- sending ---

void MessageInput::OnButtonSendClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { Send(); }

void MessageInput::OnInputEditSendKeyPressed(Ref<platform::Object>, Ref<MessageInputRichTextEventArgs>) { Send(); }

// Sends the field's content if anything but blanks is left. The plain text is trimmed while the
// RTF is passed on whole. The field is not cleared here.
void MessageInput::Send() {
  const String text = TextSimple();
  if (!text.IsEmpty()) {
    auto args = NewArgs();
    args->TextRtf(TextRtf());
    args->TextSimple(text);
    // A panel held back by a typing notice still counts, so a notice that happens to appear does
    // not turn an SMS into an ordinary message. Without a selected, non-empty number the message
    // goes out without the SMS mark.
    if (is_sms_panel_visible_ || sms_panel_held_) {
      if (auto contact = Contact()) {
        auto item = contact->PhoneList()->SelectedItem();
        if (item && !item->PhoneNumber().IsEmpty()) {
          args->IsSms(true);
          args->PhoneNumber(item->PhoneNumber());
        }
      }
    }
    // The typing period ends first, so listeners hear TypingStopped before the message itself.
    TypingStop();
    SendMessageRequested.invoke(Ref<platform::Object>(this), args);
  }
  // Runs for blank text too, because clicking a send button can take the focus away from the
  // field.
  FocusInput();
}

// --- typing periods ---

void MessageInput::OnInputEditTextChanged(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  // Emptying the field starts no period, and it does not end a running one either.
  if (TextSimple().IsEmpty()) return;
  // The timer is created on first use and kept for later periods. Its handler holds the control
  // weakly, since the control owns the timer and a strong reference would keep both alive.
  if (!typing_timer_) {
    typing_timer_ = platform::make<xaml::DispatcherTimer>();
    typing_timer_->Interval(xaml::TimeSpan{kTypingTick});
    (void)typing_timer_->Tick.add_weak<MessageInput>(
        Ref<MessageInput>(this),
        [](const Ref<MessageInput>& self, const Ref<platform::Object>&, const Ref<platform::Object>&) {
          self->OnTypingTick();
        });
  }
  // Further typing does not extend a running period. It ends at its set length, and the next text
  // change then starts a new one with another TypingStarted.
  if (typing_timer_->IsEnabled()) return;
  typing_timer_->Start();
  typing_start_ = platform::Clock::NowTicks();
  auto args = NewArgs();
  args->IsTyping(true);
  TypingStarted.invoke(Ref<platform::Object>(this), args);
}

// Counts whole ticks since the start, rounding down, so 2.9 ticks count as 2. The subtraction is
// unsigned: a clock set back gives a huge number, not a negative one.
void MessageInput::OnTypingTick() {
  const auto elapsed =
      (static_cast<std::uint64_t>(platform::Clock::NowTicks()) - static_cast<std::uint64_t>(typing_start_)) /
      static_cast<std::uint64_t>(kTypingTick);
  if (elapsed >= kTypingPeriodSeconds) TypingStop();
}

void MessageInput::OnInputEditLostFocus(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { TypingStop(); }

// Called by the timer, by the loss of focus and by sending. The check on the timer makes it
// harmless when no period runs and gives each TypingStarted at most one TypingStopped. The timer
// is stopped before the event, so a listener that calls back in finds the period already over.
void MessageInput::TypingStop() {
  if (!typing_timer_ || !typing_timer_->IsEnabled()) return;
  typing_start_ = 0;
  typing_timer_->Stop();
  auto args = NewArgs();
  args->IsTyping(false);
  TypingStopped.invoke(Ref<platform::Object>(this), args);
}

void MessageInput::OnInputEditSizeChanged(Ref<platform::Object>, Ref<xaml::SizeChangedEventArgs>) {}

// --- focus ---

bool MessageInput::NotTouch() const {
  auto pages = GuiActivePages();
  // Zero is the touch value of Windows' pointer device type. Without a GUI the answer is false, as
  // for touch.
  return pages && pages->LastPointerDeviceType() != 0;
}

void MessageInput::FocusInput() {
  if (mpInputEdit) mpInputEdit->Focus(xaml::FocusState::Keyboard);
}

void MessageInput::OnLoaded(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  // After touch input the focus is left alone, since focusing an edit field would bring up the
  // on-screen keyboard.
  if (NotTouch()) FocusInput();
}

// --- smileys ---

void MessageInput::OnSmileButtonTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  if (!smiles_popup_) {
    smiles_popup_ = platform::make<Popup>();
    smiles_popup_->IsLightDismissEnabled(true);
  }
  auto popup = smiles_popup_;
  auto menu = platform::make<SmilesMenu>(Contact());
  // The size must be set before PlaceSmilesPopup, which reads it back from the pop-up to work out
  // the position.
  popup->Width(menu->Width());
  popup->Height(menu->Height());
  PlaceSmilesPopup();
  (void)menu->SmileSelected.add_weak<MessageInput>(
      Ref<MessageInput>(this), [](const Ref<MessageInput>& self, const Ref<platform::Object>&, const Ref<CSmile>& smile) {
        self->OnSmileSelected(smile);
      });
  popup->Child(menu);
  popup->IsOpen(true);
  if (NotTouch()) FocusInput();
  // The handler is stored in the pop-up's own event, so a strong reference to the pop-up would
  // keep it alive for good.
  const WeakRef<Popup> weak_popup(popup);
  (void)popup->Closed.add_weak<MessageInput>(
      Ref<MessageInput>(this), [weak_popup](const Ref<MessageInput>& self, const Ref<platform::Object>&,
                                            const Ref<platform::Object>&) {
        // A pop-up made after this one is not dropped by this one's close.
        if (self->smiles_popup_ == weak_popup.Resolve()) self->smiles_popup_ = nullptr;
      });
}

void MessageInput::RepositionSmilesMenu() {
  if (smiles_popup_) PlaceSmilesPopup();
}

// Needs an existing pop-up; both callers make sure of that. Without a frame or a button the
// position is worked out from 0,0.
void MessageInput::PlaceSmilesPopup() {
  auto frame = GuiRootFrame();
  xaml::Point at{};
  if (frame && mpSmileButton) at = mpSmileButton->TransformToVisual(frame)->TransformPoint({0, 0});
  const double width = smiles_popup_->Width();
  const double height = smiles_popup_->Height();
  // The menu's bottom right corner meets the button's top left one: with the button at 900,700 and
  // a menu of 300 by 200, left is 600 and top is 500. In the snapped view it is centred across the
  // frame instead, so a 320 wide frame gives a left of 10.
  double left = at.X - width;
  if (viewmanagement::ApplicationView::Value() == viewmanagement::ApplicationViewState::Snapped) {
    left = ((frame ? frame->ActualWidth() : 0) - width) * 0.5;
  }
  xaml::controls::Canvas::SetLeft(smiles_popup_.get(), left);
  xaml::controls::Canvas::SetTop(smiles_popup_.get(), at.Y - height);
}

void MessageInput::OnSmileSelected(const Ref<CSmile>& smile) {
  if (smiles_popup_) {
    auto popup = smiles_popup_;
    // The field is cleared before closing, so the pop-up counts as gone by the time its Closed
    // event arrives, while the local reference keeps it alive until the close is done.
    smiles_popup_ = nullptr;
    popup->IsOpen(false);
  }
  FocusInput();
  if (!smile) return;
  // The file arrives later, when the control or the smiley may be gone; weak references let both
  // go, and the callback then does nothing.
  const WeakRef<MessageInput> weak_self(this);
  const WeakRef<CSmile> weak_smile(smile);
  Ref<platform::AsyncOperation<Ref<platform::storage::StorageFile>>> op;
  try {
    op = platform::storage::StorageFile::GetFileFromApplicationUriAsync(smile->SmileImagePathRtf());
  } catch (const platform::Exception&) {
    return;  // not a packaged address: nothing to insert
  }
  op->Completed([weak_self, weak_smile](const Ref<platform::AsyncOperation<Ref<platform::storage::StorageFile>>>& done,
                                        platform::AsyncStatus status) {
    // A cancelled or failed lookup inserts nothing, and so does a file that can't be read below.
    if (status != platform::AsyncStatus::Completed) return;
    auto self = weak_self.Resolve();
    auto smile = weak_smile.Resolve();
    if (!self || !smile) return;
    std::vector<std::uint8_t> bytes;
    try {
      bytes = done->GetResults()->Open(platform::storage::FileAccessMode::Read)->ReadAll();
    } catch (const platform::Exception&) {
      return;
    }
    self->InsertSmile(smile, std::move(bytes));
  });
}

void MessageInput::InsertSmile(const Ref<CSmile>& smile, std::vector<std::uint8_t> bytes) {
  // The contact is read when the image is ready, not when the smiley was picked, so the alternate
  // text comes from the messenger of the contact set at that moment. That text is what TextSimple
  // later returns in place of the image.
  auto contact = Contact();
  auto im = contact ? contact->IM() : nullptr;
  if (!im || !mpInputEdit) return;
  const String alt = im->GetSmileText(smile);
  mpInputEdit->InsertImage(static_cast<std::int32_t>(smile->Width()), static_cast<std::int32_t>(smile->Height()), 0,
                           text::VerticalCharacterAlignment::Baseline, alt, std::move(bytes));
}

// --- typing notice and SMS panel ---

bool MessageInput::TypingNoticeShown() const {
  // The notice's state is read from the element's visibility, so callers must ask before they
  // change it.
  return mpTypingNotificationField && mpTypingNotificationField->Visibility() == xaml::Visibility::Visible;
}

void MessageInput::ShowSmsPanel() {
  if (mpPhoneNumberField) {
    mpPhoneNumberField->Visibility(is_sms_panel_visible_ ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
  }
}

String MessageInput::TypingNotificationText() const { return mpTypingText ? mpTypingText->Text() : String(); }

// An empty value hides the notice and brings back a panel it had held. Example: with the panel
// shown, a first notice sets held to true and shown to false, a second changes neither, and an
// empty value sets shown to true and held to false. If the second notice took the hold again, it
// would copy the false and the panel would be lost.
void MessageInput::TypingNotificationText(const String& value) {
  if (value.IsEmpty()) {
    if (mpTypingNotificationField) mpTypingNotificationField->Visibility(xaml::Visibility::Collapsed);
    if (sms_panel_held_) {
      is_sms_panel_visible_ = true;
      sms_panel_held_ = false;
    }
  } else {
    // Only a notice that appears now holds the panel back: a second notice
    // keeps the hold the first one took.
    if (!TypingNoticeShown()) {
      sms_panel_held_ = is_sms_panel_visible_;
      is_sms_panel_visible_ = false;
    }
    if (mpTypingNotificationField) mpTypingNotificationField->Visibility(xaml::Visibility::Visible);
  }
  if (mpTypingText) mpTypingText->Text(value);
  ShowSmsPanel();
  // Raised on each call, even when the flag stays the same.
  RaisePropertyChanged(Ref<platform::Object>(this), u"IsSmsPanelVisible");
}

// Without a contact nothing changes and no event is raised. While a notice is up, the value is
// stored as the hold: true makes the panel appear once the notice goes, false keeps it from coming
// back.
void MessageInput::IsSmsPanelVisible(bool value) {
  auto contact = Contact();
  if (!contact) return;
  if (value) contact->RequestInfo();
  if (TypingNoticeShown()) {
    sms_panel_held_ = value;
    is_sms_panel_visible_ = false;
  } else {
    is_sms_panel_visible_ = value;
  }
  // The number control gets the contact before the panel is made visible, so it does not first
  // appear with an earlier one.
  if (mpSmsNumber) mpSmsNumber->Contact(contact);
  ShowSmsPanel();
  RaisePropertyChanged(Ref<platform::Object>(this), u"IsSmsPanelVisible");
}

}  // namespace GUI
