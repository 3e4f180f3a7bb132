/*
 * Turns stored history records into chat rows: SMS messages, multichat notices, call traces,
 * authorization requests and file transfers. A file row is a small state machine.
 * ReadFromContainer restores its state and may start work at once, the user operations start,
 * cancel, retry or open it, and the requests sent from here report back through SetState and
 * ProgressValue. Both announce property names, and the presentation getters compute the values
 * from the current state, size, progress and preview. Peer transfers reuse this flow but replace
 * the reading, the download request and part of the presentation.
 */
#include "GUI/chat/history_item_kinds.h"

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/file_info_requests.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/message_requests.h"
#include "GUI/app/resource_texts.h"
#include "GUI/files/file_requests.h"
#include "GUI/files/folder_view_data_item.h"
#include "GUI/files/folder_viewer_page.h"
#include "GUI/main/active_pages.h"
#include "platform/system/launcher.h"
#include "platform/threading/task.h"
#include "GUI/files/file_row_rules.h"
#include "GUI/settings/file_sharing_settings.h"
#include "GUI/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/imaging/storage_thumbnail.h"
#include "platform/resources/locale.h"
#include "platform/resources/string_resources.h"
#include "platform/storage/downloads_folder.h"
#include "platform/storage/file_save_picker.h"
#include "platform/storage/folder_picker.h"
#include "platform/xaml/window.h"
#include "GUI/model/base_im.h"
#include "GUI/model/group.h"
#include "GUI/search/search_contact_data_item.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// The placeholder must not be empty: an empty one matches at every position and the loop would not
// end. An empty value simply deletes each placeholder.
String ReplaceAll(const String& text, std::u16string_view placeholder, const String& value) {
  std::u16string out(text.View());
  std::size_t at = 0;
  while ((at = out.find(placeholder, at)) != std::u16string::npos) {
    out.replace(at, placeholder.size(), value.View());
    // Continues behind the inserted value, so a value that itself contains the placeholder is not
    // expanded again, which would loop forever.
    at += value.View().size();
  }
  return String(std::move(out));
}

}  // namespace

// --- CSmsMessageDataItem ---

void CSmsMessageDataItem::PhoneNumber(String phone) {
  phone_ = std::move(phone);
  OnPropertyChanged(u"PhoneNumber");
}

// A row without a header gets the outbound style here, whereas file rows treat a missing header as
// inbound.
String CSmsMessageDataItem::GetStyleName() {
  auto header = Header();
  return header && header->Direction() == CHistoryMessageHeader::kDirectionIncoming ? u"InboundMessageSms"
                                                                                     : u"OutboundMessageSms";
}

void CSmsMessageDataItem::ReadFromContainer(const Ref<CValueContainer>& record) {
  CHistoryMessageRtfDataItem::ReadFromContainer(record);
  if (!record) return;
  // A missing or non-string phone keeps the current number and raises no notification.
  if (auto phone = platform::try_unbox<String>(record->GetValue(u"phone"))) PhoneNumber(*phone);
}

// --- MultichatSystemMessageDataItem ---

void MultichatSystemMessageDataItem::ReadFromContainer(const Ref<CValueContainer>& record) {
  CHistoryMessageRtfDataItem::ReadFromContainer(record);
  // A null record is an error for this row, unlike the SMS and file rows, which just return.
  if (!record) throw platform::NullReferenceException();
  // The type has no fallback value, while a missing author becomes an empty string.
  Type(platform::unbox<std::int32_t>(record->GetValue(u"multichat_message_type")));
  Author(platform::try_unbox<String>(record->GetValue(u"multichat_author")).value_or(String()));
  auto members = std::make_shared<Members>();
  if (auto list = platform::as<CObjectsCustomList>(record->GetValue(u"multichat_contacts"))) {
    const std::uint32_t count = list->GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      auto entry = i == 0 ? list->First() : list->Next();
      // An entry that is not a string still takes a place as an empty string, so the member count
      // that chooses between the singular and plural sentence stays equal to the list's count.
      members->push_back(platform::try_unbox<String>(entry).value_or(String()));
    }
  }
  Contacts(std::move(members));
  // Runs last because the sentence is built from the type, the author and the contacts together.
  BuildText();
}

// Picks a sentence template by message type and member count, fills in the names and replaces the
// row's rich text. A type without a template gives an empty sentence, which still overwrites the
// old text. The sentence is stored twice, as plain text and as a single text lexeme.
void MultichatSystemMessageDataItem::BuildText() {
  const String author = author_.IsEmpty() ? String() : MemberName(author_);
  const std::size_t count = contacts_ ? contacts_->size() : 0;
  String members;
  for (std::size_t i = 0; i < count; ++i) {
    // The separator goes before each name but the first, so two members give "Anna, Ben" and one
    // member gives just "Anna".
    if (i > 0) members = members + u", ";
    members = members + MemberName((*contacts_)[i]);
  }
  const char16_t* key = nullptr;
  switch (type_) {
    case 3:
      // One added member takes the singular template, two or more the plural one, and an empty
      // list takes none, so no sentence with a gap appears.
      key = count == 1 ? u"MultichatAddMembersSingle" : count > 1 ? u"MultichatAddMembersMultiple" : nullptr;
      break;
    case 5:
      key = u"MultichatDetached";
      break;
    case 6:
      key = u"MultichatDestroyed";
      break;
    case 7:
      key = u"MultichatInvite";
      break;
    case 8:
      key = count > 0 ? u"MultichatDelMember" : nullptr;
      break;
    case 9:
      key = u"MultichatTurnOut";
      break;
    default:
      break;
  }
  String sentence;
  if (key != nullptr) {
    sentence = ReplaceAll(LoadResourceString(String(key)), u"###author###", author);
    sentence = ReplaceAll(sentence, u"###contacts###", members);
    // The singular template has its own placeholder. With one member the joined list is exactly
    // that name, so it can fill both forms.
    if (type_ == 3 && count == 1) sentence = ReplaceAll(sentence, u"###contact###", members);
  }
  auto text = platform::make<CRichTextArgs>();
  text->SimpleText(sentence);
  text->Lexemes({platform::make<CTexLex>(sentence)});
  RichText(text);
}

// --- CCallTraceDataItem ---

CCallTraceDataItem::CCallTraceDataItem(const Ref<CHistoryMessageHeader>& header, const String& call_id,
                                       const String& call_state, String rtf)
    : CHistoryMessageRtfDataItem(header, std::move(rtf)) {
  // The label is stored together with the value, so an id of 42 is kept as "Call : 42". Code that
  // needs the bare id cannot take it from this field.
  call_id_ = String(u"Call : ") + call_id;
  call_state_ = String(u"State : ") + call_state;
}

// --- CAuthMessageDataItem ---

CAuthMessageDataItem::CAuthMessageDataItem(const Ref<CHistoryMessageHeader>& header)
    : CHistoryMessageRtfDataItem(header) {
  auto contact = header ? header->Contact() : nullptr;
  // The default text has to be in place before Contact() runs below, because Contact() copies the
  // plain text of RichText() into the authorization info.
  RichText()->SimpleText(LoadResourceString(String(u"add_contact_default_text")));
  RichText()->Lexemes(Compile(contact, LoadResourceString(String(u"add_contact_default_text"))));
  Contact(contact);
}

// Creates the info on first use, so callers need no null check. The result refers to the member
// itself and must not outlive the row.
const Ref<CAuthMessageTextBlockData>& CAuthMessageDataItem::EnsureAuthInfo() {
  if (!auth_info_) auth_info_ = platform::make<CAuthMessageTextBlockData>();
  return auth_info_;
}

void CAuthMessageDataItem::NeedBackAuthorization(bool need) {
  EnsureAuthInfo()->NeedBackAuthorization(need);
  OnPropertyChanged(u"AuthInfo");
}

// Ties the row to a contact and fills the authorization info from it. Only a weak reference is
// kept, so the row does not keep the contact alive. A null contact clears that reference but
// leaves the info already built, without a notification.
void CAuthMessageDataItem::Contact(const Ref<CContact>& contact) {
  contact_ = platform::WeakRef<CContact>(contact);
  if (!contact) return;
  const auto& info = EnsureAuthInfo();
  info->Contact(contact);
  info->ContactNick(contact->Nick());
  auto groups = platform::make<CAuthMessageTextBlockData::GroupList>();
  info->Groups(groups);
  info->Text(RichText() ? RichText()->SimpleText() : String());
  // The group list is filled only when the contact has an account; otherwise the info gets an
  // empty list, not a null one.
  if (Ref<CBaseIM> account = contact->IM()) {
    for (const Ref<CGroup>& group : account->GetNativeGroups()) {
      auto source = platform::make<CGroupDataSource>();
      source->Group(group);
      groups->Append(source);
    }
  }
  // The subscription is weak and passes the row to the handler, so a contact that outlives the row
  // does not keep it alive.
  contact->PropertyChanged.add_weak<CAuthMessageDataItem>(
      Ref<CAuthMessageDataItem>(this),
      [](const Ref<CAuthMessageDataItem>& self, const Ref<platform::Object>&,
         const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) { self->OnContactPropertyChanged(e); });
  OnPropertyChanged(u"AuthInfo");
}

void CAuthMessageDataItem::OnContactPropertyChanged(const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
  Ref<CContact> contact = Contact();
  if (!contact || !e) return;
  const String name = e->PropertyName();
  // Only these two changes refresh the copied nick. Other property names are skipped, which spares
  // the view a refresh of the whole AuthInfo.
  if (name != String(u"Nick") && name != String(u"IsTemporary")) return;
  EnsureAuthInfo()->ContactNick(contact->Nick());
  OnPropertyChanged(u"AuthInfo");
}

// --- file rows ---

namespace {

using platform::xaml::Visibility;
namespace rules = file_rows;

Visibility Show(bool visible) { return visible ? Visibility::Visible : Visibility::Collapsed; }

CFileSharingMessageDataItem::Image MakeImage(const char16_t* uri) {
  return platform::make<platform::xaml::media::imaging::BitmapImage>(String(uri));
}

// Leaves the target untouched when the key is missing or holds another type. A partial record,
// such as the reply to a file info request, therefore updates only what it carries and keeps the
// rest of the row.
template <class T>
void ReadKey(const Ref<CValueContainer>& record, const char16_t* key, T& into) {
  if (auto v = platform::try_unbox<T>(record->GetValue(String(key)))) into = *v;
}

// The stored state, or nothing when the key is missing or not a number.
std::optional<std::int64_t> StoredState(const Ref<CValueContainer>& record) {
  return platform::try_unbox<std::int64_t>(record->GetValue(String(u"message_state")));
}

// Null when there are no settings yet; each caller has to check.
Ref<FileSharingSettings> SharingSettings() {
  auto settings = GetGUISettings();
  return settings ? settings->FileSharingSettings() : nullptr;
}

// Without settings the answer is no, so nothing is downloaded automatically.
bool DownloadNow() {
  auto sharing = SharingSettings();
  return sharing && sharing->IsAutoDownloadAllowed();
}

}  // namespace

CFileSharingMessageDataItem::CFileSharingMessageDataItem(const Ref<CHistoryMessageHeader>& header)
    : CHistoryMessageRtfDataItem(header) {}

CFileSharingMessageDataItem::CFileSharingMessageDataItem(const Ref<CHistoryMessageHeader>& header, String text)
    : CHistoryMessageRtfDataItem(header, std::move(text)) {}

// A row without a header counts as inbound: it may download but StartUpload refuses it.
bool CFileSharingMessageDataItem::IsInbound() const {
  auto header = Header();
  return !header || header->Direction() == CHistoryMessageHeader::kDirectionIncoming;
}

void CFileSharingMessageDataItem::ProgressValue(double value) {
  // SetState can set the progress to zero without telling the view. If a row at 40 is reset that
  // way and the next report is 0, the value equals progress_, yet the view still shows 40. The
  // flag makes that report count as a change.
  const bool moved = value != progress_ || progress_unannounced_;
  progress_ = value;
  progress_unannounced_ = false;
  if (moved) OnPropertyChanged(u"ProgressValue");
  AnnounceText(shown_text_, ProgressTextFor(), u"ProgressText");
  AnnounceText(shown_size_text_, ProgressTextSizeFor(), u"ProgressTextSize");
}

// An empty optional means it is unknown what the view shows, so the next text is announced
// whatever it is. Otherwise equal texts are skipped, which matters for progress reports that come
// often but rarely change the rounded size.
void CFileSharingMessageDataItem::AnnounceText(std::optional<String>& shown, String text, const char16_t* name) {
  if (shown && *shown == text) return;
  shown = std::move(text);
  OnPropertyChanged(name);
}

void CFileSharingMessageDataItem::PreviewImageSource(Stream preview) {
  // A record without a preview key ends up here with null and keeps the picture the row already
  // has.
  if (!preview) return;
  // Kept beside the bitmap because StartUpload sends this stream along with the file.
  preview_ = std::move(preview);
  // The bitmap holds the picture's pixels. Bytes no decoder reads keep what
  // the row showed, and count as a failed preview: it is not asked again.
  auto bitmap = platform::make<platform::xaml::media::imaging::BitmapImage>();
  try {
    bitmap->SetSource(preview_);
    bitmap_ = std::move(bitmap);
  } catch (const platform::Exception&) {
    preview_failed_ = true;
  }
  OnPropertyChanged(u"PreviewImage");
  OnPropertyChanged(u"PreviewImageSource");
  OnPropertyChanged(u"LeftStatusImage");
}

// Moves the row to a state in two steps. The bound properties are announced while state_ holds the
// requested value, so getters called from those notifications see that value. Afterwards
// rules::NextState decides from the old and the requested state what is really stored, whether
// progress restarts and whether the done mark fades out.
void CFileSharingMessageDataItem::SetState(std::int32_t state) {
  const std::int32_t old = state_;
  state_ = state;
  for (const char16_t* name :
       {u"ProgressText", u"LeftStatusImage", u"RightStatusImage", u"ProgressFieldVisibility",
        u"RightStatusFieldBackGround", u"ProgressVisibility", u"RightStatusFieldVisibility",
        u"LeftStatusButtonVisibility", u"LeftStatusFieldVisibility", u"VideoPlayFieldVisibility"}) {
    OnPropertyChanged(String(name));
  }
  const rules::StateChange change = rules::NextState(old, state);
  state_ = change.stored;
  if (change.reset_progress) {
    // Remembers that the view still shows a non-zero value. The flag is only added to here, so two
    // resets in a row do not lose it; ProgressValue clears it.
    progress_unannounced_ = progress_unannounced_ || progress_ != 0.0;
    progress_ = 0.0;
  }
  // "ProgressTextSize" was not announced, and the texts may have changed.
  ForgetShownTexts();
  if (change.fade) {
    // The done mark fades out of the shown row; the finished row is announced
    // when it is gone. Without a shown row it is announced at once.
    const bool fading = FadeOutElement(
        u"mpRightStatusField",
        [](CHistoryMessageDataItem& self) {
          static_cast<CFileSharingMessageDataItem&>(self).SetState(rules::kFinished);
        },
        true);
    if (!fading) SetState(rules::kFinished);
  }
}

// --- reading ---

void CFileSharingMessageDataItem::ReadCommonKeys(const Ref<CValueContainer>& record) {
  // These keys are shared by plain file rows and peer transfer rows, although their names speak of
  // uploads.
  ReadKey(record, u"operation_contact_upload_file_preview_id", preview_id_);
  ReadKey(record, u"operation_contact_upload_file_id", file_id_);
  PreviewImageSource(platform::as<platform::storage::IRandomAccessStream>(
      record->GetValue(String(u"operation_contact_upload_file_preview"))));
}

// Restores the row from a record and starts the work its state calls for. It runs for the stored
// record and again for the reply to a file info request, so missing keys must not wipe earlier
// values. The auto-start decision comes last because it needs the name, size, state and source
// file read before it.
void CFileSharingMessageDataItem::ReadFromContainer(const Ref<CValueContainer>& record) {
  CHistoryMessageRtfDataItem::ReadFromContainer(record);
  if (!record) return;
  ForgetShownTexts();
  String text;
  if (auto path = platform::try_unbox<String>(record->GetValue(String(u"operation_contact_upload_file_path")))) {
    auto parts = rules::SplitUploadPath(path->View());
    name_ = parts.name;
    // A path without a usable directory part still gives the name but does not erase a path known
    // from before.
    if (!parts.path.IsEmpty()) path_ = parts.path;
  }
  // Read after the upload path, so an explicit download name wins over the name cut from the path.
  ReadKey(record, u"operation_contact_download_file_name", name_);
  ReadCommonKeys(record);
  ReadKey(record, u"operation_contact_upload_file_size", size_);
  ReadKey(record, u"operation_contact_upload_type", upload_type_);
  ReadKey(record, u"operation_contact_download_file_original_url", url_);
  const auto stored = StoredState(record);
  // Assigned directly instead of through SetState: restoring a row must not announce properties,
  // reset progress or start the fade of the done mark.
  if (stored) state_ = rules::StateOnRead(*stored);
  if (auto file = platform::as<platform::storage::StorageFile>(record->GetValue(String(u"operation_contact_upload_file"))))
    SourceFile(file);
  if (auto folder =
          platform::as<platform::storage::StorageFolder>(record->GetValue(String(u"operation_contact_upload_folder"))))
    SourceFolder(folder);
  file_count_ = 1;
  const bool has_name_or_size = !name_.IsEmpty() || size_ != 0;
  // The decision uses the raw stored value, before StateOnRead has mapped it, and falls back to
  // the row's state when the record has none. Settings are consulted only when a name or size is
  // known. Passing file_info_asked_ lets the rule see that the info was already requested when the
  // reply itself is being read.
  switch (rules::AutoStartFor(stored.value_or(state_), IsInbound(), has_name_or_size, file_info_asked_,
                              has_name_or_size && DownloadNow())) {
    case rules::AutoStart::RequestFileInfo:
      RequestFileInfo();
      break;
    case rules::AutoStart::Download:
      DownloadToDefaultFolder();
      break;
    case rules::AutoStart::Upload:
      StartUpload();
      break;
    case rules::AutoStart::Nothing:
      break;
  }
}

// --- presentation ---

String CFileSharingMessageDataItem::GetStyleName() {
  // The value 3 is set when the file info request fails. The row then shows the message text, so
  // it takes the style of an ordinary text message.
  if (file_info_state_ == 3) return u"InboundMessageRtf";
  if (!IsInbound()) return IsImageRow() ? u"OutboundMessageImageSharing" : u"OutboundMessageFileSharing";
  return IsImageRow() ? u"InboundMessageImageSharing" : u"InboundMessageFileSharing";
}

String CFileSharingMessageDataItem::ProgressTextFor() { return ProgressTextSizeFor(); }

// Builds the size text for the current state and caches it at three levels: resource strings
// depend on the language, the formatted total on the file size, and the finished text on all
// inputs compared below. Any new input that affects the text has to join that comparison, or a
// stale text is returned.
String CFileSharingMessageDataItem::ProgressTextSizeFor(bool image_row) {
  const auto& loader = platform::resources::ResourceLoader::Default();
  const String language =
      loader.Language().IsEmpty() ? platform::resources::PreferredLanguage() : loader.Language();
  SizeTexts& memo = size_texts_;
  if (!memo.valid || memo.language != language) {
    // Marked invalid until all parts are loaded, so an exception halfway cannot leave a mix of two
    // languages that looks complete.
    memo.valid = false;
    memo.text_valid = false;
    memo.delimiter = LoadResourceString(String(u"file_upload_size_delimiter"));
    // The unit text belongs to the old language; a null key forces it to be loaded again on the
    // next progress text.
    memo.done_unit = nullptr;
    memo.total = FormatFileSize(size_);
    memo.size = size_;
    memo.language = language;
    memo.valid = true;
  } else if (memo.size != size_) {
    // Only the size changed, so the delimiter and unit texts stay and just the total is formatted
    // again.
    memo.text_valid = false;
    memo.total = FormatFileSize(size_);
    memo.size = size_;
  }
  const bool inbound = IsInbound();
  // Turns percent into bytes, cut down to a whole number: a size of 2001 at 25 percent gives
  // 500.25 and so 500. Outside a running transfer it is zero, so leftover progress does not defeat
  // the cache.
  const std::int64_t done =
      state_ == rules::kInProgress ? static_cast<std::int64_t>(static_cast<double>(size_) * progress_ / 100.0) : 0;
  if (memo.text_valid && memo.state == state_ && memo.done == done && memo.image_row == image_row &&
      memo.inbound == inbound && memo.name == name_) {
    return memo.text;
  }
  const String& total = memo.total;
  String text;
  switch (state_) {
    case rules::kWaiting:
      // An image row shows no text while waiting, and a file row whose name is still unknown shows
      // none either.
      if (!image_row && !name_.IsEmpty()) text = name_ + u" (" + total + u")";
      break;
    case rules::kInProgress: {
      // "<done> <delimiter> <total>", as "<name> (...)" on a file row.
      const char16_t* unit = FileSizeUnitKey(done);
      // Compares the key pointers, not the characters. A different pointer to an equal key would
      // only cost one more load of the same text.
      if (unit != memo.done_unit) {
        memo.done_unit_text = LoadResourceString(String(unit));
        memo.done_unit = unit;
      }
      std::u16string sizes;
      if (!image_row) {
        sizes += name_.View();
        sizes += u" (";
      }
      sizes += FileSizeNumber(done);
      sizes += u' ';
      sizes += memo.done_unit_text.View();
      sizes += u' ';
      sizes += memo.delimiter.View();
      sizes += u' ';
      sizes += total.View();
      if (!image_row) sizes += u')';
      text = String(std::move(sizes));
      break;
    }
    case rules::kCompleted:
    case rules::kFinished:
      if (!image_row) text = name_ + u" (" + total + u")";
      break;
    case rules::kFailed:
      // The error replaces name and size on both image and file rows.
      text = LoadResourceString(String(inbound ? u"file_download_error" : u"file_upload_error"));
      break;
    default:
      break;
  }
  // Cleared while the key fields are being written, because copying the strings can throw. The
  // entry becomes valid again only when key and text match.
  memo.text_valid = false;
  memo.state = state_;
  memo.done = done;
  memo.image_row = image_row;
  memo.inbound = inbound;
  memo.name = name_;
  memo.text = text;
  memo.text_valid = true;
  return text;
}

// Reading this property may send a request. While no bitmap exists it asks for the preview and
// returns a placeholder by upload type; when the bytes arrive, PreviewImageSource announces the
// property and the next read returns the bitmap. Upload types other than 0 and 1 have no
// placeholder.
CFileSharingMessageDataItem::Image CFileSharingMessageDataItem::PreviewImage() {
  if (bitmap_) return bitmap_;
  LoadPreview();
  if (upload_type_ == 0) return MakeImage(kVideoImage);
  if (upload_type_ == 1) return MakeImage(kPictureImage);
  return nullptr;
}

CFileSharingMessageDataItem::Image CFileSharingMessageDataItem::LeftStatusImage() {
  if (IsImageRow()) {
    // On an image row this slot only holds the download picture; the preview itself comes from
    // PreviewImage.
    return state_ >= 0 && state_ <= rules::kFailed && IsInbound() ? MakeImage(kDownloadImage) : nullptr;
  }
  // A waiting outbound row shows the bitmap if it has one and otherwise nothing. It does not
  // request a preview from here.
  if (state_ == rules::kWaiting) return IsInbound() ? MakeImage(kDownloadImage) : bitmap_;
  // This and the other range checks rely on the numeric order of the state constants, so
  // renumbering them changes what rows show.
  if (state_ < rules::kInProgress || state_ > rules::kFinished) return nullptr;
  if (bitmap_) return bitmap_;
  LoadPreview();
  return MakeImage(file_count_ == 1 ? kOneFileImage : kFilesImage);
}

// The done mark belongs to kCompleted only. Once SetState moves the row on to kFinished there is
// no picture here any more.
CFileSharingMessageDataItem::Image CFileSharingMessageDataItem::RightStatusImageFor() {
  switch (state_) {
    case rules::kInProgress:
      return MakeImage(kCancelImage);
    case rules::kCompleted:
      return MakeImage(kDoneImage);
    case rules::kFailed:
      return MakeImage(kRetryImage);
    default:
      return nullptr;
  }
}

Visibility CFileSharingMessageDataItem::ProgressVisibility() const { return Show(state_ == rules::kInProgress); }

Visibility CFileSharingMessageDataItem::ProgressFieldVisibility() const {
  // While file info is being requested the normal fields are hidden and
  // RequestInfoProgressVisibility shows its own indicator instead.
  if (InfoRunning()) return Visibility::Collapsed;
  if (IsImageRow()) return Show(state_ == rules::kInProgress || state_ == rules::kFailed);
  return Show(state_ >= 0 && state_ <= rules::kFinished);
}

Visibility CFileSharingMessageDataItem::PreviewImageVisibility() const {
  if (state_ > rules::kFinished || state_ < 0) return Visibility::Collapsed;
  return Show(IsImageRow());
}

Visibility CFileSharingMessageDataItem::LeftStatusFieldVisibility() const {
  if (InfoRunning()) return Visibility::Collapsed;
  if (!IsImageRow()) return Visibility::Visible;
  // On an image row the left field has nothing but the download button, so it appears and
  // disappears with it.
  return LeftStatusButtonVisibility();
}

Visibility CFileSharingMessageDataItem::LeftStatusButtonVisibility() const {
  return Show(IsInbound() && state_ == rules::kWaiting);
}

Visibility CFileSharingMessageDataItem::RightStatusFieldVisibilityFor() const {
  return Show(!InfoRunning() && state_ >= rules::kInProgress && state_ <= rules::kFailed);
}

Visibility CFileSharingMessageDataItem::VideoPlayFieldVisibility() const {
  // Play appears only in kFinished, the state in which Open() is willing to launch the file.
  return Show(upload_type_ == 0 && state_ == rules::kFinished);
}

Visibility CFileSharingMessageDataItem::RequestInfoProgressVisibility() const { return Show(InfoRunning()); }

Ref<platform::xaml::media::SolidColorBrush> CFileSharingMessageDataItem::RightStatusFieldBackGround() const {
  return platform::make<platform::xaml::media::SolidColorBrush>(platform::xaml::Colors::Transparent());
}

// --- requests ---

void CFileSharingMessageDataItem::Send(const Ref<CGUIBaseRequest>& request) {
  // Without a dispatcher the request is dropped and none of its handlers run.
  if (auto gui = GetGUIDispatcher()) gui->SendRequest(request);
}

// Binds a transfer request to the row's states: started, progress, succeeded and failed. It has to
// be called before the request is sent, or an early event could be missed. The handlers get the
// row as an argument and do not capture it, so a running request does not keep the row alive.
void CFileSharingMessageDataItem::Follow(const Ref<CGUIBaseRequest>& request,
                                         std::function<void(CFileSharingMessageDataItem&)> on_done) {
  const Ref<CFileSharingMessageDataItem> self(this);
  using Arg = Ref<platform::Object>;
  request->Started.add_weak<CFileSharingMessageDataItem>(
      self, [](const Ref<CFileSharingMessageDataItem>& row, const Arg& sender, const Arg&) {
        // CancelOrRetry needs this id to find the running request; until it is set, a cancel does
        // nothing.
        if (auto r = platform::as<CGUIBaseRequest>(sender)) row->request_id_ = r->Id();
        row->SetState(rules::kInProgress);
      });
  request->Succeeded.add_weak<CFileSharingMessageDataItem>(
      self, [on_done](const Ref<CFileSharingMessageDataItem>& row, const Arg&, const Arg&) {
        // Runs before the state changes, so the file and the preview are already attached when the
        // view reads the completed row.
        if (on_done) on_done(*row);
        row->SetState(rules::kCompleted);
        row->request_id_ = platform::Guid();
      });
  request->Failed.add_weak<CFileSharingMessageDataItem>(
      self, [](const Ref<CFileSharingMessageDataItem>& row, const Arg&, const Arg&) {
        row->request_id_ = platform::Guid();
        // Clears away an empty target made for this attempt. A retry creates a new one, and
        // without this each failure would leave an empty file behind.
        row->ForgetTarget(true);
        row->SetState(rules::kFailed);
      });
  request->Progress.add_weak<CFileSharingMessageDataItem>(
      self, [](const Ref<CFileSharingMessageDataItem>& row, const Arg&, const Arg& arg) {
        if (auto percent = platform::try_unbox<double>(arg)) row->ProgressValue(*percent);
      });
}

// Lets go of the target the row created itself, deleting it first if asked. Only empty targets are
// deleted, so a file with partly received data stays on disk. A folder from the settings or a
// target picked by the user is not recorded in these fields and is therefore not touched.
void CFileSharingMessageDataItem::ForgetTarget(bool remove) {
  if (remove) {
    try {
      if (made_file_ && made_file_->GetBasicProperties().Size == 0) made_file_->Delete();
      if (made_folder_ && std::filesystem::is_empty(made_folder_->FsPath())) made_folder_->Delete();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A target that cannot be removed stays; the row keeps its state.
    }
  }
  // Dropped even if the deletion failed, so a later failure does not act on an old target.
  made_file_ = nullptr;
  made_folder_ = nullptr;
}

void CFileSharingMessageDataItem::LoadPreview() {
  // The image getters call this on each read without a bitmap, so these checks keep one row from
  // sending the same request again while one is running or after it has failed.
  if (preview_id_.IsEmpty() || preview_in_flight_ || preview_failed_) return;
  auto header = Header();
  auto request = platform::make<CGetImageRequest>();
  request->FileId(preview_id_);
  request->HistoryId(header ? header->MessageId() : 0);
  request->Contact(header ? header->Contact() : nullptr);
  const Ref<CFileSharingMessageDataItem> self(this);
  using Arg = Ref<platform::Object>;
  request->Succeeded.add_weak<CFileSharingMessageDataItem>(
      self, [](const Ref<CFileSharingMessageDataItem>& row, const Arg&, const Arg& arg) {
        row->preview_in_flight_ = false;
        if (auto stream = platform::as<platform::storage::IRandomAccessStream>(arg)) {
          // The decoder reads from the current position, so the stream is rewound before it is
          // handed over.
          stream->Seek(0);
          row->PreviewImageSource(stream);
        }
      });
  request->Failed.add_weak<CFileSharingMessageDataItem>(
      self, [](const Ref<CFileSharingMessageDataItem>& row, const Arg&, const Arg&) {
        row->preview_in_flight_ = false;
        row->preview_failed_ = true;
      });
  // Set before sending, so a request that finishes inside Send can clear it and the flag does not
  // stay set.
  preview_in_flight_ = true;
  ++preview_requests_;
  Send(request);
}

// Fetches a thumbnail of a local file, shows it as the preview and, when the row has a preview id,
// stores it under that id. A null file, as after a folder transfer, or a negative kind means there
// is nothing to fetch. The row is held weakly because it may be gone when the thumbnail is ready.
void CFileSharingMessageDataItem::LoadFileThumbnail(const File& file) {
  const std::int32_t kind = ThumbnailKind();
  if (!file || kind < 0) return;
  const platform::WeakRef<CFileSharingMessageDataItem> weak(this);
  platform::imaging::GetThumbnailAsync(file, static_cast<platform::imaging::ThumbnailMode>(kind))
      .then([weak](platform::task<Stream> done) {
        Stream thumb;
        try {
          thumb = done.get();
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception&) {
          return;  // no thumbnail: the row keeps its preview
        }
        auto self = weak.Resolve();
        if (!self || !thumb) return;
        self->PreviewImageSource(thumb);
        // Without an id there is no key to save under; the thumbnail is still shown in this row.
        if (self->preview_id_.IsEmpty()) return;
        auto header = self->Header();
        auto save = platform::make<CSaveImageRequest>();
        save->Preview(thumb);
        save->FileId(self->preview_id_);
        save->Contact(header ? header->Contact() : nullptr);
        self->Send(save);
      });
}

// Asks for the name and size of a file known only by its id. file_info_state_ follows the request:
// 1 while running, 2 after success, 3 after failure. Success feeds the reply through
// ReadFromContainer; failure turns the row into a plain text message.
void CFileSharingMessageDataItem::RequestFileInfo() {
  if (file_info_asked_ || file_id_.IsEmpty()) return;
  // Set before sending, so reading the reply does not lead to a second request.
  file_info_asked_ = true;
  auto header = Header();
  auto request = platform::make<CGetFileInfoRequest>(file_id_);
  request->HistoryId(header ? header->MessageId() : 0);
  request->FileId(file_id_);
  request->Owner(header ? header->Contact() : nullptr);
  const Ref<CFileSharingMessageDataItem> self(this);
  using Arg = Ref<platform::Object>;
  request->Started.add_weak<CFileSharingMessageDataItem>(
      self, [](const Ref<CFileSharingMessageDataItem>& row, const Arg&, const Arg&) { row->file_info_state_ = 1; });
  request->Succeeded.add_weak<CFileSharingMessageDataItem>(
      self, [](const Ref<CFileSharingMessageDataItem>& row, const Arg&, const Arg& arg) {
        if (auto info = platform::as<CValueContainer>(arg)) row->ReadFromContainer(info);
        // Assigned after the reading, which may itself have set a state from the reply.
        row->state_ = rules::kWaiting;
        row->ForgetShownTexts();
        row->file_info_state_ = 2;
        // An empty property name tells XAML bindings that all properties of the object may have
        // changed.
        row->OnPropertyChanged(u"");
      });
  request->Failed.add_weak<CFileSharingMessageDataItem>(
      self, [](const Ref<CFileSharingMessageDataItem>& row, const Arg&, const Arg&) {
        auto header = row->Header();
        // Falls back to the message's own text, compiled to lexemes so that the text style chosen
        // in GetStyleName has something to show.
        row->url_ = header ? header->SimpleText() : String();
        auto text = platform::make<CRichTextArgs>();
        text->SimpleText(row->url_);
        text->Lexemes(Compile(header ? header->Contact() : nullptr, row->url_));
        row->RichText(text);
        row->file_info_state_ = 3;
        row->state_ = rules::kFailed;
        row->ForgetShownTexts();
        row->OnPropertyChanged(u"");
      });
  Send(request);
}

// Starts an inbound download without asking the user. It uses the folder from the settings, or the
// system downloads folder if there is none. It works for waiting and failed rows, so it serves
// first attempts and retries alike. When no target can be created the state is left as it was.
void CFileSharingMessageDataItem::DownloadToDefaultFolder() {
  if (!IsInbound() || (state_ != rules::kWaiting && state_ != rules::kFailed) || name_.IsEmpty()) return;
  // Without a file id there is nothing the core could send.
  if (file_id_.IsEmpty()) return;
  // Raised before a target exists, so listeners hear of the request even when creating the file
  // fails.
  DownloadRequested.invoke(Ref<platform::Object>(this), nullptr);
  try {
    auto sharing = SharingSettings();
    Folder folder = sharing ? sharing->StorageFolder() : nullptr;
    // Anything but exactly one file needs a folder as its target. A configured folder is used
    // directly; otherwise a new subfolder named after the contact's login is created.
    if (file_count_ != 1) {
      if (!folder) {
        auto header = Header();
        auto contact = header ? header->Contact() : nullptr;
        auto downloads = platform::storage::DownloadsFolder::GetFolder();
        if (!downloads) return;
        folder = downloads->CreateFolder(rules::ContactFolderName(contact ? contact->Login().View() : u""),
                                         platform::storage::CreationCollisionOption::GenerateUniqueName);
        // Only a folder created here is recorded, which keeps ForgetTarget from ever removing the
        // configured one.
        made_folder_ = folder;
      }
      OnTargetChosen(nullptr, folder);
      return;
    }
    // The name comes from the record and not from this device, so it goes through SafeTargetName
    // before it reaches the file system.
    const String safe = rules::SafeTargetName(name_.View());
    File file = folder ? folder->CreateFile(safe, platform::storage::CreationCollisionOption::GenerateUniqueName)
                       : platform::storage::DownloadsFolder::CreateFile(safe);
    // Recorded before the download starts, because OnTargetChosen removes the recorded target if
    // StartDownload refuses.
    made_file_ = file;
    if (file) OnTargetChosen(file, nullptr);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // No target could be made: the row keeps its state.
  }
}

// Hands a target to the virtual StartDownload, preferring the file if both are given. The result
// only says whether there was a target; true is returned even when the download was refused and
// the created target removed.
bool CFileSharingMessageDataItem::OnTargetChosen(const File& file, const Folder& folder) {
  if (!file && !folder) return false;
  if (!(file ? StartDownload(file, nullptr) : StartDownload(nullptr, folder))) ForgetTarget(true);
  return true;
}

// A plain file row downloads into a single file only. A folder is refused, and OnTargetChosen then
// cleans up; CFileTransferDataItem accepts both.
bool CFileSharingMessageDataItem::StartDownload(const File& file, const Folder&) {
  if (!file || file_id_.IsEmpty()) return false;
  auto header = Header();
  auto request = platform::make<CDownloadFileRequest>(file_id_);
  request->File = file;
  request->FileId = file_id_;
  request->HistoryId = header ? header->MessageId() : 0;
  request->Contact = platform::WeakRef<CContact>(header ? header->Contact() : nullptr);
  // Read now, because the Started handler will have moved the row out of kFailed.
  request->Retry(state_ == rules::kFailed);
  Follow(request, [file](CFileSharingMessageDataItem& row) {
    row.SourceFile(file);
    // Lets go without deleting: from here on this is the received file and no longer a target to
    // clean up.
    row.ForgetTarget(false);
    // The thumbnail of what arrived, never of the empty target.
    row.LoadFileThumbnail(file);
  });
  Send(request);
  return true;
}

// Sends the row's source file. It does nothing for inbound rows, for rows neither waiting nor
// failed, and for rows without a file.
void CFileSharingMessageDataItem::StartUpload() {
  if (IsInbound() || (state_ != rules::kWaiting && state_ != rules::kFailed) || !file_) return;
  auto header = Header();
  auto request = platform::make<CUploadFileRequest>();
  request->Contact = platform::WeakRef<CContact>(header ? header->Contact() : nullptr);
  request->SendTime = platform::Clock::NowTicks();
  request->FilePath = path_;
  request->FileSize = size_;
  request->File = file_;
  request->UploadType = upload_type_;
  request->PreviewStream = preview_;
  if (state_ == rules::kWaiting) {
    // A first attempt gets a new id, replacing any id read from the record. A retry keeps the id
    // of the failed attempt and is marked as one.
    file_id_ = platform::Guid::NewGuid();
  } else {
    request->Retry(true);
  }
  request->FileId = file_id_;
  Follow(request, nullptr);
  ++upload_starts_;
  if (auto gui = GetGUIDispatcher()) {
    const Ref<CGUIBaseRequest> pending(request);
    std::weak_ptr<CGUIDispatcherBase> weak_gui(gui);
    // The send is handed to the dispatcher's Execute instead of being made directly. The closure
    // owns the request, so it survives until then, but holds the dispatcher weakly so that queued
    // work does not extend its life.
    gui->Execute([weak_gui, pending] {
      if (auto g = weak_gui.lock()) g->SendRequest(pending);
    });
  }
}

// --- user operations ---

void CFileSharingMessageDataItem::Start() {
  if (state_ != rules::kWaiting && state_ != rules::kFailed) return;
  if (!IsInbound()) {
    StartUpload();
    return;
  }
  // Without a name no target file can be named; such a row is still waiting for its file info.
  if (name_.IsEmpty()) return;
  auto sharing = SharingSettings();
  // With no settings available the user is not asked and the default folder is used.
  if (sharing && sharing->FileSharingAskWhereToSave()) {
    AskWhereToSave();
    return;
  }
  DownloadToDefaultFolder();
}

// Shows a save picker for one file or a folder picker for several, and continues in
// OnPickedTarget. The row stays in its state while the picker is open and is held weakly, so
// closing the chat meanwhile is harmless: the pick is then ignored.
void CFileSharingMessageDataItem::AskWhereToSave() {
  using platform::ui::viewmanagement::ApplicationView;
  using platform::ui::viewmanagement::ApplicationViewState;
  // Without a file id there is nothing the core could send.
  if (file_id_.IsEmpty()) return;
  // No picker can be shown in a snapped view.
  if (ApplicationView::Value() == ApplicationViewState::Snapped && !ApplicationView::TryUnsnap()) return;
  DownloadRequested.invoke(Ref<platform::Object>(this), nullptr);
  const platform::WeakRef<CFileSharingMessageDataItem> weak(this);
  // The pick comes back on the UI thread; a failed pick counts as a cancel.
  const auto on_pick = [weak](auto done) {
    // One handler serves both pickers; the type of the task's result decides whether the target is
    // passed on as a file or as a folder.
    decltype(done.get()) target;
    try {
      target = done.get();
    } catch (const platform::Exception&) {
      target = nullptr;
    }
    auto row = weak.lock();
    if (!row || !target) return;
    if constexpr (std::is_same_v<decltype(target), Folder>) {
      row->OnPickedTarget(nullptr, target);
    } else {
      row->OnPickedTarget(target, nullptr);
    }
  };
  if (file_count_ != 1) {
    platform::storage::FolderPicker picker;
    picker.SuggestedStartLocation(platform::storage::PickerLocationId::Downloads);
    picker.FileTypeFilter().push_back(String(u"."));
    picker.PickSingleFolderAsync().then([on_pick](platform::task<Folder> done) { on_pick(std::move(done)); });
    return;
  }
  platform::storage::FileSavePicker picker;
  picker.SuggestedStartLocation(platform::storage::PickerLocationId::Downloads);
  const auto choice = rules::SaveChoiceFor(name_.View());
  picker.InsertFileTypeChoice(choice.key, {choice.file_type});
  picker.SuggestedFileName(choice.suggested_name);
  picker.PickSaveFileAsync().then([on_pick](platform::task<File> done) { on_pick(std::move(done)); });
}

// A picked target is not recorded as made by the row, so a failed download does not delete what
// the user chose.
void CFileSharingMessageDataItem::OnPickedTarget(const File& file, const Folder& folder) {
  // The state may have moved on while the picker was shown.
  if (state_ != rules::kWaiting && state_ != rules::kFailed) return;
  OnTargetChosen(file, folder);
}

void CFileSharingMessageDataItem::CancelOrRetry() {
  if (state_ == rules::kInProgress) {
    if (request_id_.IsEmpty()) return;
    // There is no separate cancelled state. The row becomes kFailed, so the next press of the same
    // button takes the retry branch below.
    SetState(rules::kFailed);
    if (auto gui = GetGUIDispatcher()) {
      if (auto list = gui->GetRequestList()) CancelGuiRequest(*list, request_id_, gui->GetRootDispatcher());
    }
    CancelRequested.invoke(Ref<platform::Object>(this), nullptr);
  } else if (state_ == rules::kFailed) {
    // A retry goes through Start() and so repeats the choice of target, including the question
    // where to save if that setting is on.
    Start();
    RetryRequested.invoke(Ref<platform::Object>(this), nullptr);
  }
}

// Opens the finished file with the system launcher or the received folder in the viewer page. A
// row that has neither file nor folder yet treats the click as a request to download, if it is
// inbound and waiting.
void CFileSharingMessageDataItem::Open() {
  if (!file_ && !folder_) {
    if (IsInbound() && state_ == rules::kWaiting) Start();
    return;
  }
  if (state_ != rules::kFinished) return;
  if (file_) {
    const String path = file_->Path();
    // The path is copied into the continuation, so the error message does not depend on the row
    // still being alive.
    platform::create_task(platform::system::Launcher::LaunchFileAsync(file_->FsPath())).then([path](bool opened) {
      if (!opened) CFolderViewDataItem::ShowOpenFileError(path, LoadResourceString(u"open_file_failed_begin"));
    });
    return;
  }
  auto params = platform::make<FolderViewerParams>();
  params->Folder(folder_);
  auto header = Header();
  auto contact = header ? header->Contact() : nullptr;
  String nick = contact ? contact->Nick() : String();
  // The login stands in for an empty nick, so the folder title still names the contact.
  if (nick.IsEmpty() && contact) nick = contact->Login();
  params->Title(ReplaceAll(
      LoadResourceString(String(IsInbound() ? u"file_transfer_received_folder_title" : u"file_transfer_sent_folder_title")),
      u"{contact_name}", nick));
  auto gui = GetGUIDispatcher();
  auto pages = gui ? gui->GetActivePages() : nullptr;
  if (auto frame = pages ? pages->GetRootFrame() : nullptr) frame->Navigate(String(FolderViewerPage::kTypeName), params);
}

// --- peer transfers ---

CFileTransferDataItem::CFileTransferDataItem(const Ref<CHistoryMessageHeader>& header)
    : CFileSharingMessageDataItem(header) {}

// Reads a peer transfer without calling the base versions, so the message text and the auto-start
// rules of plain file rows do not apply. The file list supplies names, total size and count, and
// the count later decides between a file and a folder as target.
void CFileTransferDataItem::ReadFromContainer(const Ref<CValueContainer>& record) {
  if (!record) return;
  ForgetShownTexts();
  if (auto list = rules::ReadPeerFileList(record->GetValue(String(u"operation_contact_file_transfer_name")))) {
    // An empty list ends the reading here: state, preview, type and files keep their earlier
    // values.
    if (list->empty) return;
    SourceFileName(list->names);
    SourceFileSize(list->size);
    file_count_ = list->count;
  }
  String name;
  ReadKey(record, u"operation_contact_download_file_name", name);
  // Tests for the key and not for a readable string: a present value of another type sets an empty
  // name, while a missing key keeps the names from the list.
  if (record->GetValue(String(u"operation_contact_download_file_name"))) SourceFileName(name);
  ReadCommonKeys(record);
  const auto stored = StoredState(record);
  if (stored) state_ = rules::StateOnRead(*stored);
  std::int32_t type = UploadType();
  ReadKey(record, u"operation_contact_upload_type", type);
  UploadType(type);
  if (auto file = platform::as<platform::storage::StorageFile>(record->GetValue(String(u"operation_contact_upload_file"))))
    SourceFile(file);
  if (auto folder =
          platform::as<platform::storage::StorageFolder>(record->GetValue(String(u"operation_contact_upload_folder"))))
    SourceFolder(folder);
  // Looks at the raw stored value, so only a record that itself says waiting starts anything. A
  // missing state or one merely mapped to waiting does not.
  if (!stored || *stored != rules::kWaiting) return;
  if (DownloadNow()) {
    if (IsInbound()) DownloadToDefaultFolder();
  } else {
    RegisterPendingTransfer();
  }
}

// Sends a transfer request with no target while the row waits for the user. Unlike Follow, its
// Started handler stores only the id and leaves the state alone, so the row still offers the
// download. A failure of this request does move the row to kFailed.
void CFileTransferDataItem::RegisterPendingTransfer() {
  if (file_id_.IsEmpty()) return;
  auto header = Header();
  auto request = platform::make<CFileTransferRequest>(file_id_);
  request->HistoryId = header ? header->MessageId() : 0;
  request->Contact = platform::WeakRef<CContact>(header ? header->Contact() : nullptr);
  request->FileId = file_id_;
  request->InitialWait = true;
  // Registered under the base row type; the casts back in the handlers hold because the registered
  // row is this very object.
  const Ref<CFileSharingMessageDataItem> self(this);
  using Arg = Ref<platform::Object>;
  using Row = CFileSharingMessageDataItem;
  request->Started.add_weak<Row>(self, [](const Ref<Row>& row, const Arg& sender, const Arg&) {
    if (auto r = platform::as<CGUIBaseRequest>(sender)) static_cast<CFileTransferDataItem&>(*row).request_id_ = r->Id();
  });
  request->Succeeded.add_weak<Row>(self, [](const Ref<Row>& row, const Arg&, const Arg&) {
    static_cast<CFileTransferDataItem&>(*row).request_id_ = platform::Guid();
  });
  request->Failed.add_weak<Row>(self, [](const Ref<Row>& row, const Arg&, const Arg&) {
    row->SetState(file_rows::kFailed);
    static_cast<CFileTransferDataItem&>(*row).request_id_ = platform::Guid();
  });
  Send(request);
}

// Accepts a file or a folder, since a peer may send several files at once. Otherwise it follows
// the same order as the base: fill the request, attach the handlers, then send.
bool CFileTransferDataItem::StartDownload(const File& file, const Folder& folder) {
  if ((!file && !folder) || file_id_.IsEmpty()) return false;
  auto header = Header();
  auto request = platform::make<CFileTransferRequest>(file_id_);
  request->File = file;
  request->Folder = folder;
  request->HistoryId = header ? header->MessageId() : 0;
  request->Contact = platform::WeakRef<CContact>(header ? header->Contact() : nullptr);
  request->FileId = file_id_;
  request->Retry(state_ == file_rows::kFailed);
  Follow(request, [file, folder](CFileSharingMessageDataItem& row) {
    row.SourceFile(file);
    row.SourceFolder(folder);
    // The transfer succeeded, so the target is released without deletion. For a folder transfer
    // the file is null and LoadFileThumbnail returns at once.
    static_cast<CFileTransferDataItem&>(row).made_file_ = nullptr;
    static_cast<CFileTransferDataItem&>(row).made_folder_ = nullptr;
    static_cast<CFileTransferDataItem&>(row).LoadFileThumbnail(file);
  });
  Send(request);
  return true;
}

String CFileTransferDataItem::ProgressTextFor() {
  // A failed inbound transfer has its own error text and a failed outbound one shows none, so the
  // general upload and download errors are not used in this text.
  if (state_ == file_rows::kFailed) return IsInbound() ? LoadResourceString(String(u"file_transfer_error")) : String();
  // Every peer row reads like a file row.
  return ProgressTextSizeFor(false);
}

// No retry picture for a failed peer transfer. RightStatusFieldVisibilityFor names the same two
// states, and the two have to change together or the field shows up empty.
CFileSharingMessageDataItem::Image CFileTransferDataItem::RightStatusImageFor() {
  if (state_ == file_rows::kInProgress) return platform::make<platform::xaml::media::imaging::BitmapImage>(String(kCancelImage));
  if (state_ == file_rows::kCompleted) return platform::make<platform::xaml::media::imaging::BitmapImage>(String(kDoneImage));
  return nullptr;
}

platform::xaml::Visibility CFileTransferDataItem::RightStatusFieldVisibilityFor() const {
  return state_ == file_rows::kInProgress || state_ == file_rows::kCompleted ? platform::xaml::Visibility::Visible
                                                                            : platform::xaml::Visibility::Collapsed;
}

}  // namespace GUI
