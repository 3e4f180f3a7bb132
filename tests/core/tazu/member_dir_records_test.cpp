// Directory records read from hand-written XML: a profile with every field,
// the derived icon address, the list rules (any child name, first element
// only, appending), flags against texts, and the counters and entries of a
// directory answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qarotype/member_dir.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::U;
using tazu_test::XmlDoc;

// Every element of a profile, in an order unlike the record's, with
// entities, blanks and numbers in the C library's forms.
const char* kFullProfile =
    "<profile>"
    "<showMyBIDefault>1</showMyBIDefault><searchableDefault>no</searchableDefault>"
    "<allowEditInfo>false</allowEditInfo><allowSearchable>true</allowSearchable>"
    "<matchFlag>m</matchFlag><webAware>1</webAware><authRequired>yes</authRequired>"
    "<validatedCellular>+79001234567</validatedCellular><autoSms>0</autoSms><hideFlag>x</hideFlag>"
    "<statusLine>At &amp; work</statusLine><betaFlag>-3</betaFlag><hideLevel>friends</hideLevel>"
    "<allowEmail>true</allowEmail><userType>icq</userType><lastupdated>1355000000</lastupdated>"
    "<localLangCd>ru</localLangCd><photo>1</photo><partnerIds>p1,p2</partnerIds><online>true</online>"
    "<tz>-180</tz><hairColor>brown</hairColor><height> 182cm</height><smoking>no</smoking>"
    "<sexualOrientation>s</sexualOrientation><religion>r</religion><children>2</children>"
    "<anniversary>20100101</anniversary>"
    "<pasts><x><text>School 5</text><code>p1</code></x></pasts>"
    "<groups><g><text>Chess</text><code>g1</code></g><g><text>Go</text><code>g2</code></g></groups>"
    "<interests><i><text>Music</text><code>101</code></i></interests>"
    "<studies><study><instituteType>uni</instituteType><instituteName>MSU</instituteName>"
    "<degree>MSc</degree><major>Maths</major><studiesYear>1999</studiesYear></study></studies>"
    "<education>higher</education>"
    "<phones><phone><phone>+7 900</phone><type>mobile</type></phone>"
    "<p><phone>123</phone><type>homeFax</type></p></phones>"
    "<emails><email><addr>a@b.c</addr><hide>0</hide><primary>1</primary></email>"
    "<email><addr>d@e.f</addr><hide>secret</hide><primary>false</primary></email></emails>"
    "<pendingEmail>new@b.c</pendingEmail><validatedEmail>a@b.c</validatedEmail>"
    "<lang3>de</lang3><lang2>en</lang2>"
    "<originAddress><a><street>Old st</street><city>Tver</city><state>TV</state><zip>170000</zip>"
    "<country>RU</country></a></originAddress>"
    "<privateKey>pk-1</privateKey><birthDate>19800101</birthDate><aboutMe>&lt;me&gt;</aboutMe>"
    "<jobs><job><title>Dev</title><company>Acme</company><website>acme.ru</website>"
    "<department>R&amp;D</department><industry>IT</industry><subIndustry>Web</subIndustry>"
    "<startDate>2001</startDate><endDate>2005</endDate><street>Main</street><city>Moscow</city>"
    "<state>MO</state><zip>101000</zip><country>RU</country></job></jobs>"
    "<lang1>ru</lang1><relationshipStatus>married</relationshipStatus><website1>me.ru</website1>"
    "<friendlyName>Vasya &#1042;</friendlyName>"
    "<homeAddress><a><street>Tverskaya 1</street><city>Moscow</city><state>MO</state><zip>125009</zip>"
    "<country>RU</country></a></homeAddress>"
    "<gender>Male</gender><lastName>Pupkin</lastName><firstName>Vasily</firstName>"
    "<aimId>12345678</aimId>"
    "</profile>";

// Gives each test its own in-memory settings map, installed through a scoped slot. The constructor
// body runs after both members are built, so the address it writes lands in the map the slot was
// given. gtest creates a new fixture for each test, so the test that empties the address later
// does not affect its neighbours.
class MemberDirRecordsTest : public ::testing::Test {
 protected:
  // The web API's address the icon addresses are built on.
  MemberDirRecordsTest() : slot_(settings_) { settings_->SetText(QaroSettingsKeys::kApiUrl, "http://api.test:81/"); }

  // Has to stay declared above slot_: members are initialised in declaration order, and slot_'s
  // initialiser reads this pointer.
  std::shared_ptr<tazu_test::MapSettings> settings_ = std::make_shared<tazu_test::MapSettings>();
  velkin_test::ScopedSettingsSlot slot_;
};

// Reads the whole hand-written record once and checks it field by field. List sizes are checked
// with ASSERT, because the lines after them index into the list and a missing item must end the
// test, not read past the end.
TEST_F(MemberDirRecordsTest, ProfileWithEveryField) {
  XmlDoc doc(kFullProfile);
  ASSERT_TRUE(doc.ok);
  qarotype::MemberDirProfile p;
  EXPECT_EQ(p.Parse(doc.get()), 0);
  EXPECT_EQ(N(p.aimId), "12345678");
  EXPECT_EQ(N(p.firstName), "Vasily");
  EXPECT_EQ(N(p.lastName), "Pupkin");
  EXPECT_EQ(N(p.gender), "Male");
  ASSERT_EQ(p.homeAddress.size(), 1u);
  EXPECT_EQ(N(p.homeAddress[0].street), "Tverskaya 1");
  EXPECT_EQ(N(p.homeAddress[0].city), "Moscow");
  EXPECT_EQ(N(p.homeAddress[0].state), "MO");
  EXPECT_EQ(N(p.homeAddress[0].zip), "125009");
  EXPECT_EQ(N(p.homeAddress[0].country), "RU");
  // Character reference 1042 is 0x412, which in UTF-8 is the two bytes D0 92, so the reference
  // must be decoded before the text is stored.
  EXPECT_EQ(N(p.friendlyName), "Vasya \xD0\x92");
  EXPECT_EQ(N(p.website1), "me.ru");
  EXPECT_EQ(N(p.relationshipStatus), "married");
  EXPECT_EQ(N(p.lang1), "ru");
  ASSERT_EQ(p.jobs.size(), 1u);
  const qarotype::Job& job = p.jobs[0];
  EXPECT_EQ(N(job.title), "Dev");
  EXPECT_EQ(N(job.company), "Acme");
  EXPECT_EQ(N(job.website), "acme.ru");
  EXPECT_EQ(N(job.department), "R&D");
  EXPECT_EQ(N(job.industry), "IT");
  EXPECT_EQ(N(job.subIndustry), "Web");
  // Job dates are plain integers: the year 2001 is stored as the number 2001, with no calendar
  // conversion.
  EXPECT_EQ(job.startDate, 2001);
  EXPECT_EQ(job.endDate, 2005);
  EXPECT_EQ(N(job.street), "Main");
  EXPECT_EQ(N(job.city), "Moscow");
  EXPECT_EQ(N(job.state), "MO");
  EXPECT_EQ(N(job.zip), "101000");
  EXPECT_EQ(N(job.country), "RU");
  // The escaped brackets become part of the text. They must not be taken for a child element named
  // "me".
  EXPECT_EQ(N(p.aboutMe), "<me>");
  // Dates of eight digits also stay one number, year first, so 1 January 1980 is 19800101.
  EXPECT_EQ(p.birthDate, 19800101);
  EXPECT_EQ(N(p.privateKey), "pk-1");
  ASSERT_EQ(p.originAddress.size(), 1u);
  EXPECT_EQ(N(p.originAddress[0].street), "Old st");
  EXPECT_EQ(N(p.originAddress[0].city), "Tver");
  EXPECT_EQ(N(p.originAddress[0].state), "TV");
  EXPECT_EQ(N(p.originAddress[0].zip), "170000");
  EXPECT_EQ(N(p.originAddress[0].country), "RU");
  EXPECT_EQ(N(p.lang2), "en");
  EXPECT_EQ(N(p.lang3), "de");
  EXPECT_EQ(N(p.validatedEmail), "a@b.c");
  EXPECT_EQ(N(p.pendingEmail), "new@b.c");
  ASSERT_EQ(p.emails.size(), 2u);
  EXPECT_EQ(N(p.emails[0].addr), "a@b.c");
  // The two addresses cover both sides of the flag reading: "0" and "false" give false, while "1"
  // and an unknown word such as "secret" give true.
  EXPECT_FALSE(p.emails[0].hide);
  EXPECT_TRUE(p.emails[0].primary);
  EXPECT_EQ(N(p.emails[1].addr), "d@e.f");
  EXPECT_TRUE(p.emails[1].hide);
  EXPECT_FALSE(p.emails[1].primary);
  ASSERT_EQ(p.phones.size(), 2u);
  EXPECT_EQ(N(p.phones[0].phone), "+7 900");
  EXPECT_EQ(N(p.phones[0].type), "mobile");
  EXPECT_EQ(N(p.phones[1].phone), "123");
  EXPECT_EQ(N(p.phones[1].type), "homeFax");
  EXPECT_EQ(N(p.education), "higher");
  ASSERT_EQ(p.studies.size(), 1u);
  EXPECT_EQ(N(p.studies[0].instituteType), "uni");
  EXPECT_EQ(N(p.studies[0].instituteName), "MSU");
  EXPECT_EQ(N(p.studies[0].degree), "MSc");
  EXPECT_EQ(N(p.studies[0].major), "Maths");
  EXPECT_EQ(p.studies[0].studiesYear, 1999);
  ASSERT_EQ(p.interests.size(), 1u);
  EXPECT_EQ(N(p.interests[0].text), "Music");
  EXPECT_EQ(N(p.interests[0].code), "101");
  ASSERT_EQ(p.groups.size(), 2u);
  EXPECT_EQ(N(p.groups[1].text), "Go");
  EXPECT_EQ(N(p.groups[1].code), "g2");
  ASSERT_EQ(p.pasts.size(), 1u);
  EXPECT_EQ(N(p.pasts[0].text), "School 5");
  EXPECT_EQ(p.anniversary, 20100101);
  EXPECT_EQ(p.children, 2);
  EXPECT_EQ(N(p.religion), "r");
  EXPECT_EQ(N(p.sexualOrientation), "s");
  EXPECT_FALSE(p.smoking);
  // The source text is " 182cm": the leading blank is skipped, the digits are read and reading
  // stops at the "c", which leaves 182.
  EXPECT_EQ(p.height, 182);
  EXPECT_EQ(N(p.hairColor), "brown");
  EXPECT_EQ(p.tz, -180);
  EXPECT_TRUE(p.online);
  EXPECT_EQ(N(p.partnerIds), "p1,p2");
  EXPECT_TRUE(p.photo);
  // No element carries this address; it is built from the login. The aimId element comes last in
  // the XML, so the result does not depend on where it stands. The setting ends in a slash and the
  // path starts with one, yet only one slash appears between them.
  EXPECT_EQ(N(p.buddyIconUrl), "http://api.test:81/expressions/get?t=12345678&f=native&type=buddyIcon");
  EXPECT_EQ(N(p.localLangCd), "ru");
  EXPECT_EQ(p.lastupdated, 1355000000);
  EXPECT_EQ(N(p.userType), "icq");
  EXPECT_TRUE(p.allowEmail);
  EXPECT_EQ(N(p.hideLevel), "friends");
  // Read as a number despite its name, so -3 survives instead of collapsing to true.
  EXPECT_EQ(p.betaFlag, -3);
  EXPECT_EQ(N(p.statusLine), "At & work");
  EXPECT_TRUE(p.hideFlag);  // any other word is true
  // Here "0" is a flag and gives false; the privacy fields further down hold similar words but
  // must keep them as text.
  EXPECT_FALSE(p.autoSms);
  EXPECT_EQ(N(p.validatedCellular), "+79001234567");
  EXPECT_TRUE(p.authRequired);
  EXPECT_TRUE(p.webAware);
  EXPECT_EQ(N(p.matchFlag), "m");
  // Privacy settings stay the texts the server sent.
  EXPECT_EQ(N(p.allowSearchable), "true");
  // Guards against turning this field into a bool: "false", "no" and "1" have to come back letter
  // for letter.
  EXPECT_EQ(N(p.allowEditInfo), "false");
  EXPECT_EQ(N(p.searchableDefault), "no");
  EXPECT_EQ(N(p.showMyBIDefault), "1");

  // A copy is member-wise.
  const qarotype::MemberDirProfile copy = p;
  // The lists are compared through the copy, so nested records such as jobs must be copied along
  // with the plain fields.
  EXPECT_EQ(copy.groups.size(), 2u);
  EXPECT_EQ(N(copy.jobs[0].company), "Acme");
}

// An info element is a wrapper around one profile. Fields standing beside the profile must not
// leak into it: of the two logins here, "outer" is ignored and "bob" is taken.
TEST_F(MemberDirRecordsTest, InfoReadsItsProfileOnly) {
  XmlDoc doc("<info><aimId>outer</aimId><profile><aimId>bob</aimId></profile></info>");
  ASSERT_TRUE(doc.ok);
  qarotype::MemberDirInfo info;
  EXPECT_EQ(info.Parse(doc.get()), 0);
  EXPECT_EQ(N(info.profile.aimId), "bob");
  EXPECT_EQ(N(info.profile.buddyIconUrl), "http://api.test:81/expressions/get?t=bob&f=native&type=buddyIcon");
  // Elements absent from the XML leave empty texts, empty lists, zero and false, so a new record
  // needs no separate reset before it is read.
  EXPECT_TRUE(info.profile.firstName.IsEmpty());
  EXPECT_TRUE(info.profile.jobs.empty());
  EXPECT_EQ(info.profile.birthDate, 0);
  EXPECT_FALSE(info.profile.online);

  // With no profile element the read still returns 0 and the profile stays empty. A caller cannot
  // tell from the result alone that the profile was missing; an empty login shows it.
  XmlDoc bare("<info><firstName>x</firstName></info>");
  qarotype::MemberDirInfo empty;
  EXPECT_EQ(empty.Parse(bare.get()), 0);
  EXPECT_TRUE(empty.profile.aimId.IsEmpty());
  EXPECT_TRUE(empty.profile.firstName.IsEmpty());
}

// Checks that the icon address depends on the login alone. The "photo" flag plays no part: "1"
// without a login gives no address, and "0" with a login still gives one.
TEST_F(MemberDirRecordsTest, IconAddress) {
  struct Case {
    const char* xml;
    const char* url;
  } cases[] = {
      // No login: no address, whatever "photo" says.
      {"<p><photo>1</photo><firstName>a</firstName></p>", ""},
      {"<p><aimId></aimId></p>", ""},
      // The login is inserted as stored, without encoding.
      {"<p><aimId>a&amp;b c?d</aimId></p>", "http://api.test:81/expressions/get?t=a&b c?d&f=native&type=buddyIcon"},
      {"<p><photo>0</photo><aimId>x@y.z</aimId></p>",
       "http://api.test:81/expressions/get?t=x@y.z&f=native&type=buddyIcon"},
  };
  // A new profile for every row matters here, because a read without a login keeps whatever
  // address the record already had, and a reused record would carry one row's address into the
  // next.
  for (const Case& c : cases) {
    XmlDoc doc(c.xml);
    ASSERT_TRUE(doc.ok) << c.xml;
    qarotype::MemberDirProfile p;
    p.Parse(doc.get());
    EXPECT_EQ(N(p.buddyIconUrl), c.url) << c.xml;
  }
  // An empty login leaves an earlier address; a new login rebuilds it.
  qarotype::MemberDirProfile p;
  // A value the builder would not produce, so that finding it again after the read proves the
  // field was left untouched.
  p.buddyIconUrl = U("kept");
  XmlDoc none("<p/>");
  p.Parse(none.get());
  EXPECT_EQ(N(p.buddyIconUrl), "kept");
  XmlDoc some("<p><aimId>n</aimId></p>");
  // The same record is read again on purpose: the login "n" must replace "kept".
  p.Parse(some.get());
  EXPECT_EQ(N(p.buddyIconUrl), "http://api.test:81/expressions/get?t=n&f=native&type=buddyIcon");

  // The default web API over plain HTTP.
  settings_->SetText(QaroSettingsKeys::kApiUrl, "");
  // Calls the builder directly, after the setting was emptied. The new value takes effect at once,
  // so the address is looked up on each call and not remembered from the earlier reads.
  EXPECT_EQ(N(qarotype::MemberDirBuddyIconUrl(U("q"))),
            "http://api.tazu.net/expressions/get?t=q&f=native&type=buddyIcon");
}

// Walks through the list reading with one document, then reads that document again into the same
// record to show what accumulates.
TEST_F(MemberDirRecordsTest, ListRules) {
  // Three phones under any names, one of them without fields; separate
  // interest lists; only the first "jobs"; both address lists.
  XmlDoc doc(
      "<p><phones><a><phone>1</phone><type>home</type></a><b/><c><type>work</type><phone>3</phone></c></phones>"
      "<interests><i><text>x</text></i></interests>"
      "<jobs><j><title>first</title></j></jobs><jobs><j><title>second</title></j></jobs>"
      "<homeAddress><h><city>A</city></h></homeAddress><originAddress><o><city>B</city></o><o/></originAddress>"
      "</p>");
  ASSERT_TRUE(doc.ok);
  qarotype::MemberDirProfile p;
  p.Parse(doc.get());
  // The empty element <b/> still counts as an entry, so positions in the list match positions in
  // the XML: 3 children, 3 phones, the middle one blank.
  ASSERT_EQ(p.phones.size(), 3u);
  EXPECT_EQ(N(p.phones[0].phone), "1");
  EXPECT_TRUE(p.phones[1].phone.IsEmpty());
  EXPECT_TRUE(p.phones[1].type.IsEmpty());
  EXPECT_EQ(N(p.phones[2].phone), "3");
  // In this entry the type comes before the phone, so the fields are found by name and not by
  // position.
  EXPECT_EQ(N(p.phones[2].type), "work");
  // Interests, groups and pasts hold entries of the same text and code form, so this checks that
  // one list's entries do not end up in the others.
  EXPECT_EQ(p.interests.size(), 1u);
  EXPECT_TRUE(p.groups.empty());
  EXPECT_TRUE(p.pasts.empty());
  ASSERT_EQ(p.jobs.size(), 1u);
  EXPECT_EQ(N(p.jobs[0].title), "first");
  ASSERT_EQ(p.homeAddress.size(), 1u);
  EXPECT_EQ(N(p.homeAddress[0].city), "A");
  // The second origin address comes from the empty <o/>, which is kept just like the empty phone
  // above.
  ASSERT_EQ(p.originAddress.size(), 2u);
  EXPECT_EQ(N(p.originAddress[0].city), "B");

  // A second read appends behind the items already held.
  p.Parse(doc.get());
  // Each list doubles: phones 3 + 3 = 6, jobs 1 + 1 = 2, origin addresses 2 + 2 = 4. Code that
  // wants just the latest answer must read into a new record.
  EXPECT_EQ(p.phones.size(), 6u);
  EXPECT_EQ(p.jobs.size(), 2u);
  EXPECT_EQ(p.originAddress.size(), 4u);
}

// Pins the words that mean false: "0", "no", "false" and the empty text. The test is on the word
// and not on its numeric value, which is why "00" gives true.
TEST_F(MemberDirRecordsTest, EmailHideFlag) {
  struct Case {
    const char* hide;
    bool value;
  } cases[] = {{"0", false}, {"no", false}, {"false", false}, {"", false},
               {"1", true},  {"yes", true}, {"maybe", true},  {"00", true}};
  for (const Case& c : cases) {
    // The std::string on the left makes the plus signs join texts; two plain character pointers
    // could not be added.
    XmlDoc doc(std::string("<e><addr>a</addr><hide>") + c.hide + "</hide></e>");
    qarotype::Email email;
    email.Parse(doc.get());
    EXPECT_EQ(email.hide, c.value) << c.hide;
    // The XML has no "primary" element in any row, so that flag must stay false whatever "hide"
    // says.
    EXPECT_FALSE(email.primary);
  }
}

TEST_F(MemberDirRecordsTest, NumbersReadLikeTheCLibrary) {
  XmlDoc doc(
      "<p><birthDate>abc</birthDate><height>  -12x</height><tz>99999999999</tz><children>+7</children></p>");
  qarotype::MemberDirProfile p;
  p.Parse(doc.get());
  // Text without leading digits gives 0, the same value as an absent element, so the two cases
  // cannot be told apart afterwards.
  EXPECT_EQ(p.birthDate, 0);
  // Blanks are skipped, the sign is taken and reading stops at "x": "  -12x" gives -12.
  EXPECT_EQ(p.height, -12);
  EXPECT_EQ(p.tz, 2147483647);  // saturates instead of overflowing
  EXPECT_EQ(p.children, 7);
}

// Reads a page of search results: three counters, then the entries, each wrapping a profile. The
// values fit a later page, with 20 skipped and 2 delivered out of 42.
TEST_F(MemberDirRecordsTest, SearchResults) {
  XmlDoc doc(
      "<results><nTotal>42</nTotal><nSkipped>20</nSkipped><nProfiles>2</nProfiles>"
      "<infoArray><info><profile><aimId>111</aimId><firstName>A</firstName></profile></info>"
      "<anything><profile><aimId>222</aimId></profile></anything></infoArray></results>");
  ASSERT_TRUE(doc.ok);
  qarotype::MemberDirSearchResults results;
  EXPECT_EQ(results.Parse(doc.get()), 0);
  EXPECT_EQ(results.total, 42);
  EXPECT_EQ(results.skipped, 20);
  // This number is the server's own count, read from nProfiles, while entries is filled from
  // infoArray. The two agree here but come from different elements.
  EXPECT_EQ(results.profiles, 2);
  ASSERT_EQ(results.entries.size(), 2u);
  EXPECT_EQ(N(results.entries[0].profile.aimId), "111");
  EXPECT_EQ(N(results.entries[0].profile.firstName), "A");
  // The second entry is named "anything" and is still read, since entries are taken by position
  // under infoArray and not by name.
  EXPECT_EQ(N(results.entries[1].profile.aimId), "222");
  EXPECT_EQ(results.GetCount(), 2);

  // No entries: 17, the counters still read; no element: -1.
  XmlDoc none("<results><nTotal>5</nTotal><infoArray/></results>");
  qarotype::MemberDirSearchResults empty;
  EXPECT_EQ(empty.Parse(none.get()), 17);
  // A non-zero result does not mean the record is unusable: with 17 the total of 5 is still filled
  // in.
  EXPECT_EQ(empty.total, 5);
  EXPECT_EQ(empty.GetCount(), 0);
  qarotype::MemberDirSearchResults nothing;
  EXPECT_EQ(nothing.Parse(nullptr), -1);
}

}  // namespace
