// Country lists of the sign-up and add-contact forms.
//
// CCountryItem is one country: texts (Name, Alpha2Code, PhoneCode,
// PhoneCodeSimple, Region, Type; null until set), NumericCode (0 until
// set: the country file does not give it) and FlagImage; every member only
// stores. CCountryData holds a list of them (Items, an observable vector
// made with the list) and answers Size from that list on every read.
// CCountryDataHelper carries the list shown by a form: setting Collection
// announces "Collection", then "DefaultCountryIndex". Reading the packaged
// country file and choosing the default country belong to the login
// screens' logic. RegisterCountryTypes enters the three classes and their
// members for the program's type table (called once at start-up).
// UI thread only; failures: none.
#pragma once

#include <cstdint>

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

  CCountryData() : items_(platform::make<ItemList>()) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CCountryData"; }

  const platform::Ref<ItemList>& Items() const { return items_; }
  std::uint32_t Size() const { return items_ ? items_->Size() : 0; }

 private:
  platform::Ref<ItemList> items_;
};

class CCountryDataHelper : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  CCountryDataHelper() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCountryDataHelper"; }

  const platform::Ref<CCountryData>& Collection() const { return collection_; }
  void Collection(platform::Ref<CCountryData> collection) {
    collection_ = std::move(collection);
    RaisePropertyChanged(u"Collection");
    RaisePropertyChanged(u"DefaultCountryIndex");
  }

  // Raises PropertyChanged with the helper as sender.
  void RaisePropertyChanged(const platform::String& name) {
    INotifyPropertyChanged::RaisePropertyChanged(platform::Ref<platform::Object>(this), name);
  }

 private:
  platform::Ref<CCountryData> collection_;
};

void RegisterCountryTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
