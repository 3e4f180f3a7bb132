// The group-chat pages' member grids as text, for the GUI suites: the
// logins of the tiles (the add tile as "+"), a chat's member logins, a tap
// on the add tile and a selection flip of one tile.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/model/contact.h"
#include "GUI/search/multichat_contact_data_item.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace velkin_test {

using MultichatLogins = std::vector<std::string>;

// The grid's items in order (through its ContactsCollection source when it
// has one).
inline std::vector<platform::Ref<platform::Object>> MultichatGridItems(
    const platform::Ref<GUI::TemplatedGridView>& grid) {
  std::vector<platform::Ref<platform::Object>> out;
  auto source = platform::as<GUI::ContactsCollection>(grid->ItemsSource());
  const std::uint32_t n = source ? source->Size() : grid->Items()->Size();
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(source ? source->GetAt(i) : grid->Items()->GetAt(i));
  return out;
}

// The logins of the member tiles, the add tile as "+".
inline MultichatLogins MultichatTiles(const platform::Ref<GUI::TemplatedGridView>& grid) {
  MultichatLogins out;
  for (const auto& item : MultichatGridItems(grid)) {
    auto row = platform::as<GUI::MultichatContactDataItem>(item);
    out.push_back(row ? row->Contact()->Login().ToUtf8() : "+");
  }
  return out;
}

// The chat's member logins in the member group's order.
inline MultichatLogins MultichatMembers(const platform::Ref<GUI::CContact>& chat) {
  MultichatLogins out;
  auto m = chat->MultichatContacts();
  for (auto c = m->GetFirstContact(); c; c = m->GetNextContact()) out.push_back(c->Login().ToUtf8());
  return out;
}

// A tap on the add tile's container, as the user gives it (it opens the
// member picker).
inline void TapMultichatAddTile(platform::xaml::testing::XamlTestDriver& driver,
                                const platform::Ref<GUI::TemplatedGridView>& grid) {
  driver.RunIdle();
  for (const auto& item : MultichatGridItems(grid)) {
    if (platform::as<GUI::MultichatContactDataItem>(item)) continue;
    auto container = platform::as<platform::xaml::UIElement>(grid->ContainerFromItem(item));
    ASSERT_TRUE(container) << "+";
    driver.Tap(container);
    return;
  }
  FAIL() << "no add tile";
}

// Flips the selection of the tile of `login` (the add tile for "+"), as a
// tap on a selecting grid would.
inline void TapMultichatTile(platform::xaml::testing::XamlTestDriver& driver,
                             const platform::Ref<GUI::TemplatedGridView>& grid, const std::string& login) {
  driver.RunIdle();
  for (const auto& item : MultichatGridItems(grid)) {
    auto row = platform::as<GUI::MultichatContactDataItem>(item);
    if ((row && row->Contact()->Login().ToUtf8() == login) || (!row && login == "+")) {
      auto container = platform::as<platform::xaml::controls::SelectorItem>(grid->ContainerFromItem(item));
      ASSERT_TRUE(container) << login;
      container->IsSelected(!container->IsSelected());
      driver.RunIdle();
      return;
    }
  }
  FAIL() << "no tile " << login;
}

}  // namespace velkin_test
