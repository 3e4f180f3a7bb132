// The contact-list answer: a list written out by hand, masks, group counts,
// contact ids, flags, microblog line breaks and truncation.
#include "core/dwex/contact_list_packets.h"

#include <gtest/gtest.h>

#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/core/dwex/dwex_test_session.h"

namespace contact_list_packets_test {
namespace {

using velkin_test::Bytes;
using velkin_test::DwexTestSession;
using velkin_test::Hex;
using List = DwexMessageContactList2;

// Header for an incoming contact list, code 0x1037. The list body is always passed separately to
// ReadBodyFrom.
std::shared_ptr<dwex_packet_header_t> Received() {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = 0x1037;
  return h;
}

// One contact record of the mask "uussuussssusuuussss".
struct ContactSpec {
  // The fields stand in wire order, and the defaults make a valid contact in group 0, so a test
  // sets just the values it is about.
  std::uint32_t flags = 0;
  std::uint32_t group = 0;
  const char* login = "a@velkin.ru";
  std::u16string_view nick = u"A";
  std::uint32_t serverFlags = 0;
  std::uint32_t status = 1;
  const char* phones = "";
  const char* statusName = "status_online";
  std::u16string_view title = u"";
  std::u16string_view description = u"";
  std::uint32_t features = 0;
  const char* client = "";
  std::uint32_t mblogLow = 0;
  std::uint32_t mblogHigh = 0;
  std::uint32_t mblogTime = 0;
  std::u16string_view text = u"";
  // Four zero bytes are a length of zero, that is, an empty extension list. The field holds raw
  // bytes with their own length prefix, which lets a test put in a filled list.
  std::vector<std::uint8_t> extension = Hex("00 00 00 00");
};

// Writes one value per mask letter, 19 in all. The mask says "s" for narrow and wide strings
// alike, so which of Lps and LpsW is used here follows from the field's position and must match
// the reader. The extension goes in with Raw because it already carries its length.
void AddContact(Bytes& b, const ContactSpec& c) {
  b.U32(c.flags).U32(c.group).Lps(c.login).LpsW(c.nick).U32(c.serverFlags).U32(c.status).Lps(c.phones)
      .Lps(c.statusName).LpsW(c.title).LpsW(c.description).U32(c.features).Lps(c.client).U32(c.mblogLow)
      .U32(c.mblogHigh).U32(c.mblogTime).LpsW(c.text).LpsW(u"t2").LpsW(u"t3").Raw(c.extension);
}

// Everything before the first group record: a zero word, the group count and the two masks that
// describe the records. There is no contact count, so the contacts simply run to the end of the
// body. With the default masks the head takes 4 + 4 + 6 + 23 = 37 bytes.
Bytes Head(std::uint32_t groups, const char* groupMask = "us", const char* contactMask = "uussuussssusuuussss") {
  Bytes b;
  b.U32(0).U32(groups).Lps(groupMask).Lps(contactMask);
  return b;
}

TEST(ContactListPacketTest, ListWrittenOutByHand) {
  Bytes b = Head(2);
  // Read as a little-endian word this is 0x03000000, and its top byte becomes the serverIndex 3.
  // Contacts do not refer to that number but to the group's position in the list, which is why the
  // first contact, with group 0, lands here.
  b.Hex("00 00 00 03").LpsW(u"General");
  b.Hex("00 00 00 00").LpsW(u"\u0420\u0430\u0431\u043E\u0442\u0430");
  ContactSpec first;
  first.serverFlags = 1;
  first.status = 4;
  first.phones = "+1,2";
  first.statusName = "status_dnd";
  first.title = u"T";
  first.description = u"D";
  first.features = 0x880;
  first.client = "cl 1.0";
  first.mblogLow = 1;
  first.mblogHigh = 2;
  first.mblogTime = 1700000000;
  first.text = u"a\r\nb\rc\nd";
  AddContact(b, first);
  ContactSpec second;
  second.flags = 0x20;
  second.group = 1;
  second.login = "b@velkin.ru";
  AddContact(b, second);
  ContactSpec third;
  third.flags = 0x10030;
  third.group = 1;
  third.login = "c@velkin.ru";
  AddContact(b, third);
  // Group 7 does not exist in a list of two groups. The contact ends up in neither of them but
  // still takes its place in the numbering, so the contact after it gets 24 and not 23.
  ContactSpec lost;
  lost.group = 7;
  AddContact(b, lost);
  ContactSpec fifth;
  fifth.flags = 0x8C;
  fifth.group = 0;
  fifth.login = "chat@conference";
  AddContact(b, fifth);

  List list(Received());
  ASSERT_TRUE(list.ReadBodyFrom(b.Get().data(), b.Size()));
  // Counts all the records read, including the one whose group is unknown; the two groups together
  // hold four.
  EXPECT_EQ(list.GetContactCount(), 5u);
  const auto& groups = list.GetGroups();
  ASSERT_EQ(groups.size(), 2u);
  const List::UGroup& general = *groups.at(0);
  EXPECT_EQ(general.flags, 0x03000000u);
  EXPECT_EQ(general.serverIndex, 3u);
  EXPECT_EQ(general.name, XOBRA_CString(u"General"));
  EXPECT_EQ(general.number, 0);
  ASSERT_EQ(general.contacts.size(), 2u);
  const List::UContact& a = *general.contacts[0];
  // Ids are 20 plus the position in the whole list, not in the group: the first contact is 20, the
  // second 21, the fifth 24.
  EXPECT_EQ(a.contactId, 20u);
  EXPECT_EQ(a.login, XOBRA_CString(u"a@velkin.ru"));
  EXPECT_EQ(a.nickname, XOBRA_CString(u"A"));
  EXPECT_EQ(a.serverFlags, 1u);
  EXPECT_TRUE(a.notAuthorized);
  EXPECT_EQ(a.status, 4u);
  EXPECT_EQ(a.phones, XOBRA_CString(u"+1,2"));
  EXPECT_EQ(a.statusName, XOBRA_CString(u"status_dnd"));
  EXPECT_EQ(a.statusTitle, XOBRA_CString(u"T"));
  EXPECT_EQ(a.statusDescription, XOBRA_CString(u"D"));
  EXPECT_EQ(a.features, 0x880u);
  EXPECT_EQ(a.clientString, XOBRA_CString(u"cl 1.0"));
  // The two halves arrive low word first: 2 in the high word and 1 in the low word give
  // 0x0000000200000001.
  EXPECT_EQ(a.microblogId, 0x0000000200000001ull);
  EXPECT_EQ(a.microblogTime, 1700000000u);
  EXPECT_EQ(a.microblogText, XOBRA_CString(u"a b c d"));
  EXPECT_EQ(a.microblogText2, XOBRA_CString(u"t2"));
  EXPECT_EQ(a.microblogText3, XOBRA_CString(u"t3"));
  const List::UContact& chat = *general.contacts[1];
  EXPECT_EQ(chat.contactId, 24u);
  // All three marks come from the single flags value 0x8C, so they are independent bits, and
  // visible and invisible may be set together.
  EXPECT_TRUE(chat.multichat);
  EXPECT_TRUE(chat.visible);
  EXPECT_TRUE(chat.invisible);
  EXPECT_FALSE(chat.ignored);

  const List::UGroup& work = *groups.at(1);
  EXPECT_EQ(work.name, XOBRA_CString(u"\u0420\u0430\u0431\u043E\u0442\u0430"));
  ASSERT_EQ(work.contacts.size(), 2u);
  const List::UContact& b2 = *work.contacts[0];
  EXPECT_EQ(b2.contactId, 21u);
  EXPECT_EQ(b2.flags, 0u);  // 0x20 without 0x10 is cleared
  EXPECT_FALSE(b2.ignored);
  const List::UContact& c = *work.contacts[1];
  // The third contact has position 2, so its id is 20 + 2 = 22, or 0x16, with 0x10000 added for a
  // temporary contact.
  EXPECT_EQ(c.contactId, 0x10016u);  // temporary, third in the list
  EXPECT_EQ(c.flags, 0x10030u);      // 0x20 stays with 0x10
  EXPECT_TRUE(c.temporary);
  EXPECT_TRUE(c.ignored);
  EXPECT_FALSE(c.removed);
}

// The letters are matched without regard to case, and the records themselves are laid out as with
// small letters.
TEST(ContactListPacketTest, MasksInCapitalsAreAccepted) {
  Bytes b = Head(1, "US", "UUSSUUSSSSUSUUUSSSS");
  b.U32(0).LpsW(u"G");
  AddContact(b, ContactSpec{});
  List list(Received());
  ASSERT_TRUE(list.ReadBodyFrom(b.Get().data(), b.Size()));
  EXPECT_EQ(list.GetGroups().at(0)->contacts.size(), 1u);
}

TEST(ContactListPacketTest, GroupCounts) {
  struct Case {
    std::uint32_t count;
    bool ok;
  };
  // From 1 to 20 groups are accepted. The last two values have the top bit set and would be
  // negative as signed numbers; they must be refused as well.
  const Case cases[] = {{0, false}, {1, true}, {20, true}, {21, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    Bytes b = Head(c.count);
    // For a count above 20 one record is enough, since the packet is to be refused; writing as
    // many records as the count says would mean billions of them.
    const std::uint32_t records = c.count <= 20 ? c.count : 1;
    for (std::uint32_t i = 0; i < records; ++i) b.U32(i << 24).LpsW(u"G");
    List list(Received());
    EXPECT_EQ(list.ReadBodyFrom(b.Get().data(), b.Size()), c.ok) << std::hex << c.count;
    if (c.ok) {
      EXPECT_EQ(list.GetGroups().size(), c.count);
    } else {
      // A refused packet must leave no groups behind.
      EXPECT_TRUE(list.GetGroups().empty());
    }
  }
}

TEST(ContactListPacketTest, ShortOrUnknownMasksAreRefused) {
  // In turn: a group mask one letter short, its letters swapped, a contact mask with 18 of the 19
  // letters, one whose last letter has the wrong type, and both masks empty. The known letters
  // must all be there in order; extra ones may follow only after them.
  const std::pair<const char*, const char*> masks[] = {
      {"u", "uussuussssusuuussss"},  {"su", "uussuussssusuuussss"}, {"us", "uussuussssusuuusss"},
      {"us", "uussuussssusuuusssu"}, {"", ""},
  };
  for (const auto& [group, contact] : masks) {
    Bytes b = Head(1, group, contact);
    b.U32(0).LpsW(u"G");
    List list(Received());
    EXPECT_FALSE(list.ReadBodyFrom(b.Get().data(), b.Size())) << group << " " << contact;
  }
}

TEST(ContactListPacketTest, ExtraMaskLettersAreConsumed) {
  // Group mask "usu": 4 bytes after each group name; contact mask with a
  // twentieth letter "z": a zero-ended wide text after the extension list;
  // an unknown letter consumes nothing.
  Bytes b = Head(2, "usu", "uussuussssusuuussssz?");
  b.U32(0).LpsW(u"G0").U32(0xDEADBEEF);
  b.U32(0).LpsW(u"G1").U32(0xDEADBEEF);
  ContactSpec one;
  one.group = 1;
  AddContact(b, one);
  b.WideZ(u"extra");
  // The second contact is the real check: if the extra text after the first were not consumed to
  // its exact end, this record would be read from the wrong offset and its login would not match.
  ContactSpec two;
  two.login = "two@velkin.ru";
  AddContact(b, two);
  b.WideZ(u"");
  List list(Received());
  ASSERT_TRUE(list.ReadBodyFrom(b.Get().data(), b.Size()));
  EXPECT_EQ(list.GetGroups().at(1)->contacts.size(), 1u);
  ASSERT_EQ(list.GetGroups().at(0)->contacts.size(), 1u);
  EXPECT_EQ(list.GetGroups().at(0)->contacts[0]->login, XOBRA_CString(u"two@velkin.ru"));

  // The zero-ended text missing: refused.
  Bytes cut = Head(1, "us", "uussuussssusuuussssz");
  cut.U32(0).LpsW(u"G");
  AddContact(cut, ContactSpec{});
  // One wide character "A" with no terminating zero after it, so the text runs into the end of the
  // body.
  cut.Hex("41 00");
  List refused(Received());
  EXPECT_FALSE(refused.ReadBodyFrom(cut.Get().data(), cut.Size()));
}

TEST(ContactListPacketTest, ExtensionListIsReadAndNotKept) {
  // Lengths are nested three deep. The item holds two strings, 13 + 13 = 26 bytes; the content is
  // a count of 1, the item's length and the item, 34 bytes; the outer prefix makes it 38. The
  // plain contact added after it shows that the reader resumes right behind the list.
  Bytes item;
  item.Lps("geo-point").Lps("55.7,37.6");
  Bytes content;
  content.U32(1).Lps(item.Get());
  ContactSpec spec;
  spec.extension = Bytes().Lps(content.Get()).Get();
  Bytes b = Head(1);
  b.U32(0).LpsW(u"G");
  AddContact(b, spec);
  AddContact(b, ContactSpec{});
  List list(Received());
  ASSERT_TRUE(list.ReadBodyFrom(b.Get().data(), b.Size()));
  EXPECT_EQ(list.GetGroups().at(0)->contacts.size(), 2u);
}

TEST(ContactListPacketTest, TruncatedContactsRefuseThePacket) {
  Bytes b = Head(1);
  b.U32(0).LpsW(u"G");
  const std::size_t headSize = b.Size();
  ContactSpec spec;
  spec.text = u"text";
  AddContact(b, spec);
  const std::vector<std::uint8_t> full = b.Get();
  // The extension list's four bytes may be cut (a failed extension list does
  // not refuse); any cut inside the other fields does.
  for (std::size_t cut = headSize + 1; cut < full.size() - 4; ++cut) {
    List list(Received());
    EXPECT_FALSE(list.ReadBodyFrom(full.data(), cut)) << cut;
  }
  List whole(Received());
  EXPECT_TRUE(whole.ReadBodyFrom(full.data(), full.size()));
  // Group records cut short. Right after the group's flags the name read
  // fails, which leaves the name empty and is not refused.
  const std::size_t afterFlags = headSize - 6;
  // Starts at 8, just behind the zero word and the group count, so the cuts go through both masks,
  // the group's flags and its name.
  for (std::size_t cut = 8; cut < headSize; ++cut) {
    List list(Received());
    EXPECT_EQ(list.ReadBodyFrom(full.data(), cut), cut == afterFlags) << cut;
  }
}

TEST(ContactListPacketTest, LineBreaks) {
  EXPECT_EQ(DwexFlattenLineBreaks(XOBRA_CString(u"a\r\nb\rc\nd")), XOBRA_CString(u"a b c d"));
  // The pair "\r\n" counts as one break, while a lone "\n" or "\r" is a break of its own: "\n",
  // "\r", "\r\n" make three spaces.
  EXPECT_EQ(DwexFlattenLineBreaks(XOBRA_CString(u"\n\r\r\n")), XOBRA_CString(u"   "));
  EXPECT_EQ(DwexFlattenLineBreaks(XOBRA_CString(u"plain")), XOBRA_CString(u"plain"));
}

TEST(ContactListPacketTest, DispatchReachesTheContactListHandler) {
  auto session = DwexTestSession::Create();
  // No body is read here; delivery depends on the packet's type alone. Dispatch with a null
  // session must add no second entry to the calls.
  List list(Received());
  list.Deliver(session.get());
  list.Dispatch(nullptr);
  EXPECT_EQ(session->calls, (std::vector<std::string>{"OnContactList2"}));
}

}  // namespace

}  // namespace contact_list_packets_test
