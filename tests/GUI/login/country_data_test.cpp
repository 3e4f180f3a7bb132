// Country lists: the reader of the packaged country file (written out here
// by hand), the lookup tables and the helper that loads the file of the UI
// language in the background and publishes it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GUI/login/country_data.h"
#include "platform/core/box.h"
#include "platform/resources/geographic_region.h"
#include "platform/resources/package_root.h"
#include "platform/threading/thread_pool.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using GUI::CCountryData;
using GUI::CCountryDataHelper;
using GUI::CCountryItem;
using platform::make;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

// A dozen countries: two share 7, three share 1 (one of them 1242 as its
// own code), one has no "c", one no "i"; a comment, a text and a foreign
// element sit among them.
constexpr const char kCountries[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<r>\n"
    " <is>\n"
    "  <i c=\"7\" r=\"Europe\" t=\"country\" d=\"Russia\" i=\"ru\"/>\n"
    "  <i c=\"380\" d=\"Ukraine\" i=\"ua\"/>\n"
    "  <!-- North America -->\n"
    "  <i c=\"1\" d=\"United States\" i=\"us\"/>\n"
    "  <i c=\"49\" d=\"Germany\" i=\"de\"/>\n"
    "  <i c=\"7\" d=\"Kazakhstan\" i=\"kz\"/>\n"
    "  <i d=\"Antarctica\" i=\"aq\"/>\n"
    "  text between\n"
    "  <i c=\"1\" d=\"Canada\" i=\"ca\"><x/></i>\n"
    "  <I c=\"2\" d=\"Upper case\" i=\"uc\"/>\n"
    "  <i c=\"44\" d=\"United Kingdom\" i=\"gb\" z=\"ignored\"/>\n"
    "  <i c=\"1242\" d=\"Bahamas\" i=\"bs\"/>\n"
    "  <i c=\"375\" d=\"Belarus\" i=\"by\"/>\n"
    "  <i c=\"999\" d=\"Nowhere\"/>\n"
    "  <other c=\"3\" d=\"Not a country\"/>\n"
    "  <i c=\"33\" d=\"France\" i=\"fr\"/>\n"
    " </is>\n"
    " <is><i c=\"5\" d=\"Second list\" i=\"sl\"/></is>\n"
    "</r>\n";

// Two entries, so it cannot be mistaken for the English list of twelve. The escapes are the UTF-8
// bytes of a capital O with umlaut; the second one ends before the "s", which is not a hex digit.
constexpr const char kGermanCountries[] =
    "<r><is><i c=\"49\" d=\"Deutschland\" i=\"de\"/><i c=\"43\" d=\"\xC3\x96sterreich\" i=\"at\"/></is></r>";

// The names of the change notices a helper raises.
class ChangeRecorder {
 public:
  explicit ChangeRecorder(platform::xaml::data::INotifyPropertyChanged& source) {
    // The handler is never removed, so it holds its own share of the list. It can still write
    // there if the recorder goes before the source, as happens in the tests, where the recorder is
    // declared after the helper.
    auto names = names_;
    source.PropertyChanged.add(
        [names](Ref<platform::Object>, Ref<platform::xaml::data::PropertyChangedEventArgs> e) {
          names->push_back(e->PropertyName().ToUtf8());
        });
  }
  // The method hides the alias of the same name inside the class, so the type needs the leading
  // colons.
  const ::Names& Names() const { return *names_; }

 private:
  std::shared_ptr<std::vector<std::string>> names_ = std::make_shared<std::vector<std::string>>();
};

// Reads the item list and not the name map, so it keeps the file's order and shows duplicates.
std::vector<std::string> ItemNames(const CCountryData& data) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < data.Items()->Size(); ++i) {
    names.push_back(platform::as<CCountryItem>(data.Items()->GetAt(i))->Name().ToUtf8());
  }
  return names;
}

std::string NameOf(const Ref<CCountryItem>& item) { return item ? item->Name().ToUtf8() : std::string("(none)"); }

class CountryDataTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A load may still be running when a test ends. It has to finish before the members it may
    // use, the UI driver and the package folder, are destroyed.
    WaitForPool();
    // The override outlives the fixture, so it is cleared to keep one test's region out of the
    // next.
    platform::globalization::SetHomeRegion(String());
  }

  void WriteCountries(const std::string& language, const std::string& text) {
    // The same path below the package root that FileUri names for the language.
    const auto folder = strings_.Root() / "Resources" / "Xml";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("Countries_" + language + ".xml"), std::ios::binary) << text;
  }

  // Turns the UI loop until `done` holds, within a bound.
  template <class Done>
  bool WaitFor(Done done) {
    // At most 5000 turns with a sleep of one millisecond each, so a hang ends after some seconds.
    // The condition is checked again right after the loop has run, which spares the last sleep.
    for (int i = 0; i < 5000 && !done(); ++i) {
      driver_.RunIdle();
      if (done()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Waits until no pool thread works any more and the UI loop is idle.
  void WaitForPool() {
    WaitFor([] {
      return platform::threading::ThreadPool::IdleThreadCount() == platform::threading::ThreadPool::ThreadCount();
    });
    // Pool work may have posted something to the UI loop just before it ended, so the loop gets
    // one more turn.
    driver_.RunIdle();
  }

  Ref<CCountryData> Parsed() {
    auto helper = make<CCountryDataHelper>(String());  // no language: no load
    // Parse works at once on the calling thread, so tests built on this need no waiting. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(helper->Parse(String::FromUtf8(kCountries)));
    return helper->Collection();
  }

  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedStringTable strings_;
};

TEST_F(CountryDataTest, ReaderFillsTheFieldsOfOneEntry) {
  auto data = Parsed();
  auto russia = platform::as<CCountryItem>(data->Items()->GetAt(0));
  ASSERT_TRUE(russia);
  EXPECT_EQ(russia->Name(), u"Russia");
  // One attribute gives two forms: c="7" becomes "(+7)" for display and "7" for the simple code.
  EXPECT_EQ(russia->PhoneCode(), u"(+7)");
  EXPECT_EQ(russia->PhoneCodeSimple(), u"7");
  EXPECT_EQ(russia->Alpha2Code(), u"ru");
  EXPECT_EQ(russia->Region(), u"Europe");
  EXPECT_EQ(russia->Type(), u"country");
  EXPECT_EQ(russia->NumericCode(), 0);
  auto flag = platform::as<platform::xaml::media::imaging::BitmapImage>(russia->FlagImage());
  ASSERT_TRUE(flag);
  // The flag's address is built from the two-letter code.
  EXPECT_EQ(flag->UriSource(), u"ms-appx:///Resources/CountryFlags/ru.bmp");

  auto ukraine = platform::as<CCountryItem>(data->Items()->GetAt(1));
  EXPECT_TRUE(ukraine->Region().IsEmpty());
  EXPECT_TRUE(ukraine->Type().IsEmpty());

  // The lookup goes through the view, because the collection's own Lookup finds nothing.
  // Antarctica has no phone code, so it must not show an empty "(+)" but keeps its flag. Nowhere
  // is the opposite case: a phone code, but no two-letter code and so no flag.
  auto antarctica = data->GetView().Lookup(String(u"Antarctica"));
  EXPECT_TRUE(antarctica->PhoneCode().IsEmpty());
  EXPECT_TRUE(antarctica->PhoneCodeSimple().IsEmpty());
  EXPECT_TRUE(antarctica->FlagImage());
  auto nowhere = data->GetView().Lookup(String(u"Nowhere"));
  EXPECT_TRUE(nowhere->Alpha2Code().IsEmpty());
  EXPECT_FALSE(nowhere->FlagImage());
  EXPECT_EQ(nowhere->PhoneCode(), u"(+999)");
}

TEST_F(CountryDataTest, OnlyElementsNamedIOfTheFirstListCount) {
  auto data = Parsed();
  // Left out are the upper-case element, the one named "other" and the second list. Canada counts
  // although it has a child element.
  EXPECT_EQ(ItemNames(*data), (Names{"Russia", "Ukraine", "United States", "Germany", "Kazakhstan", "Antarctica",
                                     "Canada", "United Kingdom", "Bahamas", "Belarus", "Nowhere", "France"}));
  EXPECT_EQ(data->Size(), 12u);
}

TEST_F(CountryDataTest, DuplicatesStayListedAndTheLastOneHoldsTheMaps) {
  auto data = Parsed();
  // Kazakhstan comes after Russia and Canada after United States, so the later ones hold codes 7
  // and 1. The empty code is a key as well, held by Antarctica, and a plus sign is not stripped
  // from the argument.
  EXPECT_EQ(NameOf(data->FindByPhoneCode(u"7")), "Kazakhstan");
  EXPECT_EQ(NameOf(data->FindByPhoneCode(u"1")), "Canada");
  EXPECT_EQ(NameOf(data->FindByPhoneCode(u"380")), "Ukraine");
  EXPECT_EQ(NameOf(data->FindByPhoneCode(u"")), "Antarctica");
  EXPECT_EQ(NameOf(data->FindByPhoneCode(u"+7")), "(none)");

  // Same name twice: both listed, Size counts the name once, the map holds
  // the later item.
  auto first = make<CCountryItem>();
  first->Name(u"Twin");
  auto second = make<CCountryItem>();
  second->Name(u"Twin");
  // Twelve countries plus two twins make 14 items but only 13 names.
  data->Add(first);
  data->Add(second);
  EXPECT_EQ(data->Items()->Size(), 14u);
  EXPECT_EQ(data->Size(), 13u);
  // The argument serves only for its name: asking with the first twin returns the second.
  EXPECT_EQ(data->FindByName(first), second);
  auto missing = make<CCountryItem>();
  missing->Name(u"Atlantis");
  EXPECT_FALSE(data->FindByName(missing));
  EXPECT_FALSE(data->FindByName(nullptr));

  // The map-style calls change nothing; Clear empties the name and code maps.
  EXPECT_FALSE(data->HasKey(u"Russia"));
  EXPECT_FALSE(data->Insert(u"X", first));
  EXPECT_FALSE(data->Lookup(u"Russia"));
  data->Remove(u"Russia");
  EXPECT_EQ(data->Size(), 13u);
  EXPECT_EQ(data->First().front().first, u"Antarctica");  // name order
  data->Clear();
  EXPECT_EQ(data->Size(), 0u);
  EXPECT_FALSE(data->FindByPhoneCode(u"7"));
  // Clear leaves the item list as it was, so afterwards Size and the number of items differ.
  EXPECT_EQ(data->Items()->Size(), 14u);
}

TEST_F(CountryDataTest, NumericKeysReadTheLeadingDigits) {
  struct Case {
    const char16_t* code;
    // Reading stops at the first character that is not a digit, so "44x1" gives 44. No digits at
    // all give 0, the same key as an empty code, and a value too large for 32 bits is held at
    // 2147483647.
    std::int32_t key;
  } cases[] = {{u"7", 7}, {u"1242", 1242}, {u"", 0}, {u"abc", 0}, {u"44x1", 44}, {u"007", 7}, {u"99999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(CCountryData::NumericKey(c.code), c.key) << String(c.code).ToUtf8();
}

TEST_F(CountryDataTest, PhoneNumbersFindTheSmallestMatchingCode) {
  auto data = Parsed();
  // The number needs its plus sign, and codes are tried from the smallest. For +12425551234 the
  // code 1 already matches, so Canada is returned and 1242 is never reached. For +380441234567
  // neither 3 nor 38 is in the list, so 380 decides.
  struct Case {
    const char16_t* number;
    const char* country;
  } cases[] = {
      {u"+79161234567", "Kazakhstan"},  // the country stored under 7
      {u"+380441234567", "Ukraine"},
      {u"+12425551234", "Canada"},  // 1 is in the list: it wins over 1242
      {u"+7", "Kazakhstan"},
      {u"+", "(none)"},  // the country without a code matches nothing
      {u"79161234567", "(none)"},
      {u"", "(none)"},
      {u"+8", "(none)"},
      {u"+99", "(none)"},  // 999 is longer than the digits
      {u"+9991", "Nowhere"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameOf(data->FindByPhoneNumber(c.number)), c.country) << String(c.number).ToUtf8();
}

TEST_F(CountryDataTest, HomeRegionIsFoundAlsoWhenALaterCountrySharesItsCode) {
  auto data = Parsed();
  // Russia and United States have lost their phone code entries to later countries, so a search
  // through the phone map would miss them. The region's case does not matter: "RU" finds the entry
  // "ru".
  struct Case {
    const char16_t* region;
    const char* country;
  } cases[] = {{u"RU", "Russia"}, {u"kz", "Kazakhstan"}, {u"US", "United States"}, {u"FR", "France"}, {u"ZZ", "(none)"}};
  for (const auto& c : cases) {
    platform::globalization::SetHomeRegion(c.region);
    EXPECT_EQ(NameOf(data->FindHomeRegionItem()), c.country) << String(c.region).ToUtf8();
  }
}

TEST_F(CountryDataTest, TerritoryComesFromTheLocaleName) {
  using platform::globalization::TerritoryOfLocaleName;
  EXPECT_EQ(TerritoryOfLocaleName(u"ru-RU"), u"RU");
  // The script part in the middle is skipped. A name with no region part, or with a numeric one
  // such as 419, has no territory.
  EXPECT_EQ(TerritoryOfLocaleName(u"sr-Latn-RS"), u"RS");
  EXPECT_EQ(TerritoryOfLocaleName(u"de"), u"");
  EXPECT_EQ(TerritoryOfLocaleName(u"es-419"), u"");
  platform::globalization::SetHomeRegion(u"de");
  EXPECT_EQ(make<platform::globalization::GeographicRegion>()->CodeTwoLetter(), u"DE");
  platform::globalization::SetHomeRegion(u"xyz");  // not two letters: no override
  // Without an override the region is not fixed by the test, so only its length can be checked.
  EXPECT_EQ(make<platform::globalization::GeographicRegion>()->CodeTwoLetter().Length(), 2u);
}

TEST_F(CountryDataTest, MalformedTextPublishesNothing) {
  auto helper = make<CCountryDataHelper>(String());
  ChangeRecorder changes(*helper);
  // In turn: nothing, a cut-off document, a root without a list, a wrong root, an element whose
  // name only begins like the list's, and plain text. Each must fail without raising a notice.
  for (const char* text : {"", "<r><is><i c=\"7\"", "<r/>", "<x><is><i d=\"A\"/></is></x>", "<r><iss/></r>", "not xml"}) {
    EXPECT_FALSE(helper->Parse(String::FromUtf8(text))) << text;
  }
  EXPECT_TRUE(changes.Names().empty());
  EXPECT_FALSE(helper->DefaultCountryIndex());
  EXPECT_TRUE(helper->Parse(u"<r><is/></r>"));  // an empty list is a list
  // Both notices come even for an empty list, the collection first and then the index.
  EXPECT_EQ(changes.Names(), (Names{"Collection", "DefaultCountryIndex"}));
  EXPECT_FALSE(helper->DefaultCountryIndex());  // no name: no index
}

TEST_F(CountryDataTest, HelperPublishesTheLoadedListOnce) {
  WriteCountries("en", kCountries);
  auto helper = make<CCountryDataHelper>(String(u"en"));
  ChangeRecorder changes(*helper);
  // Nothing turns the UI loop until WaitFor below, so the checks up to there see the helper before
  // it has published.
  EXPECT_TRUE(helper->IsLoading());
  EXPECT_FALSE(helper->DefaultCountryIndex());
  auto early = helper->Collection();  // read while the load runs
  ASSERT_TRUE(early);
  EXPECT_EQ(early->Size(), 0u);
  EXPECT_TRUE(changes.Names().empty());

  ASSERT_TRUE(WaitFor([&] { return !helper->IsLoading(); }));
  // A second load would still need time to show itself, so the pool is drained before the notices
  // are counted.
  WaitForPool();
  // One load only: the early read started none of its own.
  EXPECT_EQ(changes.Names(), (Names{"Collection", "DefaultCountryIndex"}));
  // The early reader got a placeholder. Publishing replaces the collection instead of filling it,
  // so a holder of the old one must read it again after the notice.
  EXPECT_NE(helper->Collection(), early);
  EXPECT_EQ(helper->Collection()->Size(), 12u);
  auto index = helper->DefaultCountryIndex();
  // The index is boxed, so null for no index stays distinct from index 0.
  ASSERT_TRUE(index);
  EXPECT_EQ(platform::unbox<std::int32_t>(index), 0);
}

TEST_F(CountryDataTest, TheLanguageNamesTheFile) {
  // Both files exist, so loading the wrong one would give twelve names instead of two.
  WriteCountries("en", kCountries);
  WriteCountries("de", kGermanCountries);
  auto helper = make<CCountryDataHelper>(String(u"de"));
  ASSERT_TRUE(WaitFor([&] { return !helper->IsLoading(); }));
  EXPECT_EQ(ItemNames(*helper->Collection()), (Names{"Deutschland", "\xC3\x96sterreich"}));
  EXPECT_EQ(CCountryDataHelper::FileUri(u"de"), u"ms-appx:///Resources/Xml/Countries_de.xml");
  // Only two lower-case ASCII letters pass. This keeps dots and slashes out of the path, and with
  // an empty address no load is started.
  for (const char16_t* bad : {u"", u"DE", u"d", u"deu", u"..", u"d/", u"\u00e4e"}) {
    EXPECT_TRUE(CCountryDataHelper::FileUri(bad).IsEmpty()) << String(bad).ToUtf8();
    auto none = make<CCountryDataHelper>(String(bad));
    EXPECT_FALSE(none->IsLoading());
  }
}

TEST_F(CountryDataTest, MissingFileLeavesTheListEmpty) {
  auto helper = make<CCountryDataHelper>(String(u"fr"));
  ChangeRecorder changes(*helper);
  // The first load must be over before the getter is called below; while one runs, the getter
  // starts no other.
  ASSERT_TRUE(WaitFor([&] { return !helper->IsLoading(); }));
  EXPECT_TRUE(changes.Names().empty());
  EXPECT_FALSE(helper->DefaultCountryIndex());
  EXPECT_EQ(helper->Collection()->Size(), 0u);  // the getter's empty list
  // The getter found no list and no running load: it started one more,
  // which finds no file either.
  ASSERT_TRUE(WaitFor([&] { return !helper->IsLoading(); }));
  EXPECT_TRUE(changes.Names().empty());
}

TEST_F(CountryDataTest, HelperReleasedBeforeItsLoadEndsIsLeftAlone) {
  WriteCountries("en", kCountries);
  auto released = make<CCountryDataHelper>(String(u"en"));
  platform::WeakRef<CCountryDataHelper> weak(released);
  released = nullptr;
  // The weak reference is dead at once, so the running load does not keep its helper alive.
  EXPECT_FALSE(weak.Resolve());
  auto kept = make<CCountryDataHelper>(String(u"en"));
  ASSERT_TRUE(WaitFor([&] { return !kept->IsLoading(); }));
  // Gives the released helper's load time to end as well, so that a late touch of the dead object
  // would happen inside this test.
  WaitForPool();
  EXPECT_EQ(kept->Collection()->Size(), 12u);
}

}  // namespace

namespace {

// The packaged lists of the build's package root: each language's file
// loads whole, and the flags made from Debian's pictures sit beside them.
TEST(PackagedCountryListsTest, EachLanguageLoadsWithItsFlags) {
  // No scoped string table here: it would bring its own package root, and this test needs the real
  // files. The driver supplies the UI loop through which a load is published.
  platform::xaml::testing::XamlTestDriver driver;
  struct Case {
    const char16_t* language;
    const char16_t* germany;
  } cases[] = {{u"en", u"Germany"}, {u"de", u"Deutschland"}, {u"ru", u"Германия"}, {u"uk", u"Німеччина"}};
  for (const auto& c : cases) {
    auto helper = make<CCountryDataHelper>(String(c.language));
    // The same bounded wait as in the fixture. If time runs out, the size check below fails.
    for (int i = 0; i < 5000 && helper->IsLoading(); ++i) {
      driver.RunIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto list = helper->Collection();
    EXPECT_GT(list->Size(), 200u) << String(c.language).ToUtf8();
    // FindByName takes an item, so an otherwise empty one carries the name.
    auto item = make<CCountryItem>();
    item->Name(c.germany);
    auto germany = list->FindByName(item);
    ASSERT_TRUE(germany) << String(c.language).ToUtf8();
    EXPECT_EQ(germany->PhoneCode(), u"(+49)");
    EXPECT_EQ(germany->Alpha2Code(), u"de");
    // Also shows that no shorter code in the packaged list, such as 4, takes the number before 49.
    EXPECT_EQ(NameOf(list->FindByPhoneNumber(u"+4930123456")), germany->Name().ToUtf8());
  }
  const auto flag = platform::resources::ResolvePackageUri(u"ms-appx:///Resources/CountryFlags/de.bmp");
  std::ifstream in(flag, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // A BMP has 54 bytes of headers. 32 pixels of 3 bytes make rows of 96 bytes, a multiple of four
  // that needs no padding, so 24 rows take 2304 bytes and the file 2358.
  ASSERT_EQ(bytes.size(), 54u + 32 * 24 * 3);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
}

}  // namespace
