/*
 * Turns a packaged XML list of countries into a searchable list and publishes it to bound views.
 * Load maps the language to a file address, has a pool thread read the text and posts the result
 * back to the starting thread, where Parse fills a new CCountryData and gives it to the Collection
 * setter. Readers therefore see the previous list or the finished one, not a half-filled one. The
 * loading_ flag, changed only on the starting thread, keeps Collection() from starting a second
 * read.
 */
#include "GUI/login/country_data.h"

#include <new>
#include <limits>
#include <optional>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/xaml_members.h"
#include "platform/core/box.h"
#include "platform/data/xml_dom.h"
#include "platform/resources/geographic_region.h"
#include "platform/storage/file_io.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/execution_context.h"
#include "platform/threading/thread_pool.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

constexpr char16_t kCountryFileBase[] = u"ms-appx:///Resources/Xml/Countries_";
constexpr char16_t kFlagBase[] = u"ms-appx:///Resources/CountryFlags/";

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The value of an attribute of an element, or nullopt when it is absent.
std::optional<String> AttributeOf(const Ref<platform::data::XmlElement>& element, const char16_t* name) {
  if (!element->HasAttribute(name)) return std::nullopt;
  return element->GetAttribute(name);
}

// The first child element of `parent` with exactly that name, or null.
Ref<platform::data::XmlElement> ChildElement(const Ref<platform::data::IXmlNode>& parent, const char16_t* name) {
  for (auto node = parent->FirstChild(); node; node = node->NextSibling()) {
    if (node->NodeType() == platform::data::NodeType::ElementNode && node->NodeName() == String(name)) {
      return platform::as<platform::data::XmlElement>(node);
    }
  }
  return nullptr;
}

}  // namespace

// ---- CCountryData --------------------------------------------------------

CCountryData::CCountryData()
    : items_(platform::make<ItemList>()),
      by_name_(platform::make<TextMap>()),
      by_code_(platform::make<TextMap>()),
      by_number_(platform::make<NumberMap>()) {}

// Afterwards Size() is 0 and FindByName and FindByPhoneCode find nothing, while FindByPhoneNumber
// and FindHomeRegionItem still answer from what is kept.
void CCountryData::Clear() {
  by_name_->Clear();
  by_code_->Clear();
}

std::vector<std::pair<String, Ref<CCountryItem>>> CCountryData::First() const {
  std::vector<std::pair<String, Ref<CCountryItem>>> entries;
  for (const auto& [name, item] : *by_name_) entries.emplace_back(name, item);
  return entries;
}

// Reads digits from the left and stops at the first other character: "44" gives 4, then 44;
// "1-684" gives 1; an empty code gives 0.
std::int32_t CCountryData::NumericKey(const String& code) {
  std::int64_t value = 0;
  for (char16_t c : code.View()) {
    if (!IsDigit(c)) break;
    value = value * 10 + (c - u'0');
    // Testing after each digit keeps the 64-bit value far from overflow: ten nines exceed
    // 2147483647 at the tenth digit, and that limit is returned.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

// Set an item's name and code before adding it: the maps are keyed on the values read here and do
// not follow later changes. Two countries with the code "1" both stay in the list, but
// FindByPhoneCode returns the one added last.
void CCountryData::Add(const Ref<CCountryItem>& item) {
  if (!item) return;
  items_->Append(item);
  by_name_->Insert(item->Name(), item);
  by_code_->Insert(item->PhoneCodeSimple(), item);
  by_number_->Insert(NumericKey(item->PhoneCodeSimple()), item);
}

// Only the name of the given item counts, so an item from an earlier list finds its counterpart in
// this one.
Ref<CCountryItem> CCountryData::FindByName(const Ref<CCountryItem>& item) const {
  if (!item) return nullptr;
  auto it = by_name_->Items().find(item->Name());
  return it == by_name_->Items().end() ? nullptr : it->second;
}

Ref<CCountryItem> CCountryData::FindByPhoneCode(const String& code) const {
  auto it = by_code_->Items().find(code);
  return it == by_code_->Items().end() ? nullptr : it->second;
}

Ref<CCountryItem> CCountryData::FindByPhoneNumber(const String& number) const {
  const std::u16string_view text = number.View();
  if (text.empty() || text.front() != u'+') return nullptr;
  const std::u16string_view digits = text.substr(1);
  // Keys come in ascending order, so with the codes "7" and "77" the number "+7701" returns the
  // country of "7". The comparison is on raw text: a space or bracket within the code part
  // prevents a match.
  for (const auto& [key, item] : *by_number_) {
    const String code = item->PhoneCodeSimple();
    // A country without a code would match every number: it matches none.
    if (code.IsEmpty()) continue;
    if (code.Length() <= digits.size() && digits.substr(0, code.Length()) == code.View()) return item;
  }
  return nullptr;
}

Ref<CCountryItem> CCountryData::FindHomeRegionItem() const {
  std::u16string home(platform::make<platform::globalization::GeographicRegion>()->CodeTwoLetter().View());
  // The comparison below is exact, so the region is brought to lower case, "GB" to "gb"; a listed
  // code matches only when it is in lower case itself.
  for (auto& c : home) c = LowerAscii(c);
  if (home.empty()) return nullptr;
  // Every listed country counts, also one whose dialling code a later
  // country shares; the first in file order wins.
  for (std::uint32_t i = 0; i < items_->Size(); ++i) {
    auto item = platform::as<CCountryItem>(items_->GetAt(i));
    if (item && item->Alpha2Code() == String(home)) return item;
  }
  return nullptr;
}

// ---- CCountryDataHelper ----------------------------------------------------

namespace {

String DispatcherLanguage() {
  if (auto dispatcher = GetCGUIDispatcher()) return dispatcher->Language();
  return String();
}

}  // namespace

CCountryDataHelper::CCountryDataHelper() : CCountryDataHelper(DispatcherLanguage()) {}

CCountryDataHelper::CCountryDataHelper(String language) : language_(std::move(language)) { Load(); }

const Ref<CCountryData>& CCountryDataHelper::Collection() {
  if (!collection_) {
    // The empty list is stored before Load because without a UI loop Load publishes in place, and
    // storing it afterwards would overwrite the result. While a list is held, even an empty one,
    // later calls start no load.
    collection_ = platform::make<CCountryData>();
    // One load at a time: a second one would publish the list again over a
    // choice the user may have made meanwhile.
    if (!loading_) Load();
  }
  return collection_;
}

Ref<platform::Object> CCountryDataHelper::DefaultCountryIndex() const {
  if (collection_ && collection_->Size() != 0) return platform::box(std::int32_t{0});
  return nullptr;
}

String CCountryDataHelper::FileUri(const String& language) {
  const std::u16string_view lang = language.View();
  // "en" passes and becomes the file name "Countries_en.xml"; "EN", "eng" and "en-US" give the
  // empty text. The letter test also keeps separators and dots out of the address.
  if (lang.size() != 2) return String();
  for (char16_t c : lang) {
    if (c < u'a' || c > u'z') return String();
  }
  std::u16string uri(kCountryFileBase);
  uri.append(lang);
  uri.append(u".xml");
  return String(uri);
}

void CCountryDataHelper::Load() {
  const String uri = FileUri(language_);
  if (uri.IsEmpty()) return;  // no file for such a language
  // Set before the read starts, so a call to Collection() in the meantime stores its placeholder
  // without starting another load.
  loading_ = true;
  platform::WeakRef<CCountryDataHelper> weak(Ref<CCountryDataHelper>(this));
  auto finish = [weak](std::optional<String> text) {
    auto self = weak.Resolve();
    if (!self) return;  // released before its load ended
    self->loading_ = false;
    if (text) self->Parse(*text);
  };
  auto read = [uri]() -> std::optional<String> {
    try {
      auto file = platform::storage::StorageFile::GetFileFromApplicationUri(uri);
      if (!file) return std::nullopt;
      return platform::storage::FileIO::ReadText(file);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {  // not found, unreadable, not text: the load ends silently
      return std::nullopt;
    }
  };
  // The context has to be captured here, on the calling thread; the pool thread uses it to send
  // the text back, so Parse and its notices run on the calling thread too.
  auto ui = platform::threading::ExecutionContext::CaptureCurrent();
  if (!ui) {
    finish(read());  // no UI loop here: read in place
    return;
  }
  try {
    platform::threading::ThreadPool::RunAsync([read, finish, ui] {
      auto text = read();
      (void)ui->Post([finish, text] { finish(text); });  // a loop that has shut down drops it
    });
  } catch (const std::bad_alloc&) {
    // finish will not run when the work could not be queued; a flag left set would stop
    // Collection() from ever loading.
    loading_ = false;
    throw;
  } catch (...) {
    loading_ = false;
  }
}

// Expects a root "r" with a child "is" whose "i" elements are the countries; other nodes there are
// skipped. An entry with c "44" and i "gb" gets PhoneCode "(+44)", PhoneCodeSimple "44" and the
// flag file "gb.bmp"; attributes it lacks leave their fields empty.
bool CCountryDataHelper::Parse(const String& text) {
  try {
    Ref<platform::data::XmlDocument> doc;
    if (!platform::data::XmlDocument::TryParse(text, &doc) || !doc) return false;
    auto root = doc->DocumentElement();
    if (!root || root->NodeName() != String(u"r")) return false;
    auto list = ChildElement(root, u"is");
    if (!list) return false;
    // Filled privately, so an exception halfway through the entries leaves the published list as
    // it was.
    auto data = platform::make<CCountryData>();
    for (auto node = list->FirstChild(); node; node = node->NextSibling()) {
      if (node->NodeType() != platform::data::NodeType::ElementNode || node->NodeName() != String(u"i")) continue;
      auto element = platform::as<platform::data::XmlElement>(node);
      if (!element) continue;
      auto item = platform::make<CCountryItem>();
      if (auto c = AttributeOf(element, u"c")) {
        item->PhoneCode(String(u"(+") + *c + String(u")"));
        item->PhoneCodeSimple(*c);
      }
      if (auto r = AttributeOf(element, u"r")) item->Region(*r);
      if (auto t = AttributeOf(element, u"t")) item->Type(*t);
      if (auto d = AttributeOf(element, u"d")) item->Name(*d);
      if (auto i = AttributeOf(element, u"i")) {
        item->Alpha2Code(*i);
        item->FlagImage(platform::make<platform::xaml::media::imaging::BitmapImage>(String(kFlagBase) + item->Alpha2Code() +
                                                                                  String(u".bmp")));
      }
      // Added last, since Add reads the name and code for its keys; an entry without a name is
      // still listed, under the empty name.
      data->Add(item);
    }
    Collection(data);
    return true;
  } catch (const std::exception&) {  // platform failures and allocation failures alike
    return false;
  }
}

void RegisterCountryTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  using C = CCountryItem;
  constexpr const char16_t* kString = u"String";
  registry.Add(u"GUI.CCountryItem", u"Object", Maker<C>())
      .Member(GetSet<C>(u"Name", kString, &C::Name, &C::Name))
      .Member(GetSet<C>(u"Alpha2Code", kString, &C::Alpha2Code, &C::Alpha2Code))
      .Member(GetSet<C>(u"NumericCode", u"Int32", &C::NumericCode, &C::NumericCode))
      .Member(GetSet<C>(u"PhoneCode", kString, &C::PhoneCode, &C::PhoneCode))
      .Member(GetSet<C>(u"PhoneCodeSimple", kString, &C::PhoneCodeSimple, &C::PhoneCodeSimple))
      .Member(GetSet<C>(u"Region", kString, &C::Region, &C::Region))
      .Member(GetSet<C>(u"Type", kString, &C::Type, &C::Type))
      .Member(GetSet<C>(u"FlagImage", u"Windows.UI.Xaml.Media.ImageSource", &C::FlagImage, &C::FlagImage));
  registry.Add(u"GUI.CCountryData", u"Object", Maker<CCountryData>())
      .Member(Get<CCountryData>(u"Items", u"Windows.Foundation.Collections.IObservableVector<Object>",
                                &CCountryData::Items))
      .Member(Get<CCountryData>(u"Size", u"UInt32", &CCountryData::Size));
  // Collection's getter can create a list and so is not const; the cast selects that overload by
  // its exact signature.
  registry.Add(u"GUI.CCountryDataHelper", u"Windows.UI.Xaml.DependencyObject", Maker<CCountryDataHelper>())
      .Member(GetSetMutable<CCountryDataHelper>(u"Collection", u"GUI.CCountryData",
                                                static_cast<const Ref<CCountryData>& (CCountryDataHelper::*)()>(
                                                    &CCountryDataHelper::Collection),
                                                &CCountryDataHelper::Collection))
      .Member(Get<CCountryDataHelper>(u"DefaultCountryIndex", u"Object", &CCountryDataHelper::DefaultCountryIndex));
}

}  // namespace GUI
