// The reading rules of the Qaro records (first match, exact names, C-style
// integers, booleans, lists, entity decoding) over small XML fixtures
// written by hand, then presence, buddy-list and permit/deny records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/permit_deny.h"
#include "core/tazu/qarotype/presence.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::ReadRecord;
using tazu_test::U;
using tazu_test::XmlDoc;

// A text field is read from the first direct child with exactly that name. Another case, a longer
// name, a deeper level or an attribute does not count, and a missing or empty element gives an
// empty text.
TEST(QaroRecordRulesTest, TextFields) {
  // The expected texts are UTF-8: &#1076; is U+0434, stored as D0 B4, and &#128512; is U+1F600,
  // stored as F0 9F 98 80. One literal is split before its last "A" because a hex escape would
  // otherwise take the letter as another digit. References that name no character stay as written:
  // zero, the surrogate D800, and 1114112, which is one past the last code point 10FFFF. So do
  // unknown names and a reference without its semicolon.
  struct Case {
    const char* xml;
    const char* statusMsg;
  } cases[] = {
      {"<p><statusMsg>hello</statusMsg></p>", "hello"},
      {"<p><statusMsg/></p>", ""},
      {"<p><statusMsg></statusMsg></p>", ""},
      {"<p></p>", ""},
      {"<p><statusMsg>first</statusMsg><statusMsg>second</statusMsg></p>", "first"},
      {"<p><StatusMsg>capital</StatusMsg></p>", ""},
      {"<p><statusMsgs>longer</statusMsgs></p>", ""},
      {"<p><x><statusMsg>nested</statusMsg></x></p>", ""},
      {"<p statusMsg=\"attr\"></p>", ""},
      {"<p><statusMsg>a &amp; b</statusMsg></p>", "a & b"},
      {"<p><statusMsg>&lt;b&gt; &quot;q&quot; &apos;s&apos;</statusMsg></p>", "<b> \"q\" 's'"},
      {"<p><statusMsg>&#65;&#1076;&#x416;&#X41;&#128512;</statusMsg></p>", "A\xD0\xB4\xD0\x96" "A\xF0\x9F\x98\x80"},
      {"<p><statusMsg>&#0; &#xD800; &#1114112; &#xZ; &# ; &unknown; & alone</statusMsg></p>",
       "&#0; &#xD800; &#1114112; &#xZ; &# ; &unknown; & alone"},
      {"<p><statusMsg>&#99999999999999999999;</statusMsg></p>", "&#99999999999999999999;"},
      {"<p><statusMsg>tail &amp</statusMsg></p>", "tail &amp"},
      {"<p><!-- c --><statusMsg>after comment</statusMsg></p>", "after comment"},
  };
  for (const Case& c : cases) {
    // Each case reads into a new record, so a field left by an earlier case cannot pass for a
    // result.
    const qarotype::Presence p = ReadRecord<qarotype::Presence>(c.xml);
    EXPECT_EQ(N(p.statusMsg), c.statusMsg) << c.xml;
  }
}

// Reading follows atoi: skip leading white space, take one sign, then digits up to the first other
// character. "42abc" gives 42, "0x10" stops at the x and gives 0, and "- 1" gives 0 because the
// sign has no digit after it.
TEST(QaroRecordRulesTest, IntegerFields) {
  struct Case {
    const char* text;
    // Values out of range stop at the limits and do not wrap around: 99999999999 becomes
    // INT32_MAX.
    std::int32_t value;
  } cases[] = {
      {"42", 42},      {"42abc", 42},         {"-7", -7},         {"+5", 5},         {"abc", 0},
      {"", 0},         {"  12", 12},          {"\t-3x", -3},      {"0x10", 0},       {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"- 1", 0},
  };
  for (const Case& c : cases) {
    const auto p = ReadRecord<qarotype::Presence>(std::string("<p><onlineTime>") + c.text + "</onlineTime></p>");
    EXPECT_EQ(p.onlineTime, c.value) << c.text;
  }
}

// The listed texts that read as false are the empty one, "0", "false", "No" and "NO". Other
// content counts as true, even "maybe" and "2".
TEST(QaroRecordRulesTest, FlagFields) {
  struct Case {
    // "&#32;0" decodes to a blank and a zero. It is true, so the text is compared as it is,
    // without trimming as for integers.
    const char* text;
    bool value;
  } cases[] = {
      {"", false},   {"1", true},     {"0", false},  {"true", true}, {"TRUE", true}, {"Yes", true},
      {"yes", true}, {"false", false}, {"No", false}, {"NO", false},  {"2", true},
      {"maybe", true}, {"&#32;0", true},
  };
  for (const Case& c : cases) {
    const auto p = ReadRecord<qarotype::Presence>(std::string("<p><pending>") + c.text + "</pending></p>");
    EXPECT_EQ(p.pending, c.value) << "'" << c.text << "'";
  }
}

TEST(QaroRecordRulesTest, ListsTakeEveryChildInOrderAndAppend) {
  // The children have three different names, and a second list of the same name follows. The names
  // inside a list play no part, and just the first list is read.
  XmlDoc doc(
      "<p><capabilities><cap>AAA</cap><other>BBB</other><x>c&amp;d</x></capabilities>"
      "<capabilities><cap>ignored second list</cap></capabilities></p>");
  // Stops the test if the fixture itself is not well formed, before the tree is used.
  ASSERT_TRUE(doc.ok);
  qarotype::Presence p;
  p.Parse(doc.get());
  ASSERT_EQ(p.capabilities.size(), 3u);
  EXPECT_EQ(N(p.capabilities[0].value), "AAA");
  EXPECT_EQ(N(p.capabilities[1].value), "BBB");
  EXPECT_EQ(N(p.capabilities[2].value), "c&d");
  // A second reading overwrites scalars and appends to lists.
  p.Parse(doc.get());
  // 3 entries from the first reading plus the same 3 again. Code that reads a record twice has to
  // clear its lists itself if it wants the new ones alone.
  EXPECT_EQ(p.capabilities.size(), 6u);

  // An empty list element gives an empty list and not one empty entry.
  const auto empty = ReadRecord<qarotype::Presence>("<p><capabilities/></p>");
  EXPECT_TRUE(empty.capabilities.empty());
}

TEST(QaroRecordRulesTest, SecondReadingKeepsFieldsWhoseElementsAreMissing) {
  // One record is read from two documents in turn, the second without the friendly element.
  qarotype::Presence p;
  XmlDoc first("<p><aimId>a</aimId><friendly>F</friendly></p>");
  XmlDoc second("<p><aimId>b</aimId></p>");
  p.Parse(first.get());
  p.Parse(second.get());
  EXPECT_EQ(N(p.aimId), "b");
  // A missing element leaves the field alone, so "F" from the first document survives next to the
  // new aimId. A record meant to show one document alone has to be a new one.
  EXPECT_EQ(N(p.friendly), "F");
}

TEST(QaroPresenceTest, OnlyAimIdLeavesEverythingElseDefault) {
  const auto p = ReadRecord<qarotype::Presence>("<presence><aimId>alice</aimId></presence>");
  EXPECT_EQ(N(p.aimId), "alice");
  // The fields are gathered as pointers, so the texts are not copied and one check covers the
  // nested records too.
  for (const XOBRA_CString* text :
       {&p.displayId, &p.emailId, &p.friendly, &p.state, &p.awayMsg, &p.profileMsg, &p.statusMsg, &p.buddyIcon,
        &p.presenceIcon, &p.ipCountry, &p.userType, &p.phoneNumber, &p.cellNumber, &p.smsNumber, &p.workNumber,
        &p.otherNumber, &p.imserv, &p.service, &p.lifestreamStatusData.activityId, &p.location.city,
        &p.location.accu_string})
    EXPECT_TRUE(text->IsEmpty());
  // With no element to read, the numbers must come from the record's own initial values. An
  // uninitialised member would show here.
  for (std::int32_t number : {p.onlineTime, p.idleTime, p.awayTime, p.statusTime, p.memberSince, p.sqaroIndex,
                              p.lsCrossPostingChanged, p.lifestreamStatusData.numComments, p.smsSegment.single,
                              p.smsSegment.initial, p.smsSegment.trailing})
    EXPECT_EQ(number, 0);
  for (bool flag : {p.pending, p.contact, p.nonBuddy, p.recent, p.bot, p.shared, p.bebo, p.invisible,
                    p.updatedBuddyInfo})
    EXPECT_FALSE(flag);
  EXPECT_TRUE(p.capabilities.empty());
}

TEST(QaroPresenceTest, EveryFieldAndNestedRecord) {
  // Each element gets a value that can be told from its neighbours, so a field filled from the
  // wrong element is noticed. The flags are written as "1", "true" and "yes" to take in the
  // accepted spellings.
  const auto p = ReadRecord<qarotype::Presence>(
      "<presence>"
      "<aimId>alice</aimId><displayId>Alice</displayId><emailId>a@x</emailId><friendly>Al</friendly>"
      "<state>away</state><onlineTime>10</onlineTime><idleTime>11</idleTime><awayTime>12</awayTime>"
      "<statusTime>13</statusTime><awayMsg>brb</awayMsg><profileMsg>pm</profileMsg><statusMsg>sm</statusMsg>"
      "<lifestreamStatusData><activityId>act</activityId><numComments>3</numComments>"
      "<numMediaIds>4</numMediaIds><locationId>loc</locationId><lat>1.5</lat><lon>-2.25</lon>"
      "</lifestreamStatusData>"
      "<buddyIcon>http://i/1</buddyIcon><presenceIcon>http://i/2</presenceIcon><memberSince>1999</memberSince>"
      "<capabilities><c>094613504C7F11D18222444553540000</c></capabilities>"
      "<location><desc>d</desc><street>s</street><city>c</city><country>co</country><state>st</state>"
      "<postcode>pc</postcode><accuracy>5.0</accuracy><lat>55.7</lat><lon>37.6</lon>"
      "<accu_string>5 m</accu_string></location>"
      "<ipCountry>ru</ipCountry><pending>1</pending><contact>true</contact><nonBuddy>yes</nonBuddy>"
      "<recent>1</recent><bot>1</bot><shared>1</shared>"
      "<smsSegment><single>160</single><initial>153</initial><trailing>7</trailing></smsSegment>"
      "<userType>sms</userType><phoneNumber>1</phoneNumber><cellNumber>2</cellNumber><smsNumber>3</smsNumber>"
      "<workNumber>4</workNumber><otherNumber>5</otherNumber><bebo>1</bebo><sqaroIndex>9</sqaroIndex>"
      "<invisible>1</invisible><imserv>ims</imserv><service>facebook</service>"
      "<updatedBuddyInfo>1</updatedBuddyInfo><lsCrossPostingChanged>2</lsCrossPostingChanged>"
      "</presence>");
  EXPECT_EQ(N(p.displayId), "Alice");
  EXPECT_EQ(N(p.emailId), "a@x");
  EXPECT_EQ(N(p.friendly), "Al");
  // The location has a state of its own, "st". This one stays "away" because a record reads its
  // direct children and not deeper levels.
  EXPECT_EQ(N(p.state), "away");
  // 10 + 11 + 12 + 13 is 46, so a time that was not read leaves the sum short.
  EXPECT_EQ(p.onlineTime + p.idleTime + p.awayTime + p.statusTime, 46);
  // Joining the texts checks content and assignment at once: two swapped fields would change the
  // order of the letters.
  EXPECT_EQ(N(p.awayMsg) + N(p.profileMsg) + N(p.statusMsg), "brbpmsm");
  EXPECT_EQ(N(p.lifestreamStatusData.activityId), "act");
  EXPECT_EQ(p.lifestreamStatusData.numComments, 3);
  EXPECT_EQ(p.lifestreamStatusData.numMediaIds, 4);
  EXPECT_EQ(N(p.lifestreamStatusData.locationId), "loc");
  // Coordinates are kept as text in the server's own spelling, so there is no rounding and no
  // dependence on the decimal sign of a locale.
  EXPECT_EQ(N(p.lifestreamStatusData.lon), "-2.25");
  EXPECT_EQ(N(p.buddyIcon), "http://i/1");
  EXPECT_EQ(N(p.presenceIcon), "http://i/2");
  EXPECT_EQ(p.memberSince, 1999);
  ASSERT_EQ(p.capabilities.size(), 1u);
  // The six parts are d, s, c, co, st and pc, joined in that order.
  EXPECT_EQ(N(p.location.desc) + N(p.location.street) + N(p.location.city) + N(p.location.country) +
                N(p.location.state) + N(p.location.postcode),
            "dsccostpc");
  EXPECT_EQ(N(p.location.accuracy), "5.0");
  EXPECT_EQ(N(p.location.lat), "55.7");
  EXPECT_EQ(N(p.location.accu_string), "5 m");
  EXPECT_EQ(N(p.ipCountry), "ru");
  EXPECT_TRUE(p.pending && p.contact && p.nonBuddy && p.recent && p.bot && p.shared && p.bebo && p.invisible &&
              p.updatedBuddyInfo);
  EXPECT_EQ(p.smsSegment.single, 160);
  EXPECT_EQ(p.smsSegment.initial, 153);
  EXPECT_EQ(p.smsSegment.trailing, 7);
  EXPECT_EQ(N(p.userType), "sms");
  EXPECT_EQ(N(p.phoneNumber) + N(p.cellNumber) + N(p.smsNumber) + N(p.workNumber) + N(p.otherNumber), "12345");
  EXPECT_EQ(p.sqaroIndex, 9);
  EXPECT_EQ(N(p.imserv), "ims");
  EXPECT_EQ(N(p.service), "facebook");
  // A number field, although its name sounds like a flag: the 2 is kept, where a boolean would
  // have turned it into true.
  EXPECT_EQ(p.lsCrossPostingChanged, 2);

  // A copy is a complete, independent value.
  qarotype::Presence copy = p;
  // Clearing the copy's list must not touch the original, which would happen if the two shared
  // their storage.
  copy.capabilities.clear();
  EXPECT_EQ(p.capabilities.size(), 1u);
  EXPECT_EQ(N(copy.location.city), "c");
}

TEST(QaroPresenceTest, WebRtcMessageEventData) {
  // The source is a full presence record inside the event, and the remaining fields are plain
  // texts.
  const auto d = ReadRecord<qarotype::WebRtcMessageEventData>(
      "<eventData><source><aimId>bob</aimId><state>online</state></source><subtype>invite</subtype>"
      "<uuidCapability>cap</uuidCapability><guidSession>{G}</guidSession><stun_ip_list>1.1.1.1,2.2.2.2</stun_ip_list>"
      "<udp_relay_ip_list>u</udp_relay_ip_list><tcp_relay_ip_list>t</tcp_relay_ip_list>"
      "<signalling_json>{&quot;a&quot;:1}</signalling_json><conference_guid>cg</conference_guid>"
      "<conference_member_list>m1,m2</conference_member_list><version>2</version></eventData>");
  EXPECT_EQ(N(d.source.aimId), "bob");
  EXPECT_EQ(N(d.source.state), "online");
  EXPECT_EQ(N(d.subtype), "invite");
  EXPECT_EQ(N(d.uuidCapability), "cap");
  EXPECT_EQ(N(d.guidSession), "{G}");
  // The address list stays one text with its commas. Splitting it is left to the user of the
  // record.
  EXPECT_EQ(N(d.stun_ip_list), "1.1.1.1,2.2.2.2");
  EXPECT_EQ(N(d.udp_relay_ip_list) + N(d.tcp_relay_ip_list), "ut");
  // The entities are decoded while reading, so the text is ready for a JSON parser.
  EXPECT_EQ(N(d.signalling_json), "{\"a\":1}");
  EXPECT_EQ(N(d.conference_guid), "cg");
  EXPECT_EQ(N(d.conference_member_list), "m1,m2");
  EXPECT_EQ(N(d.version), "2");

  // An empty source element gives a default presence, so the nested record can be read without a
  // null check.
  const auto bare = ReadRecord<qarotype::WebRtcMessageEventData>("<eventData><source/></eventData>");
  EXPECT_TRUE(bare.source.aimId.IsEmpty());
  EXPECT_TRUE(bare.source.capabilities.empty());
}

TEST(QaroBuddyListTest, GroupsAndBuddiesInDocumentOrder) {
  // The groups are named group, grp and anything, and one of the buddies is called other. Inside a
  // list each child element is an entry whatever its name, and its position decides its index.
  const auto event = ReadRecord<qarotype::BuddyListEvent>(
      "<event><type>buddylist</type><eventData><groups>"
      "<group><name>Friends</name><collapsed>true</collapsed><recent>1</recent><bot>no</bot><shared></shared>"
      "<smart>2</smart><imserv>i</imserv><service>gtalk</service>"
      "<groupPermissions><p><permission>read</permission></p><q><permission>write</permission></q>"
      "<r/></groupPermissions>"
      "<userPermissions><u><permission>own</permission></u></userPermissions>"
      "<buddies><buddy><aimId>b1</aimId><state>online</state></buddy>"
      "<other><aimId>b2</aimId><capabilities><c>X</c></capabilities></other></buddies></group>"
      "<grp><name>Work</name><smart>x</smart></grp>"
      "<anything><name>Third</name></anything>"
      "</groups></eventData></event>");
  EXPECT_EQ(N(event.type), "buddylist");
  const auto& groups = event.eventData.groups;
  // An ASSERT, because the indexes used below would run past the end of a shorter list.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(N(groups[0].name), "Friends");
  EXPECT_EQ(N(groups[1].name), "Work");
  EXPECT_EQ(N(groups[2].name), "Third");
  const qarotype::Group& g = groups[0];
  EXPECT_TRUE(g.collapsed);
  EXPECT_TRUE(g.recent);
  EXPECT_FALSE(g.bot);
  // An element that is present but empty reads as false, the same as a missing one.
  EXPECT_FALSE(g.shared);
  EXPECT_EQ(g.smart, 2);
  EXPECT_EQ(N(g.imserv), "i");
  EXPECT_EQ(N(g.service), "gtalk");
  // The empty element r counts as a third entry, with an empty permission, so the size of the list
  // is not the number of permissions granted.
  ASSERT_EQ(g.groupPermissions.size(), 3u);
  EXPECT_EQ(N(g.groupPermissions[0].permission), "read");
  EXPECT_EQ(N(g.groupPermissions[1].permission), "write");
  EXPECT_TRUE(g.groupPermissions[2].permission.IsEmpty());
  ASSERT_EQ(g.userPermissions.size(), 1u);
  EXPECT_EQ(N(g.userPermissions[0].permission), "own");
  ASSERT_EQ(g.buddies.size(), 2u);
  EXPECT_EQ(N(g.buddies[0].aimId), "b1");
  EXPECT_EQ(N(g.buddies[0].state), "online");
  EXPECT_EQ(N(g.buddies[1].aimId), "b2");
  // Buddies are read by the same presence rules, including a list nested inside a list entry.
  ASSERT_EQ(g.buddies[1].capabilities.size(), 1u);

  const qarotype::Group& w = groups[1];
  // The text "x" has no leading digits, so the number is 0, which cannot be told from a missing
  // element.
  EXPECT_EQ(w.smart, 0);
  EXPECT_FALSE(w.collapsed || w.recent || w.bot || w.shared);
  EXPECT_TRUE(w.imserv.IsEmpty() && w.service.IsEmpty());
  // A group with no more than a name has empty lists, so loops over them need no special case.
  EXPECT_TRUE(w.groupPermissions.empty() && w.userPermissions.empty() && w.buddies.empty());

  // The event is a complete value: a copy keeps every buddy.
  const qarotype::BuddyListEvent copy = event;
  EXPECT_EQ(N(copy.eventData.groups[0].buddies[1].aimId), "b2");
}

TEST(QaroBuddyListTest, MissingGroupsAndDoubleReading) {
  const auto event = ReadRecord<qarotype::BuddyListEvent>("<event><type>buddylist</type><eventData/></event>");
  EXPECT_EQ(N(event.type), "buddylist");
  // An event without a groups element is valid and gives no groups.
  EXPECT_TRUE(event.eventData.groups.empty());

  // Two groups read twice come out as 1, 2, 1, 2.
  XmlDoc doc("<data><groups><a><name>1</name></a><b><name>2</name></b></groups></data>");
  qarotype::BuddyListEventData data;
  data.Parse(doc.get());
  data.Parse(doc.get());
  ASSERT_EQ(data.groups.size(), 4u);
  // Index 3 is the second group of the second reading, so the new entries go after the old ones in
  // document order.
  EXPECT_EQ(N(data.groups[3].name), "2");
}

TEST(QaroPermitDenyRecordTest, ListsAndMode) {
  // These lists hold bare texts: an entry is the content of the child element itself, so x is
  // taken just like aimId.
  const auto r = ReadRecord<qarotype::PDResultsGet>(
      "<data><pdMode>permitSome</pdMode><allows><aimId>a1</aimId><x>a2</x></allows>"
      "<blocks><aimId>b&amp;1</aimId></blocks><ignores/><dontWantToKnows><d>w</d></dontWantToKnows></data>");
  EXPECT_EQ(N(r.pdMode), "permitSome");
  ASSERT_EQ(r.allows.size(), 2u);
  EXPECT_EQ(N(r.allows[0]), "a1");
  EXPECT_EQ(N(r.allows[1]), "a2");
  ASSERT_EQ(r.blocks.size(), 1u);
  // Entities are decoded in list entries in the same way as in single fields.
  EXPECT_EQ(N(r.blocks[0]), "b&1");
  // An element without children gives an empty list, not an entry with an empty login.
  EXPECT_TRUE(r.ignores.empty());
  ASSERT_EQ(r.dontWantToKnows.size(), 1u);

  // An answer with an empty data element is readable too: no mode and four empty lists.
  const auto empty = ReadRecord<qarotype::PDResultsGet>("<data/>");
  EXPECT_TRUE(empty.pdMode.IsEmpty());
  EXPECT_TRUE(empty.allows.empty() && empty.blocks.empty() && empty.ignores.empty() && empty.dontWantToKnows.empty());
}

}  // namespace
