/*
 * Checks the static parsing steps behind the conversion with tables of inputs and expected
 * results. Entity decoding, attribute splitting and style splitting return text; the resulting
 * names and values then go to ApplyFontAttribute or ApplyStyle, which write into an
 * HtmlTextFormat, and PointSize turns the stored size into points. Two encodings run through the
 * tables: colours are 0x00BBGGRR, and a size is positive for points, negative for an HTML size and
 * 0 when unset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/model/html2rtf/css_color_keywords.h"
#include "core/model/html2rtf/html_atom.h"
#include "core/model/html2rtf/html2rtf_converter.h"
#include "tests/core/model/html2rtf/rtf_test_util.h"

namespace {

using rtftest::Str;
using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Pairs come out in the order of the map, so expected lists must be sorted by key and not by
// position in the input: "color" stands before "face" even where face was written first.
Pairs ToPairs(const HtmlAttributeMap& map) {
  Pairs out;
  for (const auto& [k, v] : map) out.emplace_back(Str(k), Str(v));
  return out;
}

// Takes a view, so a std::u16string argument passes its full length, zero units included.
XOBRA_CString S(std::u16string_view s) { return XOBRA_CString(s); }

TEST(HtmlEntityTest, DecodeEntities) {
  struct Case {
    std::u16string input;
    std::u16string output;
  };
  // The names that decode here have two to four characters between '&' and ';', such as "lt",
  // "#65" and "quot". Input that does not decode stays as it was written, and the scan goes on
  // behind it: in "a&&lt;b" the first '&' is kept and the second starts an entity.
  const Case cases[] = {
      {u"&lt;", u"<"},
      {u"&#65;", u"A"},
      {u"&#1234;", u"&#1234;"},  // a name of five characters
      {u"&nbsp;", u"&nbsp;"},    // not in the list
      {u"&LT;", u"&LT;"},        // letter case counts
      {u"&amp;lt;", u"&lt;"},    // decoded once
      {u"AT&T", u"AT&T"},        // no semicolon follows
      {u"&gt;&quot;&apos;&amp;", u">\"'&"},
      {u"&#0;", u"&#0;"},        // code 0 is not a character
      {u"&#x41;", u"&#x41;"},    // no decimal digits
      {u"&#9;", u"\t"},
      {u"&#999;", u"\u03E7"},
      {u"&#1a;", u"\u0001"},     // digits up to the first other character
      {u"&a;", u"&a;"},          // a name of one character
      {u"&quot", u"&quot"},
      {u"a&&lt;b", u"a&<b"},
      {u"&lt &gt;", u"&lt >"},   // the first ';' is too far for the first '&'
      {u"&lt;;", u"<;"},
      {u"&;lt;", u"&;lt;"},
      {u"", u""},
      {u"\u0416&amp;\u0416", u"\u0416&\u0416"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(CHTML2RTFConverter::DecodeEntities(S(c.input))), c.output) << Str(S(c.input)).size();
  }
}

TEST(HtmlAttributeTest, ParseAttributes) {
  struct Case {
    std::u16string text;
    Pairs attributes;
  };
  // An unquoted value ends at the next space, so "x='a b'" gives "'a", and the rest has no '=' and
  // is dropped. For a quote that is never closed the value is empty and reading resumes at the
  // quote itself: the text from there to the next '=' becomes the name "\"open w" with the value
  // 1.
  const Case cases[] = {
      {u"", {}},
      {u"noequals", {}},
      {u" face=Arial size=3", {{u"face", u"Arial"}, {u"size", u"3"}}},
      {u" face = \"Times New Roman\" color=red", {{u"color", u"red"}, {u"face", u"Times New Roman"}}},
      {u"a=1 a=2", {{u"a", u"2"}}},                     // a later attribute replaces
      {u"A=1 a=2", {{u"A", u"1"}, {u"a", u"2"}}},       // keys compared exactly
      {u"x='a b'", {{u"x", u"'a"}}},                    // single quotes mean nothing
      {u"checked face=x", {{u"checked face", u"x"}}},   // no '=': part of the next name
      {u"v=\"a=b c\"", {{u"v", u"a=b c"}}},
      {u"v=\"open w=1", {{u"\"open w", u"1"}, {u"v", u""}}},
      {u"=x", {{u"", u"x"}}},
      {u"a=", {{u"a", u""}}},
      {u"a=\"", {{u"a", u""}}},
      {u"href=\"x\"y=1", {{u"href", u"x"}, {u"y", u"1"}}},
      {u"a=1\tb=2", {{u"a", u"1\tb=2"}}},               // only U+0020 separates values
      {u"\ta\t=\t1", {{u"a", u"\t1"}}},                 // names trimmed of white space, values of spaces
      {u"c=\" red\"", {{u"c", u" red"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToPairs(CHTML2RTFConverter::ParseAttributes(S(c.text))), c.attributes) << c.text.size();
  }
}

TEST(HtmlStyleTest, ParseStyle) {
  struct Case {
    std::u16string text;
    Pairs declarations;
  };
  // A declaration counts if splitting it at ':' leaves exactly two non-empty parts. "a:b:c" and a
  // URL leave three and are dropped, while "color::red" leaves two. A value of spaces is trimmed
  // to nothing but still takes the key, so the later "color:red" is ignored. Duplicates are
  // settled the other way round from attributes, where the last one wins.
  const Case cases[] = {
      {u"", {}},
      {u"color:red; font-size:12pt", {{u"color", u"red"}, {u"font-size", u"12pt"}}},
      {u"color:red;color:blue", {{u"color", u"red"}}},  // the first wins
      {u"Color:red;color:blue", {{u"Color", u"red"}, {u"color", u"blue"}}},
      {u"color", {}},
      {u"color:", {}},
      {u":red", {}},
      {u"a:b:c", {}},
      {u"url:http://x", {}},
      {u";;color : red ;", {{u"color", u"red"}}},
      {u"color::red", {{u"color", u"red"}}},  // empty parts dropped
      {u"font-family: Times New Roman ", {{u"font-family", u"Times New Roman"}}},
      {u"color:  ;color:red", {{u"color", u""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToPairs(CHTML2RTFConverter::ParseStyle(S(c.text))), c.declarations) << c.text.size();
  }
}

// A start colour that no table expects as a result. It tells a value that was ignored from one
// that was read as black, which is 0.
constexpr std::uint32_t kUnchanged = 0x00ABCDEF;

TEST(HtmlColorTest, ColorValues) {
  struct Case {
    std::u16string value;
    std::uint32_t color;
  };
  // Red is in the low byte, so "#123456" becomes 0x563412. Short values are padded with zeros on
  // the left to six digits: "F00" becomes "000F00", which is green 0x0F. A pair that starts with a
  // non-digit counts as 0, as "zz" and "-1" do.
  const Case cases[] = {
      {u"red", 0x0000FF},
      {u"RED", 0x0000FF},
      {u"Red", 0x0000FF},
      {u" red", kUnchanged},      // no trimming
      {u"#F00", 0x000F00},        // zeros on the left: red 0, green 15, blue 0
      {u"#", 0x000000},
      {u"#FF000080", 0x0000FF},   // only six digits read
      {u"#00ff00", 0x00FF00},
      {u"#0000FF", 0xFF0000},
      {u"#123456", 0x563412},
      {u"gray", 0x808080},
      {u"grey", kUnchanged},      // grey spellings are not keywords
      {u"darkgrey", kUnchanged},
      {u"LightGoldenrodYellow", 0xD2FAFA},
      {u"FF0000", kUnchanged},    // no '#'
      {u"#zz0000", 0x000000},
      {u"#1z2y3x", 0x030201},     // each pair read up to its first non-digit
      {u"#-10000", 0x000000},
      {u"", kUnchanged},          // empty values are not applied
  };
  for (const Case& c : cases) {
    HtmlTextFormat format;
    format.color = kUnchanged;
    CHTML2RTFConverter::ApplyFontAttribute(format, S(u"color"), S(c.value));
    EXPECT_EQ(format.color, c.color) << c.value.size();
    HtmlTextFormat styled;
    styled.color = kUnchanged;
    // The same value must give the same colour through a style declaration, and the property name
    // matches in any letter case.
    CHTML2RTFConverter::ApplyStyle(styled, S(u"COLOR"), S(c.value));
    EXPECT_EQ(styled.color, c.color);
  }
}

// Values holding zero units are read by their real length: the zeros count as
// characters (non-hexadecimal ones), so short values are padded on the left by
// what they really hold.
TEST(HtmlColorTest, ValuesWithZeroUnitsAreReadByTheirRealLength) {
  using namespace std::string_literals;
  struct Case {
    std::u16string value;
    std::uint32_t color;
  };
  // Literals are split after \0 where a digit follows, because "\012" would be read as one octal
  // escape. In the last case the first unit is a zero and not '#', so the value is not taken as
  // hexadecimal.
  const Case cases[] = {
      {u"#\0nt"s, 0x000000},
      {u"#\0"s, 0x000000},
      {u"#\0\0\0\0\0"s, 0x000000},
      {u"#\0\0\0\0\0\0\0\0"s, 0x000000},
      {u"#\0" u"12"s, 0x120000},       // "000\012": blue is "12"
      {u"#12\0"s, 0x020100},           // "00012\0": green "01", blue "2\0"
      {u"#1\0"s, 0x010000},            // "00001\0"
      {u"#ab\0cdef"s, 0xDE00AB},       // six taken: "ab", "\0c" (stops at once), "de"
      {u"red\0"s, kUnchanged},         // not a keyword, no '#'
      {u"\0#123456"s, kUnchanged},
  };
  for (const Case& c : cases) {
    HtmlTextFormat format;
    format.color = kUnchanged;
    EXPECT_NO_THROW(CHTML2RTFConverter::ApplyFontAttribute(format, S(u"color"), S(c.value)));
    HtmlTextFormat styled;
    styled.color = kUnchanged;
    EXPECT_NO_THROW(CHTML2RTFConverter::ApplyStyle(styled, S(u"color"), S(c.value)));
    EXPECT_EQ(format.color, c.color) << c.value.size();
    EXPECT_EQ(styled.color, c.color) << c.value.size();
  }
}

// Sizes holding zero units or too short for their unit read what they can and
// never throw.
TEST(HtmlFontSizeTest, MalformedSizesNeverThrow) {
  using namespace std::string_literals;
  // Covers a sign or '#' with no number, values shorter than a two-character unit, zeros in front
  // of and behind digits, and a number too large for an int.
  const std::u16string values[] = {u"+"s,    u"-"s,     u"#"s,      u"+\0"s,  u"\0"s,       u"\0\0em"s,
                                   u"e"s,    u"m"s,     u"em\0"s,  u"#\0pt"s, u"+99999999999999999999pt"s,
                                   u"-\0" u"5px"s, u"1\0" u"5pt"s, u"\0" u"1.5em"s};
  for (const std::u16string& v : values) {
    HtmlTextFormat format;
    // The style call starts from whatever size the attribute call left, so this loop checks for
    // exceptions and not for results.
    format.size = 7;
    EXPECT_NO_THROW(CHTML2RTFConverter::ApplyFontAttribute(format, S(u"size"), S(v)));
    EXPECT_NO_THROW(CHTML2RTFConverter::ApplyStyle(format, S(u"font-size"), S(v)));
  }
  HtmlTextFormat format;
  CHTML2RTFConverter::ApplyFontAttribute(format, S(u"size"), S(u"+\0" u"9"s));
  EXPECT_EQ(format.size, 0);  // reading stops at the zero: current 0 + 0
}

// Joins parsing and applying: the quotes keep the space in the value, and the colour lookup does
// not trim it, so the format is left alone.
TEST(HtmlColorTest, QuotedValueWithLeadingSpaceMatchesNoKeyword) {
  HtmlTextFormat format;
  format.color = kUnchanged;
  for (const auto& [name, value] : CHTML2RTFConverter::ParseAttributes(S(u" color=\" red\""))) {
    CHTML2RTFConverter::ApplyFontAttribute(format, name, value);
  }
  EXPECT_EQ(format.color, kUnchanged);
}

TEST(HtmlColorTest, KeywordTable) {
  ASSERT_EQ(CssColorKeywordCount(), 140u);
  const CssColorKeyword* table = CssColorKeywords();
  for (std::size_t i = 0; i < CssColorKeywordCount(); ++i) {
    const std::u16string name(table[i].name);
    if (i > 0) {
      // Strictly ascending names mean that the table is sorted and free of duplicates, as a binary
      // search would need. A new keyword must go in at its sorted place, and the expected count
      // must change with it.
      EXPECT_LT(std::u16string(table[i - 1].name), name);
    }
    EXPECT_EQ(name.find(u"grey"), std::u16string::npos);
    const std::u16string value(table[i].value);
    ASSERT_EQ(value.size(), 7u);
    EXPECT_EQ(value[0], u'#');
    std::u16string upper = name;
    // The arithmetic is right for the letters a to z alone. A name with another character would
    // turn into something the lookup cannot match, and the check below would fail.
    for (char16_t& c : upper) c = static_cast<char16_t>(c - u'a' + u'A');
    EXPECT_EQ(Str(CHTML2RTFConverter::ColorNameToHex(S(upper))), value);
  }
  EXPECT_EQ(Str(CHTML2RTFConverter::ColorNameToHex(S(u"aliceblue"))), u"#f0f8ff");
  EXPECT_EQ(Str(CHTML2RTFConverter::ColorNameToHex(S(u"yellowgreen"))), u"#9acd32");
  // Input that is not a keyword comes back unchanged, including a name with a non-ASCII letter and
  // the empty string.
  EXPECT_EQ(Str(CHTML2RTFConverter::ColorNameToHex(S(u"rebeccapurple"))), u"rebeccapurple");
  EXPECT_EQ(Str(CHTML2RTFConverter::ColorNameToHex(S(u"r\u00E9d"))), u"r\u00E9d");
  EXPECT_EQ(Str(CHTML2RTFConverter::ColorNameToHex(S(u""))), u"");
}

// One format is used throughout, so each step starts from the face set before it. The limit is 31
// units: a longer name is replaced by Tahoma, not cut. Verdana is set in between so that the final
// Tahoma cannot be left over from the earlier step.
TEST(HtmlFontAttributeTest, Face) {
  HtmlTextFormat format;
  CHTML2RTFConverter::ApplyFontAttribute(format, S(u"FACE"), S(u"Arial"));
  EXPECT_EQ(Str(format.faceName), u"Arial");
  CHTML2RTFConverter::ApplyFontAttribute(format, S(u"face"), S(u""));  // empty: no effect
  EXPECT_EQ(Str(format.faceName), u"Arial");
  const std::u16string longest(31, u'x');
  CHTML2RTFConverter::ApplyFontAttribute(format, S(u"face"), S(longest));
  EXPECT_EQ(Str(format.faceName), longest);
  CHTML2RTFConverter::ApplyFontAttribute(format, S(u"face"), S(longest + u"y"));
  EXPECT_EQ(Str(format.faceName), u"Tahoma");
  CHTML2RTFConverter::ApplyStyle(format, S(u"font-family"), S(u"Verdana"));
  EXPECT_EQ(Str(format.faceName), u"Verdana");
  CHTML2RTFConverter::ApplyStyle(format, S(u"Font-Family"), S(std::u16string(40, u'z')));
  EXPECT_EQ(Str(format.faceName), u"Tahoma");
}

// A style attribute is not unpacked by ApplyFontAttribute, so its colour has no effect here. An
// empty font-size is skipped and does not reset the size to 0.
TEST(HtmlFontAttributeTest, OtherAttributesHaveNoEffect) {
  HtmlTextFormat format;
  format.color = kUnchanged;
  format.size = 5;
  CHTML2RTFConverter::ApplyFontAttribute(format, S(u"cleartype"), S(u"1"));
  CHTML2RTFConverter::ApplyFontAttribute(format, S(u"style"), S(u"color:red"));
  CHTML2RTFConverter::ApplyStyle(format, S(u"font-weight"), S(u"bold"));
  CHTML2RTFConverter::ApplyStyle(format, S(u"font-size"), S(u""));
  EXPECT_EQ(format.color, kUnchanged);
  EXPECT_EQ(format.size, 5);
  EXPECT_TRUE(format.faceName.IsEmpty());
  EXPECT_FALSE(format.bold);
}

TEST(HtmlFontSizeTest, SizeAttribute) {
  struct Case {
    int current;
    std::u16string value;
    int size;
  };
  // A plain number is an HTML size and stored negated, "3" as -3; after '#' it is stored as it is,
  // whatever the current size. A sign adds to the magnitude of the current size: -3 with "+1"
  // gives 3 + 1 = 4, and 20 with "-30" gives -10. The magnitude of the smallest int does not fit
  // in an int, so that case ends at the largest one.
  const Case cases[] = {
      {0, u"-1", -1},   // HTML size 1
      {0, u"+2", 2},    // 2 points
      {0, u"3", -3},
      {0, u"#5", 5},
      {0, u"x", 0},
      {0, u"+x", 0},
      {0, u" 4", -4},
      {-3, u"+1", 4},   // adjusts the magnitude
      {-3, u"-1", 2},
      {20, u"+2", 22},
      {20, u"#+7", 7},
      {20, u"-30", -10},
      {20, u"+ 5", 25},
      {0, u"-2147483648", -2147483647},       // the number read saturates first
      {0, u"#-99999999999", -2147483647 - 1},
      {-2147483647 - 1, u"+1", 2147483647},   // saturates
      {0, u"99999999999", -2147483647},
  };
  for (const Case& c : cases) {
    HtmlTextFormat format;
    format.size = c.current;
    CHTML2RTFConverter::ApplyFontAttribute(format, S(u"Size"), S(c.value));
    EXPECT_EQ(format.size, c.size) << c.current << " " << c.value.size();
  }
}

TEST(HtmlFontSizeTest, FontSizeStyle) {
  struct Case {
    int current;
    std::u16string value;
    int size;
  };
  // An em value is multiplied by 12 and loses its fraction, so 0.8em is 9.6 and gives 9; the
  // current size plays no part. For other values the last two characters are cut off and the rest
  // is read like a size attribute: "12pt" gives -12, and "+2pt" on 10 gives 12. "12" leaves
  // nothing to read and gives 0.
  const Case cases[] = {
      {0, u"1.5em", 18},
      {0, u"0.8em", 9},
      {0, u"2em", 24},
      {7, u"-0.5em", -6},
      {0, u"em", 0},
      {0, u"99999999999999999999em", 2147483647},
      {0, u"12pt", -12},
      {0, u"5px", -5},
      {10, u"+2pt", 12},
      {-5, u"-2px", 3},
      {0, u"#8pt", 8},
      {0, u"12", 0},      // the last two characters are taken as the unit
      {0, u"1.5EM", -1},  // "em" letter case counts
      {0, u"x", 0},
  };
  for (const Case& c : cases) {
    HtmlTextFormat format;
    format.size = c.current;
    CHTML2RTFConverter::ApplyStyle(format, S(u"FONT-SIZE"), S(c.value));
    EXPECT_EQ(format.size, c.size) << c.value.size();
  }
  HtmlTextFormat format;
  // SetFontSize stores the number as given, even -9, which is outside the HTML sizes.
  CHTML2RTFConverter::SetFontSize(format, -9);
  EXPECT_EQ(format.size, -9);
}

TEST(HtmlFontSizeTest, PointSizeOfRuns) {
  // Positive sizes are points already, and -1 to -7 select 8, 10, 12, 14, 18, 24 and 36. The other
  // values, 0, -8 and the smallest int, give the default of 12. The smallest int is included
  // because it cannot be negated within an int.
  const std::pair<int, int> cases[] = {{1, 1}, {72, 72}, {0, 12}, {-1, 8}, {-2, 10}, {-3, 12}, {-4, 14},
                                       {-5, 18}, {-6, 24}, {-7, 36}, {-8, 12}, {-2147483647 - 1, 12}};
  for (const auto& [size, points] : cases) EXPECT_EQ(CHTMLAtom::PointSize(size), points) << size;
}

}  // namespace
