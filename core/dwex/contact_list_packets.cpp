/*
 * Turns the server's contact list packet into groups holding shared pointers to their contacts.
 * ReadBody checks the group count and both field masks, reads the group records, then takes
 * contact records until the body ends and files each under its group number. The groups are built
 * in a local map that is moved into groups_ at the very end, so a refused packet leaves the object
 * empty. Dispatch hands the object to the session's contact-list handler, if there is one.
 */
#include "core/dwex/contact_list_packets.h"

#include <string>
#include <string_view>

#include "core/dwex/dwex_handler.h"
#include "core/dwex/lps_block.h"
#include "platform/text/case_map.h"

namespace {

constexpr std::u16string_view kGroupMask = u"us";
constexpr std::u16string_view kContactMask = u"uussuussssusuuussss";

// Lower-casing lets the prefix checks and the switch in SkipExtraFields deal with one case only: a
// mask sent as "US" passes as "us".
bool ReadMask(DwexInputStream& in, std::u16string& mask) {
  XOBRA_CString text;
  if (!in.ReadLpsA(text, CP_ACP)) return false;
  mask = platform::text::ToLower(text.View());
  return true;
}

// Consumes the fields that the mask names beyond the known ones; false when
// the body ends inside one.
bool SkipExtraFields(DwexInputStream& in, std::u16string_view mask, std::size_t from) {
  // `from` is the length of the known mask. With the 19 known contact letters plus one "u", only
  // index 19 is visited and 4 bytes are skipped.
  for (std::size_t i = from; i < mask.size(); ++i) {
    switch (mask[i]) {
      case u'u':
        if (!in.Skip(4)) return false;
        break;
      // The length prefix counts bytes, so this case covers 8-bit and UTF-16 text alike.
      case u's': {
        const std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        if (!in.ReadLpsSpan(bytes, length)) return false;
        break;
      }
      case u'z': {
        XOBRA_CString text;
        if (!in.ReadWideZ(text)) return false;
        break;
      }
      default:
        break;  // consumes nothing
    }
  }
  return true;
}

bool ReadS32(DwexInputStream& in, std::int32_t& value) {
  std::uint32_t raw = 0;
  if (!in.ReadU32(raw)) return false;
  value = static_cast<std::int32_t>(raw);
  return true;
}

}  // namespace

XOBRA_CString DwexFlattenLineBreaks(const XOBRA_CString& text) {
  const std::u16string_view in = text.View();
  if (in.find_first_of(u"\r\n") == std::u16string_view::npos) return text;
  // Written straight into the result's block: the text only shrinks.
  XOBRA_CString result;
  char16_t* out = result.GetBuffer(static_cast<int>(in.size()));
  std::size_t n = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    // The bound check keeps a CR at the very end from looking past the text. The 7 units a, CR,
    // LF, b, LF, CR, c become 6: the pair gives one space, LF before CR gives two.
    if (c == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') {
      out[n++] = u' ';
      ++i;
    } else if (c == u'\r' || c == u'\n') {
      out[n++] = u' ';
    } else {
      out[n++] = c;
    }
  }
  result.ReleaseBuffer(static_cast<int>(n));
  return result;
}

DwexMessageContactList2::DwexMessageContactList2(HeaderPtr header) : DwexMessage(std::move(header)) {}

DwexMessageContactList2::~DwexMessageContactList2() = default;

bool DwexMessageContactList2::ReadBody(DwexInputStream& in) {
  groups_.clear();
  contact_count_ = 0;

  std::uint32_t status = 0;
  std::int32_t groupCount = 0;
  if (!in.ReadU32(status) || !ReadS32(in, groupCount)) return false;
  if (groupCount <= 0 || groupCount > kMaxGroups) return false;

  std::u16string groupMask;
  std::u16string contactMask;
  if (!ReadMask(in, groupMask) || !ReadMask(in, contactMask)) return false;
  if (groupMask.size() < kGroupMask.size() || groupMask.compare(0, kGroupMask.size(), kGroupMask) != 0) return false;
  if (contactMask.size() < kContactMask.size() || contactMask.compare(0, kContactMask.size(), kContactMask) != 0) {
    return false;
  }

  GroupMap groups;
  for (std::int32_t i = 0; i < groupCount; ++i) {
    auto group = std::make_shared<UGroup>();
    if (!in.ReadU32(group->flags)) return false;
    in.ReadLpsW(group->name);  // a failed read leaves the name empty
    // The top byte is where DwexMessageAddGroup puts its index: flags 0x03000002 give 3. Contacts
    // refer to the position in `number`, not to this value.
    group->serverIndex = group->flags >> 24;
    group->number = i;
    groups[i] = group;
    if (!SkipExtraFields(in, groupMask, kGroupMask.size())) return false;
  }

  // The contacts are made in blocks of kContactsPerBlock: one allocation per
  // block instead of one per contact, and records that lie side by side, so
  // reading and dropping a large list walks memory in order. Each handed-out
  // pointer shares its block's ownership.
  constexpr std::size_t kContactsPerBlock = 128;
  std::shared_ptr<std::vector<UContact>> block;
  std::uint32_t n = 0;
  while (!in.AtEnd()) {
    // A block must not grow beyond its capacity: a reallocation would move the records and leave
    // the pointers already handed out dangling.
    if (!block || block->size() == block->capacity()) {
      block = std::make_shared<std::vector<UContact>>();
      block->reserve(kContactsPerBlock);
    }
    UContact& c = block->emplace_back();
    if (!in.ReadU32(c.flags)) return false;
    // The id follows from the position, so a contact that ends up in no group still uses one. The
    // third record gets 20 + 2 = 22, or 65558 when temporary.
    c.contactId = kFirstContactId + n + ((c.flags & DwexContactFlags::kTemporary) ? 0x10000u : 0u);
    ++n;
    // The order must match kContactMask letter by letter; ReadU64 takes the two "u" of the
    // microblog id.
    if (!ReadS32(in, c.groupNumber) || !in.ReadLpsA(c.login, CP_ACP) || !in.ReadLpsW(c.nickname) ||
        !in.ReadU32(c.serverFlags) || !in.ReadU32(c.status) || !in.ReadLpsA(c.phones, CP_ACP) ||
        !in.ReadLpsA(c.statusName, CP_ACP) || !in.ReadLpsW(c.statusTitle) || !in.ReadLpsW(c.statusDescription) ||
        !in.ReadU32(c.features) || !in.ReadLpsA(c.clientString, CP_ACP) || !in.ReadU64(c.microblogId) ||
        !in.ReadU32(c.microblogTime) || !in.ReadLpsW(c.microblogText)) {
      return false;
    }
    c.microblogText = DwexFlattenLineBreaks(c.microblogText);
    if (!in.ReadLpsW(c.microblogText2) || !in.ReadLpsW(c.microblogText3)) return false;

    // The extension list: read, nothing kept; a bad one does not refuse.
    XOBRA_LpsBlockItems extensions;
    // This is the last "s" of kContactMask, so it has to be read before SkipExtraFields goes on to
    // the letters behind it.
    XOBRA_ReadLpsBlockList(in, XOBRA_LPSBLOCK_TOLERANT, extensions);

    c.removed = (c.flags & DwexContactFlags::kRemoved) != 0;
    c.temporary = (c.flags & DwexContactFlags::kTemporary) != 0;
    c.ignored = (c.flags & DwexContactFlags::kIgnored) != 0;
    c.notAuthorized = (c.serverFlags & DwexContactFlags::kServerNotAuthorized) != 0;
    c.multichat = (c.flags & DwexContactFlags::kMultichat) != 0;
    c.visible = (c.flags & DwexContactFlags::kVisible) != 0;
    c.invisible = (c.flags & DwexContactFlags::kInvisible) != 0;
    if ((c.flags & DwexContactFlags::kIgnoredExtra) && !(c.flags & DwexContactFlags::kIgnored)) {
      c.flags &= ~DwexContactFlags::kIgnoredExtra;
    }

    if (!SkipExtraFields(in, contactMask, kContactMask.size())) return false;

    auto group = groups.find(c.groupNumber);
    // The pointer addresses one record but owns the whole block, so a single contact held
    // elsewhere keeps its neighbours in memory too.
    if (group != groups.end()) group->second->contacts.push_back(std::shared_ptr<UContact>(block, &c));
  }
  groups_ = std::move(groups);
  contact_count_ = n;
  return true;
}

void DwexMessageContactList2::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexContactListHandler>(session)) h->OnContactList2(*this);
}
