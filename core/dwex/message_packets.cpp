/*
 * Builds the outgoing message, SMS, receipt and deletion bodies, and parses and routes incoming
 * messages. An incoming body goes through ReadIncoming, which fills the members and may clear or
 * test flag bits; Dispatch later picks the handler from those same flags and posts the receipt. An
 * offline letter takes a detour: it is parsed, rewritten as an ordinary incoming body and read by
 * the same ReadIncoming, so ConvertLetter has to write the fields in the order that ReadIncoming
 * reads them. For sent messages, the callbacks for answer, failure and timeout all end in Report.
 */
#include "core/dwex/message_packets.h"

#include <string>

#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dwex/dwex_handler.h"
#include "core/dwex/multichat_packets.h"
#include "core/dwex/pop3_letter.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/crypto/base64.h"
#include "core/runtime/text/text_functions.h"
#include "platform/clock/clock.h"
#include "platform/text/case_map.h"
#include "platform/text/code_page.h"

namespace {

using platform::text::CP_1251;
namespace Flag = DwexMessageFlag;


// Every LF becomes CR LF, then every CR CR LF becomes CR LF.
void NormaliseLineBreaks(XOBRA_CString& text) {
  // The first step turns an existing CR LF into CR CR LF, which the second repairs: "a\r\nb\nc"
  // becomes "a\r\r\nb\r\nc", then "a\r\nb\r\nc".
  text.Replace(u"\n", u"\r\n");
  text.Replace(u"\r\r\n", u"\r\n");
}

// The text without CR and LF, as the 8-bit characters of base64 text (a
// unit outside ASCII cannot be base64 and becomes a character the decoder
// takes as no bits).
std::string Base64Characters(const XOBRA_CString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.GetLength()));
  for (char16_t c : text.View()) {
    if (c == u'\r' || c == u'\n') continue;
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

XOBRA_CString WithoutLineBreaks(const XOBRA_CString& text) {
  XOBRA_CString out = text;
  out.Replace(u"\r", u"");
  out.Replace(u"\n", u"");
  return out;
}

std::int64_t FileTimeOf(const XOBRA_SYSTEMTIME& time) {
  XOBRA_FILETIME ft = 0;
  // A date that cannot be converted gives 0, which an offline message then carries as its time
  // instead of the time of arrival.
  if (!XOBRA_SystemTimeToFileTime(time, &ft)) return 0;
  return static_cast<std::int64_t>(ft);
}

}  // namespace

// --- phone numbers ---

XOBRA_CString ExtractPhoneDigits(const XOBRA_CString& text) {
  if (text.IsEmpty()) return text;
  std::u16string digits;
  static constexpr std::u16string_view kSkipped = u"-+: .#*^'()";
  for (char16_t c : text.View()) {
    if (c >= u'0' && c <= u'9') {
      digits.push_back(c);
    } else if (kSkipped.find(c) == std::u16string_view::npos && !platform::text::IsLetter(c)) {
      // The first other character ends the number, and digits after it are ignored: "+1 (23)
      // 4x5,6" gives "12345", because "x" is skipped as a letter but the comma stops the scan.
      break;
    }
  }
  return XOBRA_CString(std::u16string_view(digits));
}

XOBRA_CString NormalizePhoneNumber(const XOBRA_CString& text) {
  const XOBRA_CString digits = ExtractPhoneDigits(text);
  if (!digits.IsEmpty()) return XOBRA_CString(u"+") + digits;
  // Only a lone "+" is kept as it stands; "+ " or "abc" has no digits either and gives empty text.
  if (text == u"+") return text;
  return XOBRA_CString();
}

// --- DwexMessageMessageRtf ---

DwexMessageMessageRtf::DwexMessageMessageRtf(std::shared_ptr<XOBRA_CBaseOperationData> operationData,
                                             IIMRootDispatcher* rootDispatcher)
    : DwexMessage(DwexCode::kMessage), root_dispatcher_(rootDispatcher) {
  SetOperationData(std::move(operationData));
}

void DwexMessageMessageRtf::WriteBody(XOBRA_COutputStream& out) {
  const bool withRtf = !rich_.rtf.IsEmpty();
  std::string packed;
  // A block that cannot be compressed leaves the whole body empty.
  if (withRtf && !DwexPackRichText(rich_, packed)) return;
  // Flags set by the caller go out unchanged, so 0x80 is filled in only when they are 0 and there
  // is RTF.
  const std::uint32_t flags = flags_ != 0 ? flags_ : (withRtf ? Flag::kRichText : 0);
  DwexWriteU32(out, flags);
  DwexWriteLpsA(out, to_, CP_ACP);
  if (flags & Flag::kText1251) {
    DwexWriteLpsA(out, text_, CP_1251);
  } else {
    DwexWriteLpsW(out, text_);
  }
  DwexWriteLpsBytes(out, packed);
}

void DwexMessageMessageRtf::Report(XOBRA_CIM* session, std::int32_t result) {
  const auto& data = GetOperationData();
  if (!data) return;
  // The result is stored before the container is filled from the data, and it is stored even when
  // there is no root dispatcher to tell.
  data->SetResult(result);
  if (root_dispatcher_ == nullptr) return;
  auto container = platform::make<GUI::CValueContainer>();
  data->WriteToContainer(container);
  root_dispatcher_->OnRequestResult(session, container);
}

// The answer's content is not looked at: which callback runs decides the result, and a refusal and
// a timeout both report -1.
void DwexMessageMessageRtf::OnAnswer(XOBRA_CIM* session, DwexMessage& /*answer*/) { Report(session, 0); }

void DwexMessageMessageRtf::OnAnswerFailed(XOBRA_CIM* session, DwexMessage& /*answer*/) { Report(session, -1); }

void DwexMessageMessageRtf::OnTimeout(XOBRA_CIM* session) { Report(session, -1); }

// --- DwexMessageMessageStatus ---

DwexMessageMessageStatus::DwexMessageMessageStatus() : DwexMessage(DwexCode::kMessageStatus) {}

DwexMessageMessageStatus::DwexMessageMessageStatus(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageMessageStatus::ReadBody(DwexInputStream& in) { return in.ReadU32(status_); }

void DwexMessageMessageStatus::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexRequestStatusHandler>(session)) h->OnRequestStatus(*this, status_);
}

// --- DwexMessageSMS / DwexMessageSMSAck ---

DwexMessageSMS::DwexMessageSMS() : DwexMessage(DwexCode::kSMS) {}

void DwexMessageSMS::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, flags_);
  DwexWriteLpsA(out, phone_, CP_ACP);
  // Works on a copy, so GetText still returns the text as it was set.
  XOBRA_CString text = text_;
  text.Replace(u"\r\n", u"\n");
  DwexWriteLpsW(out, text);
}

DwexMessageSMSAck::DwexMessageSMSAck() : DwexMessage(DwexCode::kSMSAck) {}

DwexMessageSMSAck::DwexMessageSMSAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageSMSAck::ReadBody(DwexInputStream& in) { return in.ReadU32(status_); }

// --- DwexMessageRecv / DwexMessageDeleteOfflineMessage ---

DwexMessageRecv::DwexMessageRecv(const XOBRA_CString& sender, std::uint32_t messageId)
    : DwexMessage(DwexCode::kRecv), sender_(sender), message_id_(messageId) {}

void DwexMessageRecv::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteLpsA(out, sender_, CP_ACP);
  DwexWriteU32(out, message_id_);
}

DwexMessageDeleteOfflineMessage::DwexMessageDeleteOfflineMessage()
    : DwexMessage(DwexCode::kDeleteOfflineMessage) {}

void DwexMessageDeleteOfflineMessage::SetIdentifier(const std::vector<std::uint8_t>& identifier) {
  identifier_.assign(identifier.begin(), identifier.begin() + static_cast<std::ptrdiff_t>(
                                                                  identifier.size() < 8 ? identifier.size() : 8));
}

void DwexMessageDeleteOfflineMessage::WriteBody(XOBRA_COutputStream& out) {
  // With no identifier set the body stays empty.
  if (!identifier_.empty()) out.Write(identifier_.data(), static_cast<int>(identifier_.size()));
}

// --- DwexMessageMessageAck ---

DwexMessageMessageAck::DwexMessageMessageAck(HeaderPtr header)
    : DwexMessage(std::move(header)), time_(platform::Clock::NowTicks()) {}

// The parser is a separate method so that the offline packet, which overrides ReadBody, can run it
// on a body it has built itself.
bool DwexMessageMessageAck::ReadBody(DwexInputStream& in) { return ReadIncoming(in); }

bool DwexMessageMessageAck::ReadAuthorizationBlock(DwexInputStream& in) {
  const std::uint8_t* text = nullptr;
  std::uint32_t length = 0;
  if (!in.ReadLpsSpan(text, length)) return false;
  const std::vector<unsigned char> block = XOBRA_Base64DecodeToBytes(reinterpret_cast<const char*>(text), length);
  DwexInputStream items(block.data(), block.size());
  std::uint32_t rawCount = 0;
  if (!items.ReadU32(rawCount)) return false;
  // Read as signed, a count of 0xFFFFFFFF becomes -1 and fails the lower bound below.
  const auto count = static_cast<std::int32_t>(rawCount);
  // The count is only checked, not looped over: a block declaring 5 items is accepted, and the
  // items after nickname and text are left unread.
  if (count < 2 || count > 100) return false;
  XOBRA_CString nickname;
  XOBRA_CString requestText;
  if (flags_ & Flag::kText1251) {
    if (!items.ReadLpsA(nickname, CP_1251) || !items.ReadLpsA(requestText, CP_1251)) return false;
  } else {
    if (!items.ReadLpsW(nickname) || !items.ReadLpsW(requestText)) return false;
  }
  // Members change only once both strings have been read. ReadIncoming must have read the sender
  // by now, as it stands in for an empty nickname.
  nickname_ = nickname.IsEmpty() ? from_ : nickname;
  text_ = requestText;
  return true;
}

bool DwexMessageMessageAck::ReadContactPairs() {
  if (text_.IsEmpty()) return false;
  std::vector<XOBRA_CString> fields;
  XOBRA_SplitString(text_, XOBRA_CString(u";"), fields);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!XOBRA_IsValidPhoneNumber(fields[i]) && !XOBRA_IsValidEmail(fields[i])) continue;
    // The field after an address is taken as its name without being tested. With valid addresses A
    // and B, "A;Ann;junk;B" gives (A, Ann) and (B, empty), while "A;B" gives the single pair (A,
    // B).
    const XOBRA_CString name = i + 1 < fields.size() ? fields[i + 1] : XOBRA_CString();
    pairs_.emplace_back(fields[i], name);
    ++i;
  }
  // Finding no valid address is still a success with no pairs; only an empty text is refused.
  return true;
}

bool DwexMessageMessageAck::ReadIncoming(DwexInputStream& in) {
  // Clears what an earlier read left, since the steps below fill just the fields their flags call
  // for. The time is left alone: it comes from the constructor or from the offline letter.
  message_id_ = 0;
  flags_ = 0;
  from_ = nickname_ = text_ = XOBRA_CString();
  rich_ = DwexRichText();
  pairs_.clear();
  multichat_type_ = 0;
  multichat_title_ = multichat_author_ = multichat_extra_ = XOBRA_CString();
  multichat_members_.clear();

  if (!in.ReadU32(message_id_) || !in.ReadU32(flags_)) return false;
  if (!in.ReadLpsA(from_, CP_1251)) return false;
  nickname_ = from_;
  if (flags_ & Flag::kAuthorization) {
    if (!ReadAuthorizationBlock(in)) return false;
  } else {
    const bool read = (flags_ & Flag::kText1251) ? in.ReadLpsA(text_, CP_1251) : in.ReadLpsW(text_);
    if (!read) return false;
    // Authorization text does not pass through here, so its line breaks stay as received.
    if (flags_ & (Flag::kOffline | Flag::kSms)) NormaliseLineBreaks(text_);
  }

  // From here the first matching flag decides. With 0x80 set the later tests are skipped, so a
  // contact list is not split into pairs, and a damaged rich-text part still leaves the message
  // accepted.
  bool accepted = true;
  if (flags_ & Flag::kRichText) {
    // A damaged part loses only itself.
    if (!DwexReadRichText(in, flags_, rich_)) flags_ &= ~Flag::kRichText;
  } else if (flags_ & Flag::kNeedsRichText) {
    // Tested before 0x2000, so the show flag does not rescue a message that lacks its rich-text
    // part.
    accepted = false;
  } else if (flags_ & Flag::kContactPairs) {
    accepted = ReadContactPairs();
  } else if (flags_ & (Flag::kOffline | Flag::kAuthorization | Flag::kHidden40 | Flag::kNotice | Flag::kSms |
                       Flag::kShow | Flag::kHidden4000)) {
    // Any of these flags outweighs 0x8000 below: 0x8001 is accepted, while 0x8000 alone is
    // refused.
    accepted = true;
  } else if (flags_ & Flag::kNeedsAlternative) {
    accepted = false;
  }

  if (flags_ & Flag::kMultichat) {
    if (!ReadMultichatPart(in)) return false;
    // A readable group-chat part overrides an earlier refusal, so 0x400020 is accepted without
    // rich text.
    accepted = true;
  }
  return accepted;
}

void DwexMessageMessageAck::SendReceipt(IDwexMessageHandler& handler) {
  if (flags_ & Flag::kNoReceipt) return;
  const XOBRA_CString sender = (flags_ & Flag::kSms) ? handler.GetSmsGatewayAddress() : from_;
  // For an offline letter the id is the 0 that ConvertLetter wrote.
  handler.PostToConnection(std::make_shared<DwexMessageRecv>(sender, message_id_));
}

void DwexMessageMessageAck::Dispatch(XOBRA_CIM* session) {
  // The order of the tests matters when flags combine: 0x400008 goes to the group-chat handler,
  // not the authorization one. The receipt comes after the handler call and is also posted for
  // notices and hidden messages.
  auto* handler = DwexHandler<IDwexMessageHandler>(session);
  if (handler == nullptr) return;
  if (flags_ & Flag::kNotice) {
    // A typing or other notice: nothing to show.
  } else if (flags_ & Flag::kMultichat) {
    handler->OnMultichatMessage(*this);
  } else if (flags_ & Flag::kAuthorization) {
    handler->OnAuthorizationRequest(*this);
  } else if (flags_ & Flag::kHiddenUnlessShown) {
    if (flags_ & Flag::kShow) handler->OnIncomingMessage(*this);
  } else {
    handler->OnIncomingMessage(*this);
  }
  SendReceipt(*handler);
}

// --- DwexMessageOfflineMessageAck ---

DwexMessageOfflineMessageAck::DwexMessageOfflineMessageAck(HeaderPtr header)
    : DwexMessageMessageAck(std::move(header)) {}

bool DwexMessageOfflineMessageAck::ConvertLetter(const XOBRA_CPop3Letter& letter, XOBRA_COutputStream& body) {
  const auto& parts = letter.GetParts();
  if (parts.empty()) return false;
  const std::uint32_t flags = letter.m_flags | Flag::kOffline;
  DwexWriteU32(body, 0);
  DwexWriteU32(body, flags);
  DwexWriteLpsA(body, letter.m_from, CP_ACP);
  if (flags & Flag::kAuthorization) {
    // The authorization block is base64: the letter's line breaks are not
    // part of it.
    DwexWriteLpsA(body, WithoutLineBreaks(parts[0]->m_text), CP_1251);
  } else if (flags & Flag::kText1251) {
    // Text in 1251 stands in the letter as plain characters, whereas the branch below expects
    // base64 of UTF-16LE and decodes it here. The authorization block above stays encoded, because
    // ReadAuthorizationBlock decodes it.
    DwexWriteLpsA(body, parts[0]->m_text, CP_1251);
  } else {
    const std::string base64 = Base64Characters(parts[0]->m_text);
    const std::vector<unsigned char> bytes = XOBRA_Base64DecodeToBytes(base64.data(), base64.size());
    const XOBRA_CString text = DwexTextFromUtf16LE(bytes.data(), bytes.size());
    if (text.IsEmpty()) return false;
    DwexWriteLpsW(body, text);
  }
  if (flags & Flag::kRichText) {
    if (parts.size() >= 2 && !parts[1]->m_text.IsEmpty()) {
      DwexWriteLpsBytes(body, Base64Characters(parts[1]->m_text));
    } else {
      // An empty string holds the place of a missing rich-text part; without it ReadIncoming would
      // take the group-chat bytes that follow for rich text.
      DwexWriteLpsBytes(body, std::string_view());
    }
  }
  if (flags & Flag::kMultichat) {
    if (!DwexWriteOfflineMultichatPart(body, letter)) return false;
  }
  if (letter.m_archiveId != 0) DwexWriteU64(body, letter.m_archiveId);
  return true;
}

bool DwexMessageOfflineMessageAck::ReadBody(DwexInputStream& in) {
  if (in.Remaining() < 10) return false;
  // Copied before Skip moves the current position; Dispatch needs these bytes to ask for the
  // deletion.
  identifier_.assign(in.Current(), in.Current() + 8);
  in.Skip(8);
  XOBRA_CString letterText;
  if (!in.ReadLpsA(letterText, CP_1251) || letterText.IsEmpty()) return false;
  // The CRs dropped here come back for ordinary text: ConvertLetter adds flag 0x1, which makes
  // ReadIncoming turn each LF into CR LF.
  letterText.Replace(u"\r\n", u"\n");
  XOBRA_CPop3Letter letter;
  if (!letter.Parse(letterText)) return false;
  XOBRA_CBufferOutputStream body;
  if (!ConvertLetter(letter, body)) return false;
  archive_id_ = letter.m_archiveId;
  // Replaces the arrival time set by the constructor. ReadIncoming touches neither this nor the
  // archive id, so both survive the read below.
  time_ = FileTimeOf(letter.m_utcDate);
  // This stream is a view into the bytes of body, which must stay alive and unchanged until
  // ReadIncoming returns.
  DwexInputStream built(body.GetData(), static_cast<std::size_t>(body.GetSize()));
  return ReadIncoming(built);
}

void DwexMessageOfflineMessageAck::Dispatch(XOBRA_CIM* session) {
  // The message reaches its handler before the server is asked to drop the stored copy. The
  // deletion is posted for hidden messages and notices too, and flag 0x4 stops only the receipt,
  // not the deletion.
  DwexMessageMessageAck::Dispatch(session);
  auto* handler = DwexHandler<IDwexMessageHandler>(session);
  if (handler == nullptr) return;
  auto deletion = std::make_shared<DwexMessageDeleteOfflineMessage>();
  deletion->SetIdentifier(identifier_);
  handler->PostToConnection(deletion);
}
