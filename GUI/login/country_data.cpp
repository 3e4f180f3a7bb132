#include "GUI/login/country_data.h"

#include "GUI/app/xaml_members.h"

namespace GUI {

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
      .Member(Get<CCountryData>(u"Items", u"Windows.Foundation.Collections.IObservableVector`1<Object>",
                                &CCountryData::Items))
      .Member(Get<CCountryData>(u"Size", u"UInt32", &CCountryData::Size));
  registry.Add(u"GUI.CCountryDataHelper", u"Windows.UI.Xaml.DependencyObject", Maker<CCountryDataHelper>())
      .Member(GetSet<CCountryDataHelper>(u"Collection", u"GUI.CCountryData", &CCountryDataHelper::Collection,
                                         &CCountryDataHelper::Collection));
}

}  // namespace GUI
