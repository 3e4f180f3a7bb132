/*
 * Gives chat history rows what their templates bind to: a time label, a sender name, a delivery
 * mark, a style name and parsed text. A header, filled by its constructor or by Read from a stored
 * record, supplies the time, ids, direction and plain text, and the row getters compute from it on
 * demand. Setters store a value and then raise a property notice so that bound views read the
 * getter again. The rich-text row trims the header's text and has the contact's account split it
 * into lexemes. Most getters accept a row without a header and fall back to an empty or neutral
 * value.
 */
#include "GUI/chat/history_message_data_item.h"

#include <string>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/resources/calendar.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace animation = platform::xaml::media::animation;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;

namespace {

bool IsSnapped() { return ApplicationView::Value() == ApplicationViewState::Snapped; }

// One short-date formatter for the process, made on first use.
platform::resources::DateTimeFormatter& ShortDateFormatter() {
  // Function-local static, so the formatter is built on the first call and shared by later ones.
  static platform::resources::DateTimeFormatter formatter(String(u"shortdate"));
  return formatter;
}

// Strips spaces, tabs and line breaks from both ends. For text that is entirely blank the first
// loop stops at the end and the second does not run, giving an empty string.
String Trimmed(const String& text) {
  std::u16string_view view = text.View();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; };
  std::size_t begin = 0;
  std::size_t end = view.size();
  while (begin < end && blank(view[begin])) ++begin;
  while (end > begin && blank(view[end - 1])) --end;
  return String(std::u16string(view.substr(begin, end - begin)));
}

// Appends `value` with at least `digits` digits (values are not negative).
void AppendPadded(std::u16string& out, std::int32_t value, std::size_t digits) {
  char16_t buffer[16];
  std::size_t n = 0;
  // A negative value is written as 0. The 16 slots are enough, because a 32-bit value has at most
  // 10 digits.
  std::uint32_t v = value < 0 ? 0u : static_cast<std::uint32_t>(value);
  // Digits come out lowest first, so they are buffered and then appended backwards. Value 7 with
  // two digits gives "07", and 2024 with one digit stays "2024". The loop runs at least once, so 0
  // still yields a digit.
  do {
    buffer[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0 && n < std::size(buffer));
  for (std::size_t i = n; i < digits; ++i) out.push_back(u'0');
  while (n > 0) out.push_back(buffer[--n]);
}

}  // namespace

// --- CHistoryMessageHeader ---

CHistoryMessageHeader::CHistoryMessageHeader(const Ref<CContact>& contact, String from, std::int64_t time,
                                             std::int32_t type, std::int32_t direction, String simple_text)
    : time_(time),
      from_(std::move(from)),
      type_(type),
      direction_(direction),
      simple_text_(std::move(simple_text)),
      contact_(contact) {}

// A null container throws. A stored time below zero is raised to 0, and "from" and "simple_text"
// become empty strings when they hold no string, while the other keys have no such fallback.
void CHistoryMessageHeader::Read(const Ref<CValueContainer>& header) {
  if (!header) throw platform::NullReferenceException();
  version_ = platform::unbox<std::int32_t>(header->GetValue(u"version"));
  std::int64_t time = platform::unbox<std::int64_t>(header->GetValue(u"time"));
  time_ = time < 0 ? 0 : time;
  from_ = platform::try_unbox<String>(header->GetValue(u"from")).value_or(String());
  type_ = platform::unbox<std::int32_t>(header->GetValue(u"type"));
  direction_ = platform::unbox<std::int32_t>(header->GetValue(u"direction"));
  simple_text_ = platform::try_unbox<String>(header->GetValue(u"simple_text")).value_or(String());
  message_id_ = platform::unbox<std::int64_t>(header->GetValue(u"message_id"));
}

// --- CHistoryMessageDataItem ---

CHistoryMessageDataItem::CHistoryMessageDataItem() { DeliveryStatus(0); }

CHistoryMessageDataItem::~CHistoryMessageDataItem() = default;

void CHistoryMessageDataItem::OnPropertyChanged(const String& name) {
  RaisePropertyChanged(Ref<platform::Object>(this), name);
}

// The label depends on the present day as well as on the message, so the cache is also keyed by
// the current minute, the snapped state and the language. Within one minute repeated reads return
// the same text; a label that read as today's is composed again in the first minute after
// midnight.
String CHistoryMessageDataItem::TimeText() const {
  const std::int64_t time = header_ ? header_->Time() : 0;
  const std::int64_t minute = platform::Clock::NowTicks() / (60 * platform::Clock::kTicksPerSecond);
  const bool snapped = IsSnapped();
  const String& language = platform::resources::ResourceLoader::Default().Language();
  TimeTextCache& cache = time_text_;
  if (cache.minute != minute || cache.time != time || cache.snapped != snapped || cache.language != language) {
    cache.text = ComposeTimeText(time);
    cache.time = time;
    cache.minute = minute;
    cache.snapped = snapped;
    cache.language = language;
  }
  return cache.text;
}

String CHistoryMessageDataItem::ComposeTimeText(std::int64_t time) const {
  platform::resources::Calendar now;
  platform::resources::Calendar at;
  at.SetDateTime(time);
  static const String kClock(u"24HourClock");
  at.ChangeClock(kClock);
  // Built in one buffer: the text is read for every shown row.
  std::u16string text;
  text.reserve(32);
  // Appends the time to whatever prefix is already in the buffer, then moves the buffer out. The
  // text must not be used after this call, so each path returns its result directly.
  const auto clock = [&] {
    AppendPadded(text, at.Hour(), 2);
    text.push_back(u':');
    AppendPadded(text, at.Minute(), 2);
    return String(std::move(text));
  };
  if (now.Year() == at.Year() && now.Month() == at.Month()) {
    if (now.Day() == at.Day()) return clock();
    // Year and month already match here, so subtracting days is enough: a message of the 14th seen
    // on the 15th gives 1 and "Yesterday 09:05". A message from a later day gives a negative
    // number and takes the dated form below.
    if (now.Day() - at.Day() == 1) {
      text = LoadResourceString(String(u"Yesterday")).View();
      text.push_back(u' ');
      return clock();
    }
  }
  // The narrow snapped view gets the short date; otherwise the label is written out, such as "5
  // March 2024 09:05", with the day unpadded.
  if (IsSnapped()) {
    text = ShortDateFormatter().Format(time).View();
  } else {
    AppendPadded(text, at.Day(), 1);
    text.push_back(u' ');
    text += at.MonthAsString(0).View();
    text.push_back(u' ');
    AppendPadded(text, at.Year(), 4);
  }
  text.push_back(u' ');
  return clock();
}

// Falls back to the login itself when there is no account, no contacts tree or no such contact.
// The tree is checked for before it is asked for. A contact that is found supplies its nick as it
// is, even if empty.
String CHistoryMessageDataItem::MemberName(const String& login) const {
  Ref<CContact> contact = header_ ? header_->Contact() : nullptr;
  Ref<CBaseIM> account = contact ? contact->IM() : nullptr;
  if (!account || login.IsEmpty() || !account->HasContactsTree()) return login;
  Ref<CContact> member = account->GetContacts()->FindContact(login);
  return member ? member->Nick() : login;
}

// Only group chats name the sender; in other rows, or when the header has no author, the result is
// empty.
String CHistoryMessageDataItem::Sender() const {
  Ref<CContact> contact = header_ ? header_->Contact() : nullptr;
  if (!contact || !contact->IsMultichat()) return {};
  if (header_->From().IsEmpty()) return {};
  return MemberName(header_->From());
}

// Only states 2 and 3 have a picture, and each read makes a new bitmap.
Ref<platform::xaml::media::imaging::BitmapImage> CHistoryMessageDataItem::DeliveryStatusImage() const {
  using platform::xaml::media::imaging::BitmapImage;
  switch (DeliveryStatus()) {
    case 2:
      return platform::make<BitmapImage>(String(kSuccessImage));
    case 3:
      return platform::make<BitmapImage>(String(kErrorImage));
    default:
      return nullptr;
  }
}

platform::xaml::Visibility CHistoryMessageDataItem::DeliveryStatusVisiblity() const {
  return IsDeliveryProgress() ? platform::xaml::Visibility::Collapsed : platform::xaml::Visibility::Visible;
}

double CHistoryMessageDataItem::HorXYOffset() const { return IsSnapped() ? 10.0 : 100.0; }

// The value passed in is ignored, since the getter derives the offset from the view state. Calling
// this just makes bound views read it again.
void CHistoryMessageDataItem::HorXYOffset(double) { OnPropertyChanged(u"HorXYOffset"); }

void CHistoryMessageDataItem::ErrorText(String text) {
  error_text_ = std::move(text);
  OnPropertyChanged(u"ErrorText");
}

bool CHistoryMessageDataItem::IsFirst() const { return !header_ || header_->MessageId() <= 0; }

// Notices go out while the new value is in place, so on the change from 1 to 2 the views pick up
// the success picture first. The state then moves to 4 without a notice, and the row reports no
// picture on later reads while the old one fades.
void CHistoryMessageDataItem::DeliveryStatus(std::int32_t value) {
  const std::int32_t old = delivery_status_;
  delivery_status_ = value;
  OnPropertyChanged(u"DeliveryStatus");
  OnPropertyChanged(u"DeliveryStatusVisiblity");
  OnPropertyChanged(u"DeliveryStatusImage");
  OnPropertyChanged(u"IsDeliveryProgress");
  if (old == 1 && value == 2) {
    FadeOutDeliveryMark();
    delivery_status_ = 4;
  }
}

void CHistoryMessageDataItem::FadeOutDeliveryMark() {
  // When the fade completes, the setter runs with 4 and announces it. The old value is not 1 by
  // then, so no second fade starts.
  FadeOutElement(kStatusImageName, [](CHistoryMessageDataItem& self) { self.DeliveryStatus(4); }, false);
}

// Returns false, without ever calling on_end, when the row has no view item or the named element
// is not found in it.
bool CHistoryMessageDataItem::FadeOutElement(const char16_t* name, std::function<void(CHistoryMessageDataItem&)> on_end,
                                             bool release_at_end) {
  Ref<platform::xaml::controls::SelectorItem> row = ViewItem();
  if (!row) return false;
  Ref<platform::xaml::DependencyObject> element = FindElementByName(row, String(name));
  if (!element) return false;
  auto fade = platform::make<animation::DoubleAnimation>();
  fade->To(0.0);
  auto ease = platform::make<animation::CircleEase>();
  ease->EasingMode(animation::EasingMode::EaseIn);
  fade->EasingFunction(ease);
  animation::Storyboard::SetTarget(fade, element);
  animation::Storyboard::SetTargetProperty(fade, String(u"Opacity"));
  auto storyboard = platform::make<animation::Storyboard>();
  storyboard->Children()->Append(fade);
  storyboard->SpeedRatio(0.3);
  // With Stop the element returns to its own opacity after the fade; without it the animation
  // keeps holding it at 0.
  if (release_at_end) storyboard->FillBehavior(animation::FillBehavior::Stop);
  // The handler holds the row weakly, so a running animation does not keep a removed row alive.
  storyboard->Completed.add_weak<CHistoryMessageDataItem>(
      Ref<CHistoryMessageDataItem>(this),
      [on_end = std::move(on_end)](const Ref<CHistoryMessageDataItem>& self, const Ref<platform::Object>&,
                                   const Ref<platform::Object>&) {
        if (on_end) on_end(*self);
      });
  storyboard->Begin();
  return true;
}

void CHistoryMessageDataItem::ReadFromContainer(const Ref<CValueContainer>&) {}

// The 0.0 is a dummy argument that only triggers the offset notice. The time label is announced
// just when the snapped state is entered or left, because its date form differs only between those
// two.
void CHistoryMessageDataItem::OnViewStateChanged(const Ref<VisualStateParams>& params) {
  if (ViewItem()) HorXYOffset(0.0);
  if (!params) return;
  constexpr auto kSnapped = static_cast<std::int32_t>(ApplicationViewState::Snapped);
  if (params->PreviousViewState() == kSnapped || params->ViewState() == kSnapped) OnPropertyChanged(u"TimeText");
}

// The key is the message id in decimal, so id 42 gives "42".
String CHistoryMessageDataItem::GetKey() {
  if (!header_) return {};
  return String::FromUtf8(std::to_string(header_->MessageId()));
}

void CHistoryMessageDataItem::DefaultColor(platform::xaml::Color color) {
  default_color_ = color;
  OnPropertyChanged(u"DefaultColor");
}

// A row that cannot be selected ignores the call and sends no notice.
void CHistoryMessageDataItem::IsSelected(bool selected) {
  if (!IsSelectable()) return;
  selected_ = selected;
  OnPropertyChanged(u"IsSelected");
}

// --- CHistoryMessageRtfDataItem ---

CHistoryMessageRtfDataItem::CHistoryMessageRtfDataItem(const Ref<CHistoryMessageHeader>& header) {
  InitRichText(header);
}

CHistoryMessageRtfDataItem::CHistoryMessageRtfDataItem(const Ref<CHistoryMessageHeader>& header, String rtf) {
  InitRichText(header);
  Rtf(std::move(rtf));
}

// Parsing belongs to the contact's account, so without one, or once it is disposed, the list is
// empty.
CRichTextArgs::LexemeList CHistoryMessageRtfDataItem::Compile(const Ref<CContact>& contact, const String& text) {
  Ref<CBaseIM> account = contact ? contact->IM() : nullptr;
  if (!account || account->IsDisposed()) return {};
  return account->ParseMessageText(text);
}

// The stored text and the lexemes are made from the same trimmed string, so they stay in step. The
// object is assigned directly, without a "RichText" notice.
void CHistoryMessageRtfDataItem::InitRichText(const Ref<CHistoryMessageHeader>& header) {
  Header(header);
  rich_text_ = platform::make<CRichTextArgs>();
  const String text = Trimmed(header ? header->SimpleText() : String());
  rich_text_->SimpleText(text);
  rich_text_->Lexemes(Compile(header ? header->Contact() : nullptr, text));
}

void CHistoryMessageRtfDataItem::RichText(Ref<CRichTextArgs> text) {
  rich_text_ = std::move(text);
  OnPropertyChanged(u"RichText");
}

// A missing header counts as direction -1. Any direction other than incoming or outgoing gives an
// empty style name.
String CHistoryMessageRtfDataItem::GetStyleName() {
  auto header = Header();
  const std::int32_t direction = header ? header->Direction() : -1;
  if (direction == CHistoryMessageHeader::kDirectionIncoming) return u"InboundMessageRtf";
  if (direction == CHistoryMessageHeader::kDirectionOutgoing) return u"OutboundMessageRtf";
  return {};
}

// A null record, or one without an "rtf" string, sets the text to empty rather than keeping the
// former one.
void CHistoryMessageRtfDataItem::ReadFromContainer(const Ref<CValueContainer>& record) {
  Rtf(record ? platform::try_unbox<String>(record->GetValue(u"rtf")).value_or(String()) : String());
}

}  // namespace GUI
