#include "GUI/search/search_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/search/add_contact_block.h"
#include "GUI/search/search_contact_data_item.h"
#include "GUI/search/search_result_vector.h"
#include "GUI/search/user_search_result_list.h"

namespace GUI {

namespace {

template <class Form>
void AddForm(platform::xaml::markup::XamlTypeRegistry& registry, const char16_t* name) {
  using namespace xaml_members;
  using F = AddContactForm;
  registry.Add(name, u"Windows.UI.Xaml.Controls.UserControl", Maker<Form>())
      .Member(GetSet<F>(u"IM", u"GUI.CBaseIM", &F::IM, &F::IM))
      .Member(GetSet<F>(u"Contact", u"GUI.CContact", &F::Contact, &F::Contact))
      .Member(Get<F>(u"CountryData", u"GUI.CCountryDataHelper", &F::CountryData))
      .Member(GetMutable<F>(u"Control", u"Windows.UI.Xaml.Controls.UserControl", &F::Control));
}

}  // namespace

void RegisterSearchTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  using Row = CSearchContactDataItem;
  registry.Add(u"GUI.CSearchContactDataItem", u"Windows.UI.Xaml.DependencyObject", Maker<Row>())
      .Member(GetSet<Row>(u"Contact", u"GUI.CContact", &Row::Contact, &Row::Contact))
      .Member(GetSetMutable<Row>(u"AuthMessage", u"String", &Row::AuthMessage, &Row::AuthMessage))
      .Member(GetSet<Row>(u"FriendlyContactName", u"String", &Row::FriendlyContactName, &Row::FriendlyContactName))
      .Member(GetSet<Row>(u"GroupItems", u"Windows.Foundation.Collections.IObservableVector`1<Object>",
                          &Row::GroupItems, &Row::GroupItems))
      .Member(GetSetMutable<Row>(u"ViewItem", u"Windows.UI.Xaml.Controls.Primitives.SelectorItem", &Row::ViewItem,
                                 &Row::ViewItem))
      .Member(GetSet<Row>(u"DefaultColor", u"Windows.UI.Color", &Row::DefaultColor, &Row::DefaultColor))
      .Member(GetSet<Row>(u"DefaultHeight", u"Double", &Row::DefaultHeight, &Row::DefaultHeight))
      .Member(Get<Row>(u"IsSelectable", u"Boolean", &Row::IsSelectable))
      .Member(GetSet<Row>(u"IsSelected", u"Boolean", &Row::IsSelected, &Row::IsSelected));
  registry.Add(u"GUI.CGroupDataSource", u"Object", Maker<CGroupDataSource>())
      .Member(GetSet<CGroupDataSource>(u"Group", u"GUI.CGroup", &CGroupDataSource::Group, &CGroupDataSource::Group));
  registry.Add(u"GUI.CSearchResultVector", u"Object", Maker<CSearchResultVector>())
      .Member(GetSet<CSearchResultVector>(u"MaxItemCount", u"Int32", &CSearchResultVector::MaxItemCount,
                                          &CSearchResultVector::MaxItemCount));
  registry.Add(u"GUI.UserSearchResultList", u"Windows.UI.Xaml.Controls.UserControl", Maker<UserSearchResultList>());
  AddForm<AddContactBlock>(registry, u"GUI.AddContactBlock");
  AddForm<AddContactBlockVelkin>(registry, u"GUI.AddContactBlockVelkin");
}

}  // namespace GUI
