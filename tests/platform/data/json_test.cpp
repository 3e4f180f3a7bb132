/*
 * Covers the JSON object, array and value classes, from parsing text through reading and editing
 * the tree to writing it back. Many tests edit a tree and compare its Stringify() text, which
 * shows member order, kinds and escaping at once. Failures are told apart by the HRESULT that the
 * thrown exception carries: bad text, a missing name and a value of the wrong kind each have their
 * own code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "platform/core/exception.h"
#include "platform/data/json.h"
#include "tests/support/hresult_of.h"

namespace {

using velkin_test::HResultOf;

using platform::Ref;
using platform::String;
using namespace platform::data;

TEST(JsonTest, ParsesAndWritesMembersInOrder) {
  // The names are deliberately not in alphabetical order, so a container that sorted them would
  // fail. The spaces between tokens are dropped on writing.
  auto o = JsonObject::Parse(u" {\"b\": 1, \"a\" : \"x\", \"c\": [true, null, 2.5, {\"z\": false}], \"d\": {}} ");
  EXPECT_EQ(o->Stringify(), String(u"{\"b\":1,\"a\":\"x\",\"c\":[true,null,2.5,{\"z\":false}],\"d\":{}}"));
  ASSERT_EQ(o->Size(), 4u);
  EXPECT_EQ(o->Members()[0].first, String(u"b"));
  EXPECT_EQ(o->Members()[3].first, String(u"d"));
}

TEST(JsonTest, ReplacedMemberKeepsItsPlaceAndNewOnesGoLast) {
  auto o = platform::make<JsonObject>();
  o->SetNamedValue(u"one", JsonValue::CreateNumberValue(1));
  o->SetNamedValue(u"two", JsonValue::CreateStringValue(u"2"));
  // Setting an existing name changes the value in place, even to another kind. Removing it gives
  // up the place, so setting it again further down puts it last.
  o->SetNamedValue(u"one", JsonValue::CreateBooleanValue(true));
  o->SetNamedValue(u"three", nullptr);
  EXPECT_EQ(o->Stringify(), String(u"{\"one\":true,\"two\":\"2\",\"three\":null}"));
  o->Remove(u"one");
  o->SetNamedValue(u"one", JsonValue::CreateNumberValue(-3));
  EXPECT_EQ(o->Stringify(), String(u"{\"two\":\"2\",\"three\":null,\"one\":-3}"));
  EXPECT_TRUE(o->HasKey(u"two"));
  EXPECT_THROW(o->Remove(u"missing"), platform::OutOfBoundsException);
  EXPECT_THROW(o->Lookup(u"missing"), platform::OutOfBoundsException);
  // Duplicate names in text: the later value wins, at the first place.
  EXPECT_EQ(JsonObject::Parse(u"{\"a\":1,\"b\":2,\"a\":3}")->Stringify(), String(u"{\"a\":3,\"b\":2}"));
}

// A member holding null is present: it reads back as a value of type Null, and a typed read of it
// is a wrong-kind error, not a missing-name one.
TEST(JsonTest, NamedReadsCheckKindAndPresence) {
  auto o = JsonObject::Parse(u"{\"s\":\"text\",\"n\":42,\"b\":true,\"o\":{\"k\":1},\"a\":[1,\"x\"],\"z\":null}");
  EXPECT_EQ(o->GetNamedString(u"s"), String(u"text"));
  EXPECT_EQ(o->GetNamedNumber(u"n"), 42);
  EXPECT_TRUE(o->GetNamedBoolean(u"b"));
  EXPECT_EQ(o->GetNamedObject(u"o")->GetNamedNumber(u"k"), 1);
  EXPECT_EQ(o->GetNamedArray(u"a")->GetStringAt(1), String(u"x"));
  EXPECT_EQ(o->GetNamedValue(u"z")->ValueType(), JsonValueType::Null);
  EXPECT_EQ(o->GetNamedValue(u"o")->ValueType(), JsonValueType::Object);

  EXPECT_EQ(HResultOf([&] { o->GetNamedString(u"missing"); }), WEB_E_JSON_VALUE_NOT_FOUND);
  EXPECT_EQ(HResultOf([&] { o->GetNamedValue(u"missing"); }), WEB_E_JSON_VALUE_NOT_FOUND);
  EXPECT_EQ(HResultOf([&] { o->GetNamedString(u"n"); }), platform::E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(HResultOf([&] { o->GetNamedNumber(u"s"); }), platform::E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(HResultOf([&] { o->GetNamedObject(u"a"); }), platform::E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(HResultOf([&] { o->GetNamedArray(u"z"); }), platform::E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(HResultOf([&] { o->GetNamedBoolean(u"z"); }), platform::E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(HResultOf([&] { o->GetNamedArray(u"a")->GetNumberAt(1); }), platform::E_ILLEGAL_METHOD_CALL);
  EXPECT_THROW(o->GetNamedArray(u"a")->GetAt(2), platform::OutOfBoundsException);

  EXPECT_EQ(o->GetNamedString(u"missing", u"dflt"), String(u"dflt"));
  EXPECT_EQ(o->GetNamedNumber(u"missing", 7), 7);
  EXPECT_FALSE(o->GetNamedBoolean(u"missing", false));
  EXPECT_FALSE(o->GetNamedObject(u"missing", nullptr));
  EXPECT_FALSE(o->GetNamedArray(u"missing", nullptr));
  EXPECT_FALSE(o->GetNamedValue(u"missing", nullptr));
  // A default is no excuse for a member of the wrong kind.
  EXPECT_EQ(HResultOf([&] { o->GetNamedString(u"n", u"dflt"); }), platform::E_ILLEGAL_METHOD_CALL);
}

// The getters hand out the objects in the tree, not copies, so edits made through them show up
// when the root is written. Going through GetNamedValue and GetObject reaches the same inner
// object.
TEST(JsonTest, ObjectsAreSharedByReference) {
  auto o = JsonObject::Parse(u"{\"inner\":{\"k\":1},\"list\":[]}");
  o->GetNamedObject(u"inner")->SetNamedValue(u"k", JsonValue::CreateNumberValue(2));
  o->GetNamedArray(u"list")->Append(JsonValue::CreateStringValue(u"v"));
  o->GetNamedValue(u"inner")->GetObject()->SetNamedValue(u"m", JsonValue::CreateNullValue());
  EXPECT_EQ(o->Stringify(), String(u"{\"inner\":{\"k\":2,\"m\":null},\"list\":[\"v\"]}"));
}

TEST(JsonTest, BadTextIsRefusedWithoutCrashing) {
  const char16_t* bad[] = {u"", u"   ", u"{", u"{\"a\"}", u"{\"a\":}", u"{a:1}", u"{'a':1}", u"[1,]", u"[1 2]",
                           u"{\"a\":1,}", u"nul", u"tru", u"01", u"1.", u"-", u"\"unterminated", u"\"bad \\x escape\"",
                           u"\"ctrl \x01 char\"", u"{} extra", u"[] []", u"{\"a\":1}}", u"NaN", u"Infinity"};
  for (const char16_t* text : bad) {
    SCOPED_TRACE(String(text).ToUtf8());
    EXPECT_EQ(HResultOf([&] { JsonValue::Parse(text); }), WEB_E_INVALID_JSON_STRING);
    // Starts out holding an object, so the check below proves that a failed TryParse clears the
    // caller's handle instead of leaving the old one.
    Ref<JsonObject> o = platform::make<JsonObject>();
    EXPECT_FALSE(JsonObject::TryParse(text, &o));
    EXPECT_FALSE(o);
    Ref<JsonValue> v;
    EXPECT_FALSE(JsonValue::TryParse(text, &v));
  }
  // Valid JSON of the wrong kind.
  EXPECT_EQ(HResultOf([] { JsonObject::Parse(u"[1]"); }), WEB_E_INVALID_JSON_STRING);
  EXPECT_EQ(HResultOf([] { JsonArray::Parse(u"{}"); }), WEB_E_INVALID_JSON_STRING);
  EXPECT_EQ(HResultOf([] { JsonObject::Parse(u"\"s\""); }), WEB_E_INVALID_JSON_STRING);
  // The syntax is valid, but 1e400 exceeds the largest double, about 1.8e308. Only failure is
  // required here, not a particular code.
  EXPECT_NE(HResultOf([] { JsonValue::Parse(u"1e400"); }), platform::S_OK);
}

TEST(JsonTest, NestingIsBounded) {
  auto nest = [](int depth) {
    std::u16string s(static_cast<std::size_t>(depth), u'[');
    s.append(static_cast<std::size_t>(depth), u']');
    return String(s);
  };
  // The limit itself is still accepted and one level more is refused. With a null result pointer,
  // TryParse only reports whether the text parses.
  EXPECT_TRUE(JsonArray::TryParse(nest(kJsonMaxDepth), nullptr));
  EXPECT_EQ(HResultOf([&] { JsonArray::Parse(nest(kJsonMaxDepth + 1)); }), WEB_E_INVALID_JSON_STRING);
  // Depth must be cut off during parsing: recursion this deep could exhaust the stack before the
  // end of the text was reached.
  EXPECT_EQ(HResultOf([&] { JsonArray::Parse(nest(500000)); }), WEB_E_INVALID_JSON_STRING);
  // Brackets inside strings do not count.
  EXPECT_TRUE(JsonArray::TryParse(String(u"[\"" + std::u16string(5000, u'[') + u"\\\"[\"]"), nullptr));
  // A value that contains itself cannot be written, and does not crash.
  auto o = platform::make<JsonObject>();
  // The object now holds a reference to itself, so writing it would never end without a limit.
  o->SetNamedValue(u"self", o);
  EXPECT_EQ(HResultOf([&] { o->Stringify(); }), platform::E_BOUNDS);
  // Breaks the cycle; otherwise the object's own reference would keep its count above zero and it
  // would never be freed.
  o->Clear();
}

TEST(JsonTest, NumbersAreWrittenAsJavaScriptWritesThem) {
  // Plain decimals run from 1e-6 up to below 1e21, with exponents outside that range. Negative
  // zero loses its sign, and infinity and NaN become null because JSON has no spelling for them.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is already
  // 9007199254740992 before it is written.
  struct Case {
    double value;
    const char16_t* text;
  } cases[] = {
      {0, u"0"},           {-0.0, u"0"},          {1, u"1"},
      {-1, u"-1"},         {0.5, u"0.5"},         {2.5e-3, u"0.0025"},
      {1e-6, u"0.000001"}, {1e-7, u"1e-7"},       {123456789012.0, u"123456789012"},
      {1e20, u"100000000000000000000"},           {1e21, u"1e+21"},
      {1.5e300, u"1.5e+300"},                     {0.1, u"0.1"},
      {9007199254740993.0, u"9007199254740992"}, {-2.25e-9, u"-2.25e-9"},
      {std::numeric_limits<double>::infinity(), u"null"},
      {std::nan(""), u"null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    EXPECT_EQ(JsonValue::CreateNumberValue(c.value)->Stringify(), String(c.text));
  }
  // The largest 64-bit unsigned integer has no exact double; the text and the C++ literal must
  // both round to 2^64.
  EXPECT_EQ(JsonValue::Parse(u"18446744073709551615")->GetNumber(), 18446744073709551615.0);
  EXPECT_EQ(JsonValue::Parse(u"-12.5e2")->GetNumber(), -1250);
}

TEST(JsonTest, StringsAreEscapedAndUnescaped) {
  const String s(u"q\"b\\s/\b\f\n\r\t\x01\x1f \u00e9\U0001F600");
  auto v = JsonValue::CreateStringValue(s);
  EXPECT_EQ(v->Stringify(), String(u"\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f \u00e9\U0001F600\""));
  EXPECT_EQ(JsonValue::Parse(v->Stringify())->GetString(), s);
  // Reading accepts more than writing produces: an escaped slash, and a surrogate pair given as
  // two escapes, which joins into U+1F600.
  EXPECT_EQ(JsonValue::Parse(u"\"\\u00e9\\ud83d\\ude00\\/\"")->GetString(), String(u"\u00e9\U0001F600/"));
  // Member names are escaped too.
  auto o = platform::make<JsonObject>();
  o->SetNamedValue(u"a\"b", JsonValue::CreateNullValue());
  EXPECT_EQ(o->Stringify(), String(u"{\"a\\\"b\":null}"));
}

TEST(JsonTest, ValuesAndArrays) {
  auto v = JsonValue::Parse(u"[1,\"two\",{\"three\":3}]");
  ASSERT_EQ(v->ValueType(), JsonValueType::Array);
  auto a = v->GetArray();
  EXPECT_EQ(a->GetNumberAt(0), 1);
  EXPECT_EQ(a->GetObjectAt(2)->GetNamedNumber(u"three"), 3);
  EXPECT_EQ(HResultOf([&] { v->GetObject(); }), platform::E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(HResultOf([&] { v->GetString(); }), platform::E_ILLEGAL_METHOD_CALL);
  // The array goes from [1,"two",{...}] to [false,1,"two",{...}], then [false,null,"two",{...}],
  // then [false,null,{...}]. Writing v rather than a shows that the value shares the array.
  a->InsertAt(0, JsonValue::CreateBooleanValue(false));
  a->SetAt(1, nullptr);
  a->RemoveAt(2);
  EXPECT_EQ(v->Stringify(), String(u"[false,null,{\"three\":3}]"));
  a->RemoveAtEnd();
  a->RemoveAtEnd();
  a->RemoveAtEnd();
  // Three removals have emptied the array, so there is no last item to take, and index 1 in the
  // next check lies beyond the end.
  EXPECT_THROW(a->RemoveAtEnd(), platform::OutOfBoundsException);
  EXPECT_THROW(a->InsertAt(1, nullptr), platform::OutOfBoundsException);
  EXPECT_EQ(JsonValue::Parse(u"  true ")->GetBoolean(), true);
  EXPECT_EQ(JsonValue::Parse(u"null")->ValueType(), JsonValueType::Null);
  EXPECT_EQ(JsonValue::CreateNullValue()->Stringify(), String(u"null"));
  EXPECT_EQ(HResultOf([] { JsonValue::CreateNullValue()->GetBoolean(); }), platform::E_ILLEGAL_METHOD_CALL);
}

}  // namespace
