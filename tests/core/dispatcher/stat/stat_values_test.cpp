/*
 * Checks a set of named statistics values in memory, in its binary record form and as XML. The
 * tests fill a StatValues through its operations or by placing entries in its maps, then either
 * look at the maps, write the set out and compare bytes, or read hand-built bytes back in.
 * WrittenPayload and ReadBack are the two halves of the round trip: the first yields the two
 * groups without the outer header, the second puts that header back before reading. The type kept
 * beside each number ties the parts together, because it decides what a reset clears and which
 * zeros the XML leaves out.
 */
#include "core/dispatcher/stat/stat_values.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/dispatcher/stat/stat_tags.h"
#include "stat_test_util.h"

namespace {

using IMStat::StatValues;
using IMStat::StatValueType;
using namespace stat_test;
namespace Tag = IMStat::Tag;

// The entries keep their type as a plain 32-bit number, since a read record may hold values
// outside the enum such as -1. The casts let the tests compare against that number.
constexpr std::int32_t kCounter = static_cast<std::int32_t>(StatValueType::Counter);
constexpr std::int32_t kTotal = static_cast<std::int32_t>(StatValueType::Total);
constexpr std::int32_t kSet = static_cast<std::int32_t>(StatValueType::Set);

// at() throws for a missing name, so a lost entry fails the test instead of being created with a
// default value.
std::int32_t IntOf(const StatValues& values, const char16_t* name) {
  return values.IntValues.at(XOBRA_CString(name))->Value;
}
std::int32_t TypeOf(const StatValues& values, const char16_t* name) {
  return values.IntValues.at(XOBRA_CString(name))->Type;
}

// The payload the value set appends to a record 47.
Bytes WrittenPayload(const StatValues& values) {
  // A new parent is made for each call because taking the bytes of a record consumes its content.
  // PayloadOf then drops the six header bytes, so expected bytes start at the integer group.
  auto parent = std::make_shared<CTLV_Object>(Tag::kValues);
  values.WriteTlv(parent);
  return PayloadOf(parent);
}

StatValues ReadBack(const Bytes& payload) {
  StatValues values;
  // ReadTlv takes the outer record and not its payload, so the payload first gets a header with
  // the values tag and is parsed into a record.
  values.ReadTlv(WithPayload(Tag::kValues, payload));
  return values;
}

// Integers and texts live in two maps, and the operation used last decides the type of an integer
// entry. A text entry has type 3.
TEST(StatValuesTest, OperationsTable) {
  StatValues values;
  values.Increment(u"c");
  values.Increment(u"c");
  values.IncrementTotal(u"t");
  values.SetInt(u"s", 42);
  values.SetString(u"x", u"text");
  EXPECT_EQ(IntOf(values, u"c"), 2);
  EXPECT_EQ(TypeOf(values, u"c"), kCounter);
  EXPECT_EQ(IntOf(values, u"t"), 1);
  EXPECT_EQ(TypeOf(values, u"t"), kTotal);
  EXPECT_EQ(IntOf(values, u"s"), 42);
  EXPECT_EQ(TypeOf(values, u"s"), kSet);
  EXPECT_EQ(values.StringValues.at(XOBRA_CString(u"x"))->Text, XOBRA_CString(u"text"));
  EXPECT_EQ(values.StringValues.at(XOBRA_CString(u"x"))->Type, 3);

  // Each operation takes the value over with its own type.
  values.SetInt(u"c", 5);
  // The number carries over while the type changes: 5 as a set value, 6 as a counter, 7 as a
  // total. The type matters later, because ResetCounters clears counters and leaves totals and set
  // values alone.
  EXPECT_EQ(TypeOf(values, u"c"), kSet);
  values.Increment(u"c");
  EXPECT_EQ(IntOf(values, u"c"), 6);
  EXPECT_EQ(TypeOf(values, u"c"), kCounter);
  values.IncrementTotal(u"c");
  EXPECT_EQ(IntOf(values, u"c"), 7);
  EXPECT_EQ(TypeOf(values, u"c"), kTotal);
  values.SetString(u"x", u"other");
  EXPECT_EQ(values.StringValues.at(XOBRA_CString(u"x"))->Text, XOBRA_CString(u"other"));

  // An empty name is a key like any other in memory.
  values.Increment(u"");
  EXPECT_EQ(IntOf(values, u""), 1);
}

// A reset goes by the type an entry has at that moment, not by how it was first made.
TEST(StatValuesTest, ResetCountersKeepsEntriesAndOtherTypes) {
  StatValues values;
  values.Increment(u"LaunchCount");
  values.IncrementTotal(u"LaunchCountIncremental");
  values.SetInt(u"57", 9);
  values.SetString(u"44", u"device");
  values.SetInt(u"n", 5);
  // "n" starts as a set value of 5 and becomes a counter of 6 here, so the reset below takes it to
  // 0, while "57" was never incremented and keeps its 9.
  values.Increment(u"n");
  values.ResetCounters();
  EXPECT_EQ(IntOf(values, u"LaunchCount"), 0);
  EXPECT_EQ(TypeOf(values, u"LaunchCount"), kCounter);
  EXPECT_EQ(IntOf(values, u"LaunchCountIncremental"), 1);
  EXPECT_EQ(IntOf(values, u"57"), 9);
  EXPECT_EQ(IntOf(values, u"n"), 0);
  EXPECT_EQ(values.StringValues.at(XOBRA_CString(u"44"))->Text, XOBRA_CString(u"device"));
  // Cleared counters stay in the map with value 0: LaunchCount, LaunchCountIncremental, 57 and n.
  EXPECT_EQ(values.IntValues.size(), 4u);
}

// The first increment reaches 2147483647, the largest 32-bit signed number, and the second leaves
// it there instead of wrapping to a negative count.
TEST(StatValuesTest, CounterStopsAtTheTopOfTheRange) {
  StatValues values;
  values.SetInt(u"c", 2147483646);
  values.Increment(u"c");
  values.Increment(u"c");
  EXPECT_EQ(IntOf(values, u"c"), 2147483647);
}

// The maps hold pointers to their entries, so copying the maps alone would share them. The copy
// needs entries of its own, or the later increment and the new text would show up in it.
TEST(StatValuesTest, CopyOwnsItsValues) {
  StatValues values;
  values.Increment(u"c");
  values.SetString(u"s", u"a");
  StatValues copy = values;
  values.Increment(u"c");
  values.SetString(u"s", u"b");
  EXPECT_EQ(IntOf(copy, u"c"), 1);
  EXPECT_EQ(copy.StringValues.at(XOBRA_CString(u"s"))->Text, XOBRA_CString(u"a"));
}

// ---- TLV form ----

TEST(StatValuesTest, EmptySetIsTwelveBytes) {
  // Both groups are written even when they hold nothing: tag 0x21 for integers and tag 0x30 for
  // texts, each a six-byte header with length 0.
  EXPECT_EQ(WrittenPayload(StatValues()), Hex("00 21 00 00 00 00 00 30 00 00 00 00"));
}

// Lengths leave out their own six-byte header. The three fields take 6 + 4 bytes each, which gives
// the entry length 30 (0x1E), and the entry with its header gives the group length 36 (0x24).
// Names are little-endian UTF-16, while tags, lengths and numbers are big-endian.
TEST(StatValuesTest, IntegerEntryBytes) {
  StatValues values;
  // The entry is placed in the map directly so that type 1 and value 2 differ, and swapped fields
  // would show in the bytes.
  values.IntValues.emplace(XOBRA_CString(u"ab"), std::make_shared<IMStat::StatValueInt>(1, 2));
  const Bytes entry = Hex(
      "00 2A 00 00 00 1E"
      " 00 2B 00 00 00 04 61 00 62 00"
      " 00 2C 00 00 00 04 00 00 00 01"
      " 00 2D 00 00 00 04 00 00 00 02");
  EXPECT_EQ(WrittenPayload(values), Concat({Hex("00 21 00 00 00 24"), entry, Hex("00 30 00 00 00 00")}));
}

// A text entry uses the same type tag as an integer entry but its own name and text tags. The
// empty integer group still comes first.
TEST(StatValuesTest, TextEntryBytes) {
  StatValues values;
  values.SetString(u"44", u"Ж");
  const Bytes entry = Concat({TextField(Tag::kStringName, u"44"), Int32Field(Tag::kValueType, 3),
                              TextField(Tag::kStringText, u"Ж")});
  EXPECT_EQ(WrittenPayload(values),
            Concat({Hex("00 21 00 00 00 00"), Record(Tag::kStringValues, Record(Tag::kStringEntry, entry))}));
  // An empty text is a field of length 0.
  StatValues empty;
  empty.SetString(u"e", u"");
  const Bytes payload = WrittenPayload(empty);
  const Bytes tail = Hex("00 31 00 00 00 00");
  ASSERT_GE(payload.size(), tail.size());
  // The text is the last field of the last entry in the last group, so an empty one leaves exactly
  // its header at the end of the payload. The size check above keeps the subtraction inside the
  // buffer.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), payload.end() - tail.size()));
}

// Covers a negative number, an empty text and the name "same" used for both an integer and a text,
// which must come back as two separate entries.
TEST(StatValuesTest, RoundTripKeepsEveryValue) {
  StatValues values;
  values.Increment(u"51");
  values.Increment(u"51");
  values.IncrementTotal(u"LaunchCountIncremental");
  values.SetInt(u"57", -7);
  values.SetString(u"44", u"device-id");
  values.SetString(u"empty", u"");
  values.SetInt(u"same", 1);
  values.SetString(u"same", u"text");
  StatValues back = ReadBack(WrittenPayload(values));
  // Equal sizes are needed first: the loops below look up the original names, so they would not
  // notice extra entries.
  ASSERT_EQ(back.IntValues.size(), values.IntValues.size());
  ASSERT_EQ(back.StringValues.size(), values.StringValues.size());
  for (const auto& [name, value] : values.IntValues) {
    EXPECT_EQ(back.IntValues.at(name)->Type, value->Type);
    EXPECT_EQ(back.IntValues.at(name)->Value, value->Value);
  }
  for (const auto& [name, value] : values.StringValues) {
    EXPECT_EQ(back.StringValues.at(name)->Type, value->Type);
    EXPECT_EQ(back.StringValues.at(name)->Text, value->Text);
  }
}

// Reading adds to what the set already holds. "kept" is not in the record and stays, while "dup"
// goes from 1 to 10 and then to 20, taking its type along with its value.
TEST(StatValuesTest, ReadMergesAndLaterDuplicateWins) {
  StatValues values;
  values.SetInt(u"kept", 1);
  values.SetInt(u"dup", 1);
  const Bytes first = Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"dup"), Int32Field(Tag::kValueType, 0),
                                                     Int32Field(Tag::kIntValue, 10)}));
  const Bytes second = Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"dup"),
                                                      Int32Field(Tag::kValueType, 2), Int32Field(Tag::kIntValue, 20)}));
  values.ReadTlv(WithPayload(Tag::kValues, Record(Tag::kIntValues, Concat({first, second}))));
  EXPECT_EQ(IntOf(values, u"kept"), 1);
  EXPECT_EQ(IntOf(values, u"dup"), 20);
  EXPECT_EQ(TypeOf(values, u"dup"), kTotal);
}

// An absent field and a field of length 0 are different cases for the type: an absent one takes
// the default of its group, 0 for integers and 3 for texts, while an empty one gives -1.
TEST(StatValuesTest, ReadFieldRules) {
  // Fields in another order, an unknown field, an empty type (-1), an empty
  // value (0), a value longer than four bytes (its first four count).
  const Bytes reordered = Record(
      Tag::kIntEntry, Concat({Int32Field(Tag::kIntValue, 7), Record(99, Hex("01 02")), TextField(Tag::kIntName, u"a"),
                              Int32Field(Tag::kValueType, 2)}));
  const Bytes emptyType = Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"b"), Record(Tag::kValueType, {}),
                                                         Int32Field(Tag::kIntValue, 3)}));
  const Bytes emptyValue = Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"c"), Record(Tag::kIntValue, {})}));
  const Bytes longValue = Record(
      Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"d"), Record(Tag::kIntValue, Hex("00 00 00 05 FF FF"))}));
  const Bytes shortValue = Record(
      Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"e"), Record(Tag::kIntValue, Hex("00 05"))}));
  // An entry without a name and one with an empty name are both dropped on reading, although an
  // empty name is accepted in memory.
  const Bytes noName = Record(Tag::kIntEntry, Concat({Int32Field(Tag::kIntValue, 1)}));
  const Bytes emptyName = Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u""), Int32Field(Tag::kIntValue, 1)}));
  // A text entry inside the integer group is passed over by its tag, even though its only field is
  // an integer name.
  const Bytes strangeChild = Record(Tag::kStringEntry, TextField(Tag::kIntName, u"wrong group"));
  const Bytes textEmptyType =
      Record(Tag::kStringEntry, Concat({TextField(Tag::kStringName, u"s"), Record(Tag::kValueType, {})}));
  const Bytes textDefaults = Record(Tag::kStringEntry, TextField(Tag::kStringName, u"t"));

  StatValues values = ReadBack(Concat({
      Record(77, Hex("00 01")),  // an unknown group
      Record(Tag::kIntValues,
             Concat({reordered, emptyType, emptyValue, longValue, shortValue, noName, emptyName, strangeChild})),
      Record(Tag::kStringValues, Concat({textEmptyType, textDefaults})),
  }));
  // Five of the eight children remain, a to e. The two without a usable name and the text entry
  // are gone.
  EXPECT_EQ(values.IntValues.size(), 5u);
  EXPECT_EQ(IntOf(values, u"a"), 7);
  EXPECT_EQ(TypeOf(values, u"a"), kTotal);
  EXPECT_EQ(TypeOf(values, u"b"), -1);
  EXPECT_EQ(IntOf(values, u"b"), 3);
  EXPECT_EQ(IntOf(values, u"c"), 0);
  EXPECT_EQ(TypeOf(values, u"c"), 0);
  EXPECT_EQ(IntOf(values, u"d"), 5);
  EXPECT_EQ(IntOf(values, u"e"), 0);  // too short: as if absent
  EXPECT_EQ(values.StringValues.at(XOBRA_CString(u"s"))->Type, -1);
  EXPECT_EQ(values.StringValues.at(XOBRA_CString(u"t"))->Type, 3);
  EXPECT_TRUE(values.StringValues.at(XOBRA_CString(u"t"))->Text.IsEmpty());
}

TEST(StatValuesTest, EmptyTypeSurvivesAndIsNeitherSkippedNorCleared) {
  const Bytes entry = Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"x"), Record(Tag::kValueType, {}),
                                                     Int32Field(Tag::kIntValue, 0)}));
  StatValues values = ReadBack(Record(Tag::kIntValues, entry));
  values.ResetCounters();
  EXPECT_EQ(IntOf(values, u"x"), 0);
  // Written back as -1.
  StatValues again = ReadBack(WrittenPayload(values));
  EXPECT_EQ(TypeOf(again, u"x"), -1);
  XmlTarget xml;
  values.WriteXml(xml.root);
  // A counter at 0 would be left out, but type -1 is not a counter, so its 0 is written. "x" is
  // not a number, which puts it in list 2.
  EXPECT_EQ(xml.Inner(), R"(<l id="2"><p id="x">0</p></l>)");
}

// Damage costs only the entry it is in: the good entry read before the two broken ones stays.
TEST(StatValuesTest, CutRecordsAreSkippedWithoutReadingPastTheEnd) {
  const Bytes good = Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"good"), Int32Field(Tag::kIntValue, 1)}));
  // An entry whose name field claims more bytes than the entry holds.
  const Bytes damagedInside = Record(Tag::kIntEntry, Concat({Header(Tag::kIntName, 40), Hex("61 00")}));
  // An entry that claims more bytes than the group holds.
  const Bytes cut = Concat({Header(Tag::kIntEntry, 200), Hex("00 2B 00 00")});
  StatValues values = ReadBack(Record(Tag::kIntValues, Concat({good, damagedInside, cut})));
  ASSERT_EQ(values.IntValues.size(), 1u);
  EXPECT_EQ(IntOf(values, u"good"), 1);

  // Every prefix of a valid payload reads without fault.
  StatValues full;
  full.Increment(u"51");
  full.SetString(u"44", u"id");
  const Bytes payload = WrittenPayload(full);
  // The loop includes n equal to the full size, so the whole payload is read too. The full set has
  // one integer and one text, so no prefix may give more than two entries.
  for (std::size_t n = 0; n <= payload.size(); ++n) {
    StatValues part;
    part.ReadTlvBytes(IMStat::ByteView(payload.data(), n));
    EXPECT_LE(part.IntValues.size() + part.StringValues.size(), 2u);
  }
}

// ---- XML form ----

struct XmlCase {
  // Shown through SCOPED_TRACE, so a failure names its row of the table.
  const char* title;
  void (*fill)(StatValues&);
  const char* expected;
};

TEST(StatValuesTest, XmlTable) {
  // Names made of digits alone go to the list with id 1, all others to id 2, and a list without
  // items is not written. Inside a list integers come before texts, whatever the order of the
  // calls.
  const XmlCase cases[] = {
      {"empty set appends nothing", [](StatValues&) {}, ""},
      {"counter raised three times",
       [](StatValues& v) {
         for (int i = 0; i < 3; ++i) v.Increment(u"51");
       },
       R"(<l id="1"><p id="51">3</p></l>)"},
      {"counter at 0 left out",
       [](StatValues& v) {
         v.Increment(u"51");
         v.ResetCounters();
       },
       ""},
      {"set 0 is written", [](StatValues& v) { v.SetInt(u"57", 0); }, R"(<l id="1"><p id="57">0</p></l>)"},
      {"total after reset stays",
       [](StatValues& v) {
         v.IncrementTotal(u"LaunchCountIncremental");
         v.ResetCounters();
       },
       R"(<l id="2"><p id="LaunchCountIncremental">1</p></l>)"},
      {"negative number", [](StatValues& v) { v.SetInt(u"n", -12); }, R"(<l id="2"><p id="n">-12</p></l>)"},
      {"digits and a letter are named", [](StatValues& v) { v.SetInt(u"12a", 1); },
       R"(<l id="2"><p id="12a">1</p></l>)"},
      {"leading zero is numeric", [](StatValues& v) { v.SetInt(u"012", 1); }, R"(<l id="1"><p id="012">1</p></l>)"},
      {"empty name is named", [](StatValues& v) { v.SetInt(u"", 4); }, R"(<l id="2"><p id="">4</p></l>)"},
      {"empty text is written", [](StatValues& v) { v.SetString(u"68", u""); }, R"(<l id="1"><p id="68"/></l>)"},
      {"numeric list before named list",
       [](StatValues& v) {
         v.SetString(u"name", u"v");
         v.SetString(u"44", u"dev");
       },
       R"(<l id="1"><p id="44">dev</p></l><l id="2"><p id="name">v</p></l>)"},
      {"integers before texts in one list",
       [](StatValues& v) {
         v.SetString(u"same", u"text");
         v.SetInt(u"same", 3);
       },
       R"(<l id="2"><p id="same">3</p><p id="same">text</p></l>)"},
  };
  for (const XmlCase& c : cases) {
    SCOPED_TRACE(c.title);
    StatValues values;
    c.fill(values);
    XmlTarget xml;
    values.WriteXml(xml.root);
    EXPECT_EQ(xml.Inner(), c.expected);
  }
}

TEST(StatValuesTest, XmlExampleOfTheLaunchCounters) {
  StatValues values;
  for (int i = 0; i < 3; ++i) values.Increment(u"LaunchCount");
  for (int i = 0; i < 17; ++i) values.IncrementTotal(u"LaunchCountIncremental");
  XmlTarget xml;
  values.WriteXml(xml.root);
  // Both names are non-numeric, so a single list is expected, and this must hold before its first
  // child is used.
  ASSERT_EQ(xml.root->ChildNodes()->Length(), 1u);
  auto list = xml.root->FirstChild();
  std::vector<std::string> items = ChildTexts(list);
  // Sorted so that the check does not depend on the order of the items inside the list.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{R"(<p id="LaunchCount">3</p>)",
                                             R"(<p id="LaunchCountIncremental">17</p>)"}));
  EXPECT_EQ(platform::as<platform::data::XmlElement>(list)->GetAttribute(platform::String(u"id")).ToUtf8(), "2");
}

}  // namespace
