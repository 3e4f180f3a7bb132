/*
 * Carries group-chat data between offline letters, packet bodies and system messages.
 * DwexWriteOfflineMultichatPart gives a stored letter the layout of a received group-chat part,
 * and ReadMultichatPart fills the packet fields from such a part, branching on the same type
 * numbers. DwexMakeMultichatSystemMessage then copies those fields, so it needs a packet that has
 * already been read. The request classes write bodies with a fixed field order. Nested parts are
 * built in a buffer first, since their byte count has to be known when they are written as one
 * LPS.
 */
#include "core/dwex/multichat_packets.h"

#include <string>

#include "core/dwex/lps_block.h"
#include "core/dwex/message_packets.h"
#include "core/dwex/pop3_letter.h"
#include "core/model/messages/im_multichat_system_message.h"
#include "core/runtime/crypto/base64.h"
#include "core/runtime/xml/xml_tag.h"

namespace {

namespace Type = DwexMultichatType;

// Compared unit by unit, case included, so a subject starting with "=?utf-16le?b?" does not match
// and the title becomes the sender's address.
constexpr std::u16string_view kUtf16SubjectPrefix = u"=?UTF-16LE?B?";


// The title of an offline group-chat letter: the UTF-16LE base64 word of the
// subject, else the sender's address.
XOBRA_CString OfflineTitle(const XOBRA_CPop3Letter& letter) {
  const std::u16string_view subject = letter.m_subject.View();
  // The two extra units are the closing "?=". Without this check the unsigned subtraction below
  // could wrap: the prefix has 13 units, so a subject needs at least 15, and one of 23 leaves a
  // word of 8.
  if (subject.substr(0, kUtf16SubjectPrefix.size()) == kUtf16SubjectPrefix &&
      subject.size() >= kUtf16SubjectPrefix.size() + 2) {
    const std::u16string_view word =
        subject.substr(kUtf16SubjectPrefix.size(), subject.size() - kUtf16SubjectPrefix.size() - 2);
    std::string base64;
    base64.reserve(word.size());
    // A plain cast could turn a non-ASCII unit into a valid base64 letter, as U+0141 would become
    // 'A' (0x41). The '?' lies outside the base64 alphabet.
    for (char16_t c : word) base64.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    const std::vector<unsigned char> bytes = XOBRA_Base64DecodeToBytes(base64.data(), base64.size());
    XOBRA_CString title = DwexTextFromUtf16LE(bytes.data(), bytes.size());
    if (!title.IsEmpty()) return title;
  }
  return letter.m_from;
}

// The members listed in the letter's member part; none when the part is
// missing or unusable (the letter is still read, so that it is shown and
// acknowledged instead of coming back at every login).
std::vector<XOBRA_CString> OfflineMembers(const XOBRA_CPop3Letter& letter) {
  std::vector<XOBRA_CString> logins;
  // The lookup compares the whole raw Content-Type, so a member part that also carries parameters
  // is not found and the list stays empty.
  const auto* part = letter.FindPart(XOBRA_CString(kDwexMultichatMembersContentType));
  if (part == nullptr || !DwexParseMultichatMembers(part->m_text, logins)) logins.clear();
  return logins;
}

}  // namespace

void DwexWriteMultichatMembers(XOBRA_COutputStream& out, const std::vector<XOBRA_CString>& logins) {
  XOBRA_LpsBlockItems items;
  items.reserve(logins.size());
  // One item per login, in order; duplicates and empty logins are not filtered out.
  for (const auto& login : logins) items.push_back(XOBRA_MakeLpsItemA(login, CP_ACP));
  XOBRA_WriteLpsBlockList(out, 0, items);
}

bool DwexParseMultichatMembers(const XOBRA_CString& xml, std::vector<XOBRA_CString>& logins) {
  logins.clear();
  XMLTag root;
  if (!root.Parse(xml)) return false;
  bool nested = false;
  for (const XMLTag* child : root.GetChildTags()) {
    if (child == nullptr || child->GetChildTags().empty()) continue;
    // Set before the id is looked at, so a document whose entries have child elements but no "id"
    // still succeeds, with an empty list. Two entries, one with an id and one without, give true
    // and one login.
    nested = true;
    const XMLTag* id = child->FindChildTag(u"id");
    // An "id" that holds elements itself is passed over, while one with empty text adds an empty
    // login.
    if (id != nullptr && id->GetChildTags().empty()) logins.push_back(id->GetValue());
  }
  return nested;
}

bool DwexWriteOfflineMultichatPart(XOBRA_COutputStream& out, const XOBRA_CPop3Letter& letter) {
  // Checked before anything is written, so on false the output stream is untouched and the caller
  // need not undo anything.
  if (letter.m_sender.IsEmpty()) return false;
  XOBRA_CBufferOutputStream part;
  const std::uint32_t type = letter.m_multichatType;
  DwexWriteU32(part, type);
  DwexWriteLpsW(part, OfflineTitle(letter));
  // Each case must write its fields in the order ReadMultichatPart reads them for the same type.
  switch (type) {
    case Type::kText:
    case Type::kMemberJoined:
    case Type::kMemberDetached:
    case Type::kInvited:
    case Type::kTurnedOut:
      // For types 4 and 5 the reader stores this string as the member, not as the author.
      DwexWriteLpsA(part, letter.m_sender, CP_ACP);
      break;
    case Type::kMembersAdded:
    case Type::kMembersRemoved:
      DwexWriteLpsA(part, letter.m_sender, CP_ACP);
      // With no usable member part this still writes a list, one with no items, after the author.
      DwexWriteMultichatMembers(part, OfflineMembers(letter));
      break;
    case Type::kMemberList:
      // The optional string that the reader accepts after a type 2 list is not written here.
      DwexWriteMultichatMembers(part, OfflineMembers(letter));
      break;
    default:
      // The list request, a destroyed chat and types this client does not
      // know carry nothing further.
      break;
  }
  DwexWriteLpsBytes(out, part.GetData(), static_cast<std::size_t>(part.GetSize()));
  return true;
}

std::shared_ptr<XOBRA_CIMMultichatSystemMessage> DwexMakeMultichatSystemMessage(const DwexMessageMessageAck& packet) {
  if (!(packet.GetFlags() & DwexMessageFlag::kMultichat)) return nullptr;
  switch (packet.GetMultichatType()) {
    case Type::kMembersAdded:
    case Type::kMemberDetached:
    case Type::kDestroyed:
    case Type::kInvited:
    case Type::kMembersRemoved:
    case Type::kTurnedOut:
      break;
    // Texts, list requests, member lists and type 4 joins end here and give no system message.
    default:
      return nullptr;
  }
  auto message = std::make_shared<XOBRA_CIMMultichatSystemMessage>(XOBRA_IMMessageIncoming);
  message->SetType(packet.GetMultichatType());
  message->SetChatLogin(packet.GetFrom());
  message->SetTime(packet.GetTime());
  // Author and members are copied as the packet holds them. ReadMultichatPart fills only the
  // members for type 5, only the author for types 7 and 9, and neither for type 6.
  message->SetActionAuthor(packet.GetMultichatAuthor());
  message->SetMembers(packet.GetMultichatMembers());
  return message;
}

// --- the group-chat part of an incoming message ---

namespace {

// A member list, as far as it can be read; false when an item is not an
// LPS-8.
bool ReadMembers(DwexInputStream& in, std::vector<XOBRA_CString>& members) {
  XOBRA_LpsBlockItems items;
  // A list that cannot be read is left out.
  if (!XOBRA_ReadLpsBlockList(in, XOBRA_LPSBLOCK_TOLERANT, items)) return true;
  for (const auto& item : items) {
    // Each login is read through a stream over its own item's unread bytes, so its length is
    // measured against that item and not the whole block.
    DwexInputStream itemIn(item->GetData() + item->GetReadPosition(),
                           static_cast<std::size_t>(item->GetUnreadSize()));
    XOBRA_CString login;
    // Logins read before the bad item stay in the list, so a caller must go by the result and not
    // by the list being empty.
    if (!itemIn.ReadLpsA(login, CP_ACP)) return false;
    members.push_back(login);
  }
  return true;
}

}  // namespace

// Takes the whole part off the stream first and then reads it through a stream of its own. Bytes
// left over at the end of the part are ignored and do not disturb what follows in the packet. On
// false, fields read so far keep their new values.
bool DwexMessageMessageAck::ReadMultichatPart(DwexInputStream& in) {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (!in.ReadLpsSpan(bytes, length)) return false;
  DwexInputStream part(bytes, length);
  if (!part.ReadU32(multichat_type_)) return false;
  if (!part.ReadLpsW(multichat_title_)) return false;
  // The chat title also serves as the nickname, replacing whatever was there, even when the title
  // is empty.
  nickname_ = multichat_title_;
  switch (multichat_type_) {
    case Type::kText:
      if (!part.ReadLpsA(multichat_author_, CP_ACP)) return false;
      // The rich content must already have been read when this runs; with the flag set and the
      // alternative still empty, the message is refused.
      if ((flags_ & DwexMessageFlag::kNeedsAlternative) && rich_.alternative.IsEmpty()) return false;
      return true;
    case Type::kMemberList: {
      if (!ReadMembers(part, multichat_members_)) return false;
      XOBRA_CString extra;
      // Read into a local first, so a missing string is no error and leaves the member as it was.
      if (part.ReadLpsA(extra, CP_ACP)) multichat_extra_ = extra;
      return true;
    }
    case Type::kMembersAdded:
    case Type::kMembersRemoved:
      if (!part.ReadLpsA(multichat_author_, CP_ACP)) return false;
      return ReadMembers(part, multichat_members_);
    case Type::kMemberJoined:
    case Type::kMemberDetached: {
      XOBRA_CString member;
      if (!part.ReadLpsA(member, CP_ACP)) return false;
      // Members are appended here and in ReadMembers, and nothing in this method clears the list,
      // so a second call on one packet would add to the first.
      multichat_members_.push_back(member);
      return true;
    }
    case Type::kInvited:
    case Type::kTurnedOut:
      return part.ReadLpsA(multichat_author_, CP_ACP);
    default:
      // 1 (list request), 6 (destroyed) and unknown types carry nothing.
      return true;
  }
}

// --- requests ---

DwexMessageRequestMultichatContacts::DwexMessageRequestMultichatContacts()
    : DwexMessage(DwexCode::kMessage) {}

void DwexMessageRequestMultichatContacts::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, DwexMessageFlag::kRichText);
  DwexWriteLpsA(out, chat_login_, CP_ACP);
  DwexWriteLpsBytes(out, std::string_view());
  DwexWriteLpsBytes(out, std::string_view());
  // The inner part is the u32 type alone, so the closing LPS holds 4 bytes.
  XOBRA_CBufferOutputStream part;
  DwexWriteU32(part, Type::kListRequest);
  DwexWriteLpsBytes(out, part.GetData(), static_cast<std::size_t>(part.GetSize()));
}

DwexMessageRequestMultichatAddContacts::DwexMessageRequestMultichatAddContacts()
    : DwexMessageRequestMultichatAddContacts(Type::kMembersAdded) {}

// Lets the derived remove request choose its type while sharing WriteBody; the type number is all
// that differs between the two bodies.
DwexMessageRequestMultichatAddContacts::DwexMessageRequestMultichatAddContacts(std::uint32_t type)
    : DwexMessage(DwexCode::kMessage), type_(type) {}

void DwexMessageRequestMultichatAddContacts::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, DwexMessageFlag::kRichText);
  DwexWriteLpsA(out, chat_login_, CP_ACP);
  DwexWriteLpsBytes(out, std::string_view());
  DwexWriteLpsBytes(out, std::string_view());
  XOBRA_CBufferOutputStream part;
  DwexWriteU32(part, type_);
  // An empty login list is still written as a block, so the part never ends right after the type.
  DwexWriteMultichatMembers(part, logins_);
  DwexWriteLpsBytes(out, part.GetData(), static_cast<std::size_t>(part.GetSize()));
}

DwexMessageRequestMultichatRemoveContacts::DwexMessageRequestMultichatRemoveContacts()
    : DwexMessageRequestMultichatAddContacts(Type::kMembersRemoved) {}

DwexMessageRequestMultichatCreate::DwexMessageRequestMultichatCreate() : DwexMessage(DwexCode::kAddContact) {}

void DwexMessageRequestMultichatCreate::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, DwexMessageFlag::kRichText);
  DwexWriteU32(out, 0);
  DwexWriteLpsBytes(out, std::string_view());
  DwexWriteLpsW(out, chat_name_);
  DwexWriteLpsBytes(out, std::string_view());
  DwexWriteU32(out, 0);
  DwexWriteU32(out, 0);
  XOBRA_CBufferOutputStream members;
  DwexWriteMultichatMembers(members, logins_);
  // The creator is a separate string behind the block, not an item of it, but lies inside the same
  // LPS, whose length covers both. Unless appending is switched on, the creator's login is not
  // sent at all.
  if (append_creator_) DwexWriteLpsA(members, creator_login_, CP_ACP);
  DwexWriteLpsBytes(out, members.GetData(), static_cast<std::size_t>(members.GetSize()));
}

DwexMessageRequestMultichatAdd::DwexMessageRequestMultichatAdd() : DwexMessage(DwexCode::kAddContact) {}

// Shares its opening fields with the create request but fills in the login, and ends after the two
// zeros without a member LPS, not even an empty one.
void DwexMessageRequestMultichatAdd::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, DwexMessageFlag::kRichText);
  DwexWriteU32(out, 0);
  DwexWriteLpsA(out, chat_login_, CP_ACP);
  DwexWriteLpsW(out, chat_name_);
  DwexWriteLpsBytes(out, std::string_view());
  DwexWriteU32(out, 0);
  DwexWriteU32(out, 0);
}
