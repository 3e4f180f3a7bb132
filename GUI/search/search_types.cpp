/*
 * Fills the XAML type registry with the names through which markup, bindings and navigation reach
 * the search screens' classes. RegisterSearchTypes does it in one pass: an entry pairs a type name
 * and a base type name with a maker for the C++ class, and chained Member calls attach the
 * accessors that bindings use. The registry passed in holds the whole result, and nothing is kept
 * here. Type and member names are plain strings, so the compiler does not notice when one stops
 * matching the markup; rename them in both places together.
 */
#include "GUI/search/search_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/search/add_contact_block.h"
#include "GUI/search/add_contact_data_item.h"
#include "GUI/search/create_multichat_page.h"
#include "GUI/search/multichat_add_contact_page.h"
#include "GUI/search/multichat_contact_data_item.h"
#include "GUI/search/multichat_profile_page.h"
#include "GUI/search/multichat_contacts_block.h"
#include "GUI/search/search_contact_data_item.h"
#include "GUI/search/search_result_vector.h"
#include "GUI/search/suggest_data_item.h"
#include "GUI/search/user_search_result_list.h"

namespace GUI {

namespace {

// Registers one add-contact form. The accessors are declared by AddContactForm, and the address of
// an inherited method is a pointer to a member of the class that declares it, so the members are
// built on F and not on Form. Only the name and the maker differ between the two forms, and a
// member added here appears on both.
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
  // GroupIndex is the writable side of the group choice: the result list binds its group selector
  // to it both ways. Group is registered for reading only and gives the entry that results from
  // that index. GroupIndex is declared as Object, not Int32, so the accessors exchange a boxed
  // value.
  registry.Add(u"GUI.CSearchContactDataItem", u"Windows.UI.Xaml.DependencyObject", Maker<Row>())
      .Member(GetSet<Row>(u"IsSelected", u"Boolean", &Row::IsSelected, &Row::IsSelected))
      .Member(Get<Row>(u"IsSelectable", u"Boolean", &Row::IsSelectable))
      .Member(GetMutable<Row>(u"GenderImage", u"Windows.UI.Xaml.Media.Imaging.BitmapImage", &Row::GenderImage))
      .Member(GetSet<Row>(u"DefaultHeight", u"Double", &Row::DefaultHeight, &Row::DefaultHeight))
      .Member(GetSet<Row>(u"DefaultColor", u"Windows.UI.Color", &Row::DefaultColor, &Row::DefaultColor))
      .Member(GetMutable<Row>(u"HeightAnimation", u"Windows.UI.Xaml.Media.Animation.Timeline", &Row::HeightAnimation))
      .Member(GetMutable<Row>(u"ColorAnimation",
                              u"Windows.Foundation.Collections.IVector<Windows.UI.Xaml.Media.Animation.ColorAnimation>",
                              &Row::ColorAnimation))
      .Member(GetSetMutable<Row>(u"ViewItem", u"Windows.UI.Xaml.Controls.Primitives.SelectorItem", &Row::ViewItem,
                                 &Row::ViewItem))
      .Member(GetSet<Row>(u"GroupItems", u"Windows.Foundation.Collections.IObservableVector<Object>", &Row::GroupItems,
                          &Row::GroupItems))
      .Member(GetSetMutable<Row>(u"FriendlyContactName", u"String", &Row::FriendlyContactName,
                                 &Row::FriendlyContactName))
      .Member(GetSetMutable<Row>(u"AuthMessage", u"String", &Row::AuthMessage, &Row::AuthMessage))
      .Member(GetSet<Row>(u"GroupIndex", u"Object", &Row::GroupIndex, &Row::GroupIndex))
      .Member(Get<Row>(u"Group", u"GUI.CGroupDataSource", &Row::Group))
      .Member(GetSet<Row>(u"Contact", u"GUI.CContact", &Row::Contact, &Row::Contact));
  using Tile = AddContactDataItem;
  // Has the seven members the result row also offers for selection, height, colour and its list
  // item, tied to this class's own accessors, and none of the contact or group members. Markup
  // that is to serve both kinds of item needs these names kept equal in the two entries.
  registry.Add(u"GUI.AddContactDataItem", u"Windows.UI.Xaml.DependencyObject", Maker<Tile>())
      .Member(GetSetMutable<Tile>(u"ViewItem", u"Windows.UI.Xaml.Controls.Primitives.SelectorItem", &Tile::ViewItem,
                                  &Tile::ViewItem))
      .Member(Get<Tile>(u"IsSelectable", u"Boolean", &Tile::IsSelectable))
      .Member(GetSet<Tile>(u"IsSelected", u"Boolean", &Tile::IsSelected, &Tile::IsSelected))
      .Member(GetSet<Tile>(u"DefaultColor", u"Windows.UI.Color", &Tile::DefaultColor, &Tile::DefaultColor))
      .Member(GetSet<Tile>(u"DefaultHeight", u"Double", &Tile::DefaultHeight, &Tile::DefaultHeight))
      .Member(GetMutable<Tile>(u"ColorAnimation",
                               u"Windows.Foundation.Collections.IVector<Windows.UI.Xaml.Media.Animation.ColorAnimation>",
                               &Tile::ColorAnimation))
      .Member(GetMutable<Tile>(u"HeightAnimation", u"Windows.UI.Xaml.Media.Animation.Timeline", &Tile::HeightAnimation));
  using Block = MultichatContactsBlock;
  registry.Add(u"GUI.MultichatContactsBlock", u"Windows.UI.Xaml.Controls.UserControl", Maker<Block>())
      .Member(GetSet<Block>(u"Contact", u"GUI.CContact", &Block::Contact, &Block::Contact));
  using Groups = CGroupDataSource;
  // Name has no setter here, so a selector can show it but a binding cannot write it; assigning
  // Group is the way to change the entry.
  registry.Add(u"GUI.CGroupDataSource", u"Object", Maker<Groups>())
      .Member(Get<Groups>(u"Name", u"String", &Groups::Name))
      .Member(GetSet<Groups>(u"Group", u"GUI.CGroup", &Groups::Group, &Groups::Group));
  using Results = CSearchResultVector;
  // GroupSource is written by bindings only; reading it gives null.
  platform::xaml::markup::XamlMember group_source{u"GroupSource",
                                                  u"Windows.Foundation.Collections.IVector<GUI.CGroup>", {}, {}};
  // The member is put together by hand because GroupSource has two overloads that write and none
  // that reads, which leaves the helpers no getter to take. Setting one that returns null replaces
  // the empty slot the member was initialised with.
  group_source.getter = [](const platform::Ref<platform::Object>&) -> platform::Ref<platform::Object> {
    return nullptr;
  };
  // An instance of another type is ignored. A value that is not a vector of groups becomes null in
  // the cast and is still passed on, and since null counts as no groups, such a write empties the
  // group choice instead of leaving it as it was.
  group_source.setter = [](const platform::Ref<platform::Object>& instance, const platform::Ref<platform::Object>& v) {
    if (auto self = platform::as<Results>(instance)) {
      self->GroupSource(platform::as<platform::Vector<platform::Ref<CGroup>>>(v));
    }
  };
  // The member built above is moved in, so group_source must not be used after this statement.
  // HasMoreItems goes through GetMutable because it is not a const method, while the const Size
  // can use Get.
  registry.Add(u"GUI.CSearchResultVector", u"Object", Maker<Results>())
      .Member(std::move(group_source))
      .Member(GetSet<Results>(u"MaxItemCount", u"Int32", &Results::MaxItemCount, &Results::MaxItemCount))
      .Member(Get<Results>(u"Size", u"UInt32", &Results::Size))
      .Member(GetMutable<Results>(u"HasMoreItems", u"Boolean", &Results::HasMoreItems));
  // Reading Items has effects, also when a binding does it: the first read makes the results and
  // sets up the list, and a read after Reset shows the results again.
  registry.Add(u"GUI.UserSearchResultList", u"Windows.UI.Xaml.Controls.UserControl", Maker<UserSearchResultList>())
      .Member(GetMutable<UserSearchResultList>(u"Items", u"GUI.CSearchResultVector", &UserSearchResultList::Items));
  using Suggest = CSuggestDataItem;
  // The three texts are computed at each read and have no setters. Only what the suggestion row
  // adds is listed; the contact row is named as the base type.
  registry.Add(u"GUI.CSuggestDataItem", u"GUI.CContactDataItem", Maker<Suggest>())
      .Member(Get<Suggest>(u"FullName", u"String", &Suggest::FullName))
      .Member(Get<Suggest>(u"Nick", u"String", &Suggest::Nick))
      .Member(Get<Suggest>(u"MutalFriends", u"String", &Suggest::MutalFriends));
  AddForm<AddContactBlock>(registry, u"GUI.AddContactBlock");
  AddForm<AddContactBlockVelkin>(registry, u"GUI.AddContactBlockVelkin");
  using Member = MultichatContactDataItem;
  // DefaultColor is declared by CContactDataItem, so the accessor pair is built on that class, as
  // with the forms above.
  registry.Add(u"GUI.MultichatContactDataItem", u"GUI.CContactDataItem", Maker<Member>())
      .Member(GetSet<CContactDataItem>(u"DefaultColor", u"Windows.UI.Color", &CContactDataItem::DefaultColor,
                                       &CContactDataItem::DefaultColor));
  // The three pages are registered with a name, a base and a maker but no bindable members. The
  // names come from the classes' own kTypeName, so code that navigates by that constant and this
  // table cannot drift apart.
  registry.Add(CreateMultichatPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<CreateMultichatPage>());
  registry.Add(MultichatAddContactPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<MultichatAddContactPage>());
  registry.Add(MultichatProfilePage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<MultichatProfilePage>());
}

}  // namespace GUI
