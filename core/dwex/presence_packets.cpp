/*
 * Turns presence and user-information requests into packet bodies, and reads the matching server
 * packets back into fields and records. Outgoing messages copy or hold their input at construction
 * and serialize it in WriteBody; incoming ones fill their members in ReadBody and then hand
 * themselves to the session's presence handler through Dispatch. The two requests also keep
 * operation data, which OnAnswer requires before it passes a profile table on, and which the
 * failure and time-out paths use to tell the result sink. That table is parsed into records once,
 * and user information is built from those records on demand. Nickname cleaning and phone
 * splitting are shared helpers for this conversion.
 */
#include "core/dwex/presence_packets.h"

#include <array>
#include <string_view>

#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/requests/im_user_status.h"
#include "core/dispatcher/requests/microblog.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/model/user_info.h"
#include "core/runtime/helpers/date_time.h"
#include "core/dwex/dwex_handler.h"
#include "core/dwex/message_packets.h"
#include "core/dwex/status_wire.h"
#include "platform/core/box.h"
#include "platform/core/byte_order.h"
#include "platform/text/case_map.h"
#include "platform/text/code_page.h"

namespace {

// Judges one UTF-16 unit at a time, so a character outside the basic plane is tested as two
// separate surrogates. The explicit code points are accepted before the letter test and so do not
// depend on how IsLetter classifies them; U+2116, the numero sign, is not a letter at all.
bool IsNicknameCharacter(char16_t c) {
  if ((c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451 || c == 0x2116) return true;
  if (platform::text::IsLetter(c) || platform::text::IsDecimalDigit(c)) return true;
  return std::u16string_view(u".*@!_- ()+?#").find(c) != std::u16string_view::npos;
}

DwexSearchCriteria CopyCriteria(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request) {
  DwexSearchCriteria c;
  // The defaults (gender -1, ages 0, empty texts) are the values DwexWriteSearchFields treats as
  // not given, so a null request yields a body with field 9 alone.
  if (!request) return c;
  c.userId = request->GetUserId();
  c.nick = request->GetNick();
  c.firstName = request->GetFirstName();
  c.lastName = request->GetLastName();
  c.gender = request->GetGender();
  c.ageMin = request->GetMinAge();
  c.ageMax = request->GetMaxAge();
  return c;
}

// Splits the id at "@" and leaves out an empty half: "user@host" gives field 0 "user" and field 1
// "host", "user" gives field 0 alone, and "@host" gives field 1 alone. An empty id writes nothing.
void WriteIdFields(XOBRA_COutputStream& out, const XOBRA_CString& id) {
  const int at = id.Find(u'@');
  const XOBRA_CString user = at < 0 ? id : id.Left(at);
  const XOBRA_CString domain = at < 0 ? XOBRA_CString() : id.Mid(at + 1);
  if (!user.IsEmpty()) {
    DwexWriteU32(out, 0);
    DwexWriteLpsA(out, user, platform::text::CP_1251);
  }
  if (!domain.IsEmpty()) {
    DwexWriteU32(out, 1);
    DwexWriteLpsA(out, domain, platform::text::CP_1251);
  }
}

XOBRA_CString Decimal(std::int32_t value) {
  XOBRA_CString text;
  text.Format(u"%d", value);
  return text;
}

// Reports a failed search or profile request to the GUI.
void ReportRequestFailure(DwexMessage& request, XOBRA_CIM* session, IIMRootDispatcher* sink, bool withTotal) {
  const auto& data = request.GetOperationData();
  // Without operation data there is no record to describe to the GUI, so nothing is sent.
  if (!data) return;
  // The result is set before the record is written to the container, so that the record is already
  // marked as failed when it is written out.
  data->SetResult(-1);
  auto container = platform::make<GUI::CValueContainer>();
  data->WriteToContainer(container);
  if (withTotal) container->SetValue(u"search_results_total_count", platform::box<std::int32_t>(0));
  if (sink) sink->OnRequestResult(session, container);
}

// The columns of DwexProfileRecord: name, whether the value is UTF-16LE
// (else 1251), and the member.
struct ProfileColumn {
  // Compared exactly, including case, with the column names the server sends.
  std::u16string_view name;
  bool wide;
  XOBRA_CString DwexProfileRecord::*member;
};

// A row's index here is the common key of found, keptOf and cells in ParseRecords, so the order is
// free, but the index must fit the int8_t of keptOf. The array size must equal the number of rows:
// a spare entry would have an empty name and a null member pointer.
constexpr std::array<ProfileColumn, 12> kProfileColumns = {{
    {u"dwex_status", false, &DwexProfileRecord::dwexStatus},
    {u"status_uri", false, &DwexProfileRecord::statusUri},
    {u"status_desc", true, &DwexProfileRecord::statusDesc},
    {u"Username", false, &DwexProfileRecord::username},
    {u"Domain", false, &DwexProfileRecord::domain},
    {u"Nickname", true, &DwexProfileRecord::nickname},
    {u"FirstName", true, &DwexProfileRecord::firstName},
    {u"LastName", true, &DwexProfileRecord::lastName},
    {u"Sex", false, &DwexProfileRecord::sex},
    {u"Birthday", false, &DwexProfileRecord::birthday},
    {u"Location", true, &DwexProfileRecord::location},
    {u"Phone", false, &DwexProfileRecord::phone},
}};

// More rows than this in one answer are not kept (a page of results holds
// far fewer; the limit keeps a hostile table from costing memory beyond its
// own size many times over).
constexpr std::size_t kMaxProfileRecords = 100000;

}  // namespace

std::vector<XOBRA_CPhoneEntry> DwexParsePhoneList(const XOBRA_CString& text) {
  std::vector<XOBRA_CPhoneEntry> phones;
  const std::u16string_view all = text.View();
  std::size_t start = 0;
  // The bound includes the size itself because a trailing comma leaves start there, where substr
  // gives a valid empty piece. The last piece sets end to the size, so start becomes size + 1 and
  // the loop ends: "1,2" runs with start 0 and 2, then stops at 4.
  while (start <= all.size()) {
    std::size_t end = all.find(u',', start);
    if (end == std::u16string_view::npos) end = all.size();
    const std::u16string_view piece = all.substr(start, end - start);
    if (!piece.empty()) {
      XOBRA_CPhoneEntry entry;
      // Numbered by phones kept so far, not by position in the text: ",a,,b" gives a kind 0 and b
      // kind 1. The sixth and later phones share kind 0 with the first.
      entry.kind = phones.size() <= 4 ? static_cast<std::int32_t>(phones.size()) : 0;
      entry.number = NormalizePhoneNumber(XOBRA_CString(piece));
      phones.push_back(std::move(entry));
    }
    start = end + 1;
  }
  return phones;
}

XOBRA_CString SanitizeNickname(const XOBRA_CString& text) {
  std::u16string kept;
  kept.reserve(static_cast<std::size_t>(text.GetLength()));
  for (char16_t c : text.View()) {
    if (IsNicknameCharacter(c)) kept.push_back(c);
  }
  // Trimming comes after filtering because a dropped character can expose a space: "< bob" is
  // first reduced to " bob" and then to "bob". Text with nothing but spaces left gives an empty
  // string.
  const std::size_t first = kept.find_first_not_of(u' ');
  if (first == std::u16string::npos) return XOBRA_CString();
  const std::size_t last = kept.find_last_not_of(u' ');
  return XOBRA_CString(std::u16string_view(kept).substr(first, last - first + 1));
}

// --- ChangeStatus ---

DwexMessageChangeStatus::DwexMessageChangeStatus(const std::shared_ptr<XOBRA_CIMUserStatus>& status)
    : DwexMessage(DwexCode::kChangeStatus),
      status_(status ? std::make_shared<XOBRA_CIMUserStatus>(*status) : nullptr) {}

void DwexMessageChangeStatus::WriteBody(XOBRA_COutputStream& out) {
  if (!status_) return;
  // One lookup supplies both the number and the name, so the two status fields on the wire come
  // from the same entry.
  const DwexWireStatus wire = DwexStatusNumberToWire(status_->GetCode());
  DwexWriteU32(out, wire.number);
  DwexWriteLpsA(out, XOBRA_CString(wire.name), CP_ACP);
  DwexWriteLpsW(out, status_->GetTitle());
  DwexWriteLpsW(out, std::u16string_view());
  DwexWriteU32(out, kDwexOwnWireFeatures);
}

// --- Microblog ---

DwexMessageMicroblog::DwexMessageMicroblog(std::shared_ptr<XOBRA_CMicroblog> post)
    : DwexMessage(DwexCode::kMicroblog), post_(std::move(post)) {}

// Kind 2 gives 0x14, which is 0x10 plus 0x04; the 0x04 bit makes WriteBody append the reference
// id. Adding that bit to another kind also changes the body's length.
std::uint32_t DwexMessageMicroblog::FlagsForKind(std::int32_t kind) {
  switch (kind) {
    case 1: return 0x01;
    case 2: return 0x14;
    case 3: return 0x02;
    default: return 0;
  }
}

void DwexMessageMicroblog::WriteBody(XOBRA_COutputStream& out) {
  const std::uint32_t flags = post_ ? FlagsForKind(post_->GetFlag()) : 0;
  DwexWriteU32(out, flags);
  DwexWriteLpsW(out, post_ ? post_->GetText() : XOBRA_CString());
  // The bit can only be set when post_ is not null, since a null post forces flags to 0; that
  // makes the dereference valid here.
  if (flags & 0x04) DwexWriteU64(out, static_cast<std::uint64_t>(post_->GetReplyId()));
}

// --- UserSearch and Profile ---

void DwexWriteSearchFields(XOBRA_COutputStream& out, const DwexSearchCriteria& c) {
  WriteIdFields(out, c.userId);
  const std::pair<std::uint32_t, const XOBRA_CString*> names[] = {{2, &c.nick}, {3, &c.firstName}, {4, &c.lastName}};
  // Field numbers precede their values, so leaving out an empty name does not shift the meaning of
  // the others.
  for (const auto& [field, value] : names) {
    if (value->IsEmpty()) continue;
    DwexWriteU32(out, field);
    DwexWriteLpsW(out, *value);
  }
  if (c.gender != -1) {
    DwexWriteU32(out, 5);
    // Any gender other than 1 and -1 goes out as "2", so 0 is sent as "2". ToUserInfo does the
    // reverse: "1" becomes 1 and anything else 0.
    DwexWriteLpsBytes(out, c.gender == 1 ? std::string_view("1") : std::string_view("2"));
  }
  DwexWriteU32(out, 9);
  DwexWriteLpsBytes(out, std::string_view(" "));
  if (c.ageMin != 0) {
    DwexWriteU32(out, 7);
    DwexWriteLpsA(out, Decimal(c.ageMin), platform::text::CP_1251);
  }
  if (c.ageMax != 0) {
    DwexWriteU32(out, 8);
    DwexWriteLpsA(out, Decimal(c.ageMax), platform::text::CP_1251);
  }
}

// The same record serves twice: its criteria are copied for the body, while the record itself
// stays attached as operation data for the answer or failure report.
DwexMessageUserSearch::DwexMessageUserSearch(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request,
                                             IIMRootDispatcher* sink)
    : DwexMessage(DwexCode::kProfile), criteria_(CopyCriteria(request)), sink_(sink) {
  SetOperationData(request);
}

void DwexMessageUserSearch::WriteBody(XOBRA_COutputStream& out) { DwexWriteSearchFields(out, criteria_); }

void DwexMessageUserSearch::OnAnswer(XOBRA_CIM* session, DwexMessage& answer) {
  auto* ack = dynamic_cast<DwexMessageProfileAck*>(&answer);
  // An answer of another class, or a request without operation data, ends here without reaching
  // the handler.
  if (!ack || !GetOperationData()) return;
  if (auto* h = DwexHandler<IDwexPresenceHandler>(session)) h->OnUserSearchAnswer(*this, *ack);
}

void DwexMessageUserSearch::OnAnswerFailed(XOBRA_CIM* session, DwexMessage& /*answer*/) { ReportFailure(session); }

void DwexMessageUserSearch::OnTimeout(XOBRA_CIM* session) { ReportFailure(session); }

// Passes true so that the container also gets a total count of 0; the profile request passes false
// because it has no result list to count.
void DwexMessageUserSearch::ReportFailure(XOBRA_CIM* session) { ReportRequestFailure(*this, session, sink_, true); }

DwexMessageProfile::DwexMessageProfile(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request,
                                       IIMRootDispatcher* sink)
    : DwexMessage(DwexCode::kProfile), login_(request ? request->GetUserId() : XOBRA_CString()), sink_(sink) {
  SetOperationData(request);
}

void DwexMessageProfile::WriteBody(XOBRA_COutputStream& out) { WriteIdFields(out, login_); }

void DwexMessageProfile::OnAnswer(XOBRA_CIM* session, DwexMessage& answer) {
  auto* ack = dynamic_cast<DwexMessageProfileAck*>(&answer);
  if (!ack || !GetOperationData()) return;
  if (auto* h = DwexHandler<IDwexPresenceHandler>(session)) h->OnProfileAnswer(*this, *ack);
}

void DwexMessageProfile::OnAnswerFailed(XOBRA_CIM* session, DwexMessage& /*answer*/) { ReportFailure(session); }

void DwexMessageProfile::OnTimeout(XOBRA_CIM* session) { ReportFailure(session); }

void DwexMessageProfile::ReportFailure(XOBRA_CIM* session) { ReportRequestFailure(*this, session, sink_, false); }

// --- UserStatus ---

DwexMessageUserStatus::DwexMessageUserStatus(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageUserStatus::ReadBody(DwexInputStream& in) {
  // Only the two u32 reads decide whether the packet is kept; the results of the text reads are
  // ignored. The reads must stay in wire order, which differs from the order of the members.
  if (!in.ReadU32(status_)) return false;
  in.ReadLpsA(status_name_, platform::text::CP_1251);
  in.ReadLpsW(title_);
  in.ReadLpsW(description_);
  in.ReadLpsA(login_, platform::text::CP_1251);
  if (!in.ReadU32(features_)) return false;
  in.ReadLpsA(client_, platform::text::CP_1251);
  return true;
}

void DwexMessageUserStatus::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexPresenceHandler>(session)) h->OnUserStatus(*this);
}

// --- UserBlogStatus ---

DwexMessageUserBlogStatus::DwexMessageUserBlogStatus(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageUserBlogStatus::ReadBody(DwexInputStream& in) {
  if (!in.ReadU32(flags_)) return false;
  in.ReadLpsA(login_, platform::text::CP_1251);
  // Read to move past the eight bytes before the time; the id is not kept.
  std::uint64_t postId = 0;
  if (!in.ReadU64(postId)) return false;
  if (!in.ReadU32(time_)) return false;
  in.ReadLpsW(text_);
  return true;
}

void DwexMessageUserBlogStatus::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexPresenceHandler>(session)) h->OnUserBlogStatus(*this);
}

// --- UserInfo ---

DwexMessageUserInfo::DwexMessageUserInfo(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageUserInfo::ReadBody(DwexInputStream& in) {
  // Creates the post at the first microblog value that is read, so post_ stays null when none
  // arrives, and the id, time and text keys fill the same object in any order.
  auto post = [this]() -> XOBRA_CMicroblog& {
    if (!post_) post_ = std::make_shared<XOBRA_CMicroblog>();
    return *post_;
  };
  for (int pair = 0; pair < kMaxPairs; ++pair) {
    XOBRA_CString key;
    // A key that cannot be read ends the loop, which is also how the end of the body is noticed.
    // What was collected up to then is kept.
    if (!in.ReadLpsA(key, platform::text::CP_1251)) break;
    const std::u16string_view k = key.View();
    XOBRA_CString value;
    if (k == u"MESSAGES.UNREAD") {
      if (in.ReadLpsW(value)) unread_ = value.ToInt();
    } else if (k == u"MESSAGES.TOTAL") {
      if (in.ReadLpsW(value)) total_ = value.ToInt();
    } else if (k == u"DWEX.NICKNAME") {
      // Only spaces at the ends are removed; the character filter of SanitizeNickname is not
      // applied to the own nickname.
      if (in.ReadLpsW(value)) nickname_ = value.Trim(u" ");
    } else if (k == u"micblog.status.id") {
      if (in.ReadLpsW(value)) post().SetId(value.ToInt64());
    } else if (k == u"micblog.status.time") {
      if (in.ReadLpsW(value)) post().SetTime(static_cast<std::int64_t>(value.ToInt()));
    } else if (k == u"micblog.status.text") {
      if (in.ReadLpsW(value)) post().SetText(value);
    } else {
      // Dropped values ("rb.target.cookie", "WEATHER.CITY", ... and any
      // other key): one LPS whatever its encoding.
      const std::uint8_t* bytes = nullptr;
      std::uint32_t length = 0;
      // The value must still be consumed, otherwise the next pass would read it as a key.
      in.ReadLpsSpan(bytes, length);
    }
  }
  return true;
}

void DwexMessageUserInfo::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexPresenceHandler>(session)) h->OnUserInfo(*this);
}

// --- ProfileAck ---

DwexMessageProfileAck::DwexMessageProfileAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageProfileAck::ReadBody(DwexInputStream& in) { return ParseRecords(in); }

bool DwexMessageProfileAck::ParseRecords(DwexInputStream& in) {
  records_.clear();
  // From here on the parser works with offsets from this pointer and leaves the stream's position
  // alone until the end, so the early returns do not advance the stream.
  const std::uint8_t* body = in.Current();
  const std::size_t size = in.Remaining();
  if (size < 4) return false;
  status_ = platform::bytes::LoadLE32(body);
  if (status_ != kStatusRecords) return true;
  // Fewer than 16 bytes cannot hold the four header words. This and the limits below return true
  // with no records, so the packet is still accepted and acts as an empty answer.
  if (size < 16 || size >= kMaxBodyLength) return true;
  const std::uint32_t columns = platform::bytes::LoadLE32(body + 4);
  if (columns == 0 || columns >= kMaxColumns) return true;

  // The names, wholly inside the body; each column is told which kept
  // member (if any) it fills, in one pass.
  std::vector<std::int8_t> keptOf(columns, -1);
  std::array<bool, kProfileColumns.size()> found{};
  // Starts after the header's four u32 words. From here pos never exceeds size, which keeps the
  // unsigned subtractions below from wrapping.
  std::size_t pos = 16;
  for (std::uint32_t c = 0; c < columns; ++c) {
    if (size - pos < 4) return true;
    const std::uint32_t length = platform::bytes::LoadLE32(body + pos);
    // Compared by subtraction because adding 4 and the length to pos could overflow where size_t
    // has 32 bits. The check above guarantees that size - pos - 4 is not negative.
    if (length > size - pos - 4) return true;
    const XOBRA_CString name = DwexTextFromBytes(body + pos + 4, length, platform::text::CP_1251);
    for (std::size_t k = 0; k < kProfileColumns.size(); ++k) {
      if (!found[k] && kProfileColumns[k].name == name.View()) {
        found[k] = true;  // the first column of that name
        keptOf[c] = static_cast<std::int8_t>(k);
        break;
      }
    }
    // With the names "Username" and "Domain", pos goes from 16 to 28 and then to 38, where the
    // first row starts.
    pos += 4 + static_cast<std::size_t>(length);
  }
  // A table that ends right after its names has no rows and is a valid empty result, unlike the
  // case at the end where bytes follow but no whole row fits.
  if (pos == size) return true;

  // Rows of C values while a whole row fits; the kept cells are decoded as
  // the row is walked.
  struct Cell {
    const std::uint8_t* bytes;
    std::uint32_t length;
  };
  // Cells point into the body without copying, so text is decoded only for rows that turn out to
  // be complete.
  std::array<Cell, kProfileColumns.size()> cells{};
  // Each complete row moves pos by at least 4 bytes, since there is at least one column and each
  // value has a length word; the loop therefore ends even when all values are empty.
  while (pos < size && records_.size() < kMaxProfileRecords) {
    // Clears the previous row's pointers; a kept column the server did not send stays null and its
    // member stays empty.
    cells.fill(Cell{nullptr, 0});
    std::size_t p = pos;
    bool complete = true;
    for (std::uint32_t c = 0; c < columns; ++c) {
      if (size - p < 4) {
        complete = false;
        break;
      }
      const std::uint32_t length = platform::bytes::LoadLE32(body + p);
      if (length > size - p - 4) {
        complete = false;
        break;
      }
      // Skipped columns still have their length checked and are stepped over, because their size
      // is needed to find the next value.
      if (keptOf[c] >= 0) cells[static_cast<std::size_t>(keptOf[c])] = Cell{body + p + 4, length};
      p += 4 + static_cast<std::size_t>(length);
    }
    if (!complete) break;
    // Moved only once the whole row has been walked, so a cut-off last row is neither recorded nor
    // counted as read.
    pos = p;
    auto record = std::make_shared<DwexProfileRecord>();
    for (std::size_t k = 0; k < kProfileColumns.size(); ++k) {
      const Cell& cell = cells[k];
      if (!cell.bytes || cell.length == 0) continue;
      record.get()->*kProfileColumns[k].member = kProfileColumns[k].wide
                                                   ? DwexTextFromUtf16LE(cell.bytes, cell.length)
                                                   : DwexTextFromBytes(cell.bytes, cell.length, platform::text::CP_1251);
    }
    record->nickname = SanitizeNickname(record->nickname);
    records_.push_back(std::move(record));
  }
  // The stream still stands at the start of the body, so adding pos places it after the last
  // complete row.
  in.SeekTo(in.Position() + pos);
  // False means that bytes followed the names but not even one row was complete.
  return !records_.empty();
}

std::shared_ptr<XOBRA_CUserInfo> DwexMessageProfileAck::ToUserInfo(const DwexProfileRecord& record,
                                                                  XOBRA_CIM* session) {
  auto info = std::make_shared<XOBRA_CUserInfo>();
  // Built once and used as login, e-mail and avatar key, so the three agree.
  const XOBRA_CString login = record.username + XOBRA_CString(u"@") + record.domain;
  info->SetLogin(login);
  // Records from ParseRecords are already cleaned, and cleaning again changes nothing; the call
  // covers records filled in some other way.
  info->SetNick(SanitizeNickname(record.nickname));
  info->SetFirstName(record.firstName);
  info->SetLastName(record.lastName);
  info->SetBirthDate(record.birthday.IsEmpty() ? 0 : XOBRA_IsoDateToUnixTime(record.birthday));
  info->SetImageUrl(session ? session->GetAvatarUrl(login, true) : XOBRA_CString());
  info->SetEmail(login);
  info->SetPhones(DwexParsePhoneList(record.phone));
  // Parsed as 64 bits because a wire status may use the top bit: "2147483652" does not fit a
  // signed 32-bit number but becomes 0x80000004 here.
  const auto wireNumber = static_cast<std::uint32_t>(record.dwexStatus.ToInt64());
  info->SetStatusCode(DwexStatusNumberFromWire(wireNumber, record.statusUri));
  info->SetHomeCity(record.location);
  info->SetGender(record.sex == XOBRA_CString(u"1") ? 1 : 0);
  return info;
}

std::shared_ptr<XOBRA_CUserInfo> DwexMessageProfileAck::GetUserInfo(XOBRA_CIM* session) const {
  // Also the result for answers whose status is not kStatusRecords or whose table was over a
  // limit, so callers must expect null from an accepted packet.
  if (records_.empty() || !records_.front()) return nullptr;
  return ToUserInfo(*records_.front(), session);
}

std::vector<std::shared_ptr<XOBRA_CUserInfo>> DwexMessageProfileAck::GetUserInfoList(XOBRA_CIM* session) const {
  std::vector<std::shared_ptr<XOBRA_CUserInfo>> list;
  list.reserve(records_.size());
  for (const auto& record : records_) {
    if (!record) continue;
    if (auto info = ToUserInfo(*record, session)) list.push_back(std::move(info));
  }
  return list;
}

void DwexMessageProfileAck::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexPresenceHandler>(session)) h->OnProfileAck(*this);
}
