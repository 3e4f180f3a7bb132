#include "GUI/chat/history_item_kinds.h"

#include <string>

#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/model/group.h"
#include "GUI/search/search_contact_data_item.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

String ReplaceAll(const String& text, std::u16string_view placeholder, const String& value) {
  std::u16string out(text.View());
  std::size_t at = 0;
  while ((at = out.find(placeholder, at)) != std::u16string::npos) {
    out.replace(at, placeholder.size(), value.View());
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

String CSmsMessageDataItem::GetStyleName() {
  auto header = Header();
  return header && header->Direction() == CHistoryMessageHeader::kDirectionIncoming ? u"InboundMessageSms"
                                                                                     : u"OutboundMessageSms";
}

void CSmsMessageDataItem::ReadFromContainer(const Ref<CValueContainer>& record) {
  CHistoryMessageRtfDataItem::ReadFromContainer(record);
  if (!record) return;
  if (auto phone = platform::try_unbox<String>(record->GetValue(u"phone"))) PhoneNumber(*phone);
}

// --- MultichatSystemMessageDataItem ---

void MultichatSystemMessageDataItem::ReadFromContainer(const Ref<CValueContainer>& record) {
  CHistoryMessageRtfDataItem::ReadFromContainer(record);
  if (!record) throw platform::NullReferenceException();
  Type(platform::unbox<std::int32_t>(record->GetValue(u"multichat_message_type")));
  Author(platform::try_unbox<String>(record->GetValue(u"multichat_author")).value_or(String()));
  auto members = std::make_shared<Members>();
  if (auto list = platform::as<CObjectsCustomList>(record->GetValue(u"multichat_contacts"))) {
    const std::uint32_t count = list->GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      auto entry = i == 0 ? list->First() : list->Next();
      members->push_back(platform::try_unbox<String>(entry).value_or(String()));
    }
  }
  Contacts(std::move(members));
  BuildText();
}

void MultichatSystemMessageDataItem::BuildText() {
  const String author = author_.IsEmpty() ? String() : MemberName(author_);
  const std::size_t count = contacts_ ? contacts_->size() : 0;
  String members;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) members = members + u", ";
    members = members + MemberName((*contacts_)[i]);
  }
  const char16_t* key = nullptr;
  switch (type_) {
    case 3:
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
  call_id_ = String(u"Call : ") + call_id;
  call_state_ = String(u"State : ") + call_state;
}

// --- CAuthMessageDataItem ---

CAuthMessageDataItem::CAuthMessageDataItem(const Ref<CHistoryMessageHeader>& header)
    : CHistoryMessageRtfDataItem(header) {
  auto contact = header ? header->Contact() : nullptr;
  RichText()->SimpleText(LoadResourceString(String(u"add_contact_default_text")));
  RichText()->Lexemes(Compile(contact, LoadResourceString(String(u"add_contact_default_text"))));
  Contact(contact);
}

const Ref<CAuthMessageTextBlockData>& CAuthMessageDataItem::EnsureAuthInfo() {
  if (!auth_info_) auth_info_ = platform::make<CAuthMessageTextBlockData>();
  return auth_info_;
}

void CAuthMessageDataItem::NeedBackAuthorization(bool need) {
  EnsureAuthInfo()->NeedBackAuthorization(need);
  OnPropertyChanged(u"AuthInfo");
}

void CAuthMessageDataItem::Contact(const Ref<CContact>& contact) {
  contact_ = platform::WeakRef<CContact>(contact);
  if (!contact) return;
  const auto& info = EnsureAuthInfo();
  info->Contact(contact);
  info->ContactNick(contact->Nick());
  auto groups = platform::make<CAuthMessageTextBlockData::GroupList>();
  info->Groups(groups);
  info->Text(RichText() ? RichText()->SimpleText() : String());
  if (Ref<CBaseIM> account = contact->IM()) {
    for (const Ref<CGroup>& group : account->GetNativeGroups()) {
      auto source = platform::make<CGroupDataSource>();
      source->Group(group);
      groups->Append(source);
    }
  }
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
  if (name != String(u"Nick") && name != String(u"IsTemporary")) return;
  EnsureAuthInfo()->ContactNick(contact->Nick());
  OnPropertyChanged(u"AuthInfo");
}

// --- file rows ---

String CFileSharingMessageDataItem::GetStyleName() {
  auto header = Header();
  return header && header->Direction() == CHistoryMessageHeader::kDirectionIncoming
             ? u"InboundMessageFileSharing"
             : u"OutboundMessageFileSharing";
}

}  // namespace GUI
