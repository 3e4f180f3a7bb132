// Country lists of the sign-up and add-contact forms.
//
// CCountryItem is one country: texts (Name, Alpha2Code, PhoneCode,
// PhoneCodeSimple, Region, Type; empty until set), NumericCode (0 until
// set: the country file does not give it) and FlagImage; every member only
// stores.
// CCountryData is one loaded list: Items in file order, and three lookup
// maps filled by Add (by name, by dialling code, by the code's number), in
// which a later country replaces an earlier one under the same key. Size
// counts the distinct names.
// CCountryDataHelper loads the packaged country file of the UI language
// ("ms-appx:///Resources/Xml/Countries_<ll>.xml") in the background and
// publishes the finished list as Collection, announcing "Collection", then
// "DefaultCountryIndex". The file is opened and read on a pool thread; the
// parse and the publication run on the UI thread that started the load.
// A missing, unreadable or malformed file publishes nothing. A language
// other than two lower-case ASCII letters reads no file.
// RegisterCountryTypes enters the three classes and their members for the
// program's type table (called once at start-up).
// UI thread only (except the file read, which touches no GUI object).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/collections.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/markup/xaml_metadata.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CCountryItem : public platform::Object {
 public:
  CCountryItem() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCountryItem"; }

  platform::String Name() const { return name_; }
  void Name(platform::String v) { name_ = std::move(v); }
  platform::String Alpha2Code() const { return alpha2_; }
  void Alpha2Code(platform::String v) { alpha2_ = std::move(v); }
  std::int32_t NumericCode() const { return numeric_code_; }
  void NumericCode(std::int32_t v) { numeric_code_ = v; }
  platform::String PhoneCode() const { return phone_code_; }
  void PhoneCode(platform::String v) { phone_code_ = std::move(v); }
  platform::String PhoneCodeSimple() const { return phone_code_simple_; }
  void PhoneCodeSimple(platform::String v) { phone_code_simple_ = std::move(v); }
  platform::String Region() const { return region_; }
  void Region(platform::String v) { region_ = std::move(v); }
  platform::String Type() const { return type_; }
  void Type(platform::String v) { type_ = std::move(v); }
  const platform::Ref<platform::xaml::media::ImageSource>& FlagImage() const { return flag_image_; }
  void FlagImage(platform::Ref<platform::xaml::media::ImageSource> v) { flag_image_ = std::move(v); }

 private:
  platform::String name_, alpha2_, phone_code_, phone_code_simple_, region_, type_;
  std::int32_t numeric_code_ = 0;
  platform::Ref<platform::xaml::media::ImageSource> flag_image_;
};

class CCountryData : public platform::Object {
 public:
  using ItemList = platform::ObservableVector<platform::Ref<platform::Object>>;
  using TextMap = platform::Map<platform::String, platform::Ref<CCountryItem>>;
  using NumberMap = platform::Map<std::int32_t, platform::Ref<CCountryItem>>;

  CCountryData();
  platform::String GetRuntimeClassName() const override { return u"GUI.CCountryData"; }

  // Empties the name map and the code map (Items and the numeric map stay).
  void Clear();
  // The name map, read-only.
  const TextMap& GetView() const { return *by_name_; }
  // The map-style calls of the list's own interface change nothing.
  bool HasKey(const platform::String&) const { return false; }
  bool Insert(const platform::String&, const platform::Ref<CCountryItem>&) { return false; }
  platform::Ref<CCountryItem> Lookup(const platform::String&) const { return nullptr; }
  void Remove(const platform::String&) {}

  // Distinct names held.
  std::uint32_t Size() const { return by_name_->Size(); }
  const platform::Ref<ItemList>& Items() const { return items_; }
  // The name map's entries, in name order.
  std::vector<std::pair<platform::String, platform::Ref<CCountryItem>>> First() const;

  // Appends to Items, then enters the item in the name, code and numeric
  // maps (a later item replaces an earlier one under the same key).
  void Add(const platform::Ref<CCountryItem>& item);
  platform::Ref<CCountryItem> FindByName(const platform::Ref<CCountryItem>& item) const;
  // The country of a dialling code given as digits without "+", or null.
  platform::Ref<CCountryItem> FindByPhoneCode(const platform::String& code) const;
  // The country whose dialling code begins an international number
  // ("+" and digits); the numerically smallest matching code wins. Numbers
  // without a leading "+" and countries without a code match nothing.
  platform::Ref<CCountryItem> FindByPhoneNumber(const platform::String& number) const;
  // The first country of the file (in file order) whose two-letter code is
  // the user's home region, or null.
  platform::Ref<CCountryItem> FindHomeRegionItem() const;

  // PhoneCodeSimple read as a decimal number: its leading digits (0 when it
  // starts with none); saturates at the 32-bit range.
  static std::int32_t NumericKey(const platform::String& code);

 private:
  platform::Ref<ItemList> items_;
  platform::Ref<TextMap> by_name_;
  platform::Ref<TextMap> by_code_;
  platform::Ref<NumberMap> by_number_;
};

class CCountryDataHelper : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  // Starts loading the file of the GUI dispatcher's language.
  CCountryDataHelper();
  // Starts loading the file of `language` (two lower-case letters).
  explicit CCountryDataHelper(platform::String language);
  platform::String GetRuntimeClassName() const override { return u"GUI.CCountryDataHelper"; }

  // The current list; when none exists yet, an empty one is stored (without
  // notice) and a load is started unless one is running. Never null.
  const platform::Ref<CCountryData>& Collection();
  void Collection(platform::Ref<CCountryData> collection) {
    collection_ = std::move(collection);
    RaisePropertyChanged(u"Collection");
    RaisePropertyChanged(u"DefaultCountryIndex");
  }
  // The boxed Int32 0 when a list with at least one name is held, else null.
  platform::Ref<platform::Object> DefaultCountryIndex() const;

  // Raises PropertyChanged with the helper as sender.
  void RaisePropertyChanged(const platform::String& name) {
    INotifyPropertyChanged::RaisePropertyChanged(platform::Ref<platform::Object>(this), name);
  }

  // The package address of a language's country file, or the empty text
  // for a language that is not two lower-case ASCII letters.
  static platform::String FileUri(const platform::String& language);
  // Builds a list from the file's text and publishes it; malformed text
  // (not XML, no "r" or "is") publishes nothing. Answers whether it
  // published.
  bool Parse(const platform::String& text);
  // Whether a load is running.
  bool IsLoading() const { return loading_; }

 private:
  void Load();

  platform::String language_;
  platform::Ref<CCountryData> collection_;
  bool loading_ = false;
};

void RegisterCountryTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
