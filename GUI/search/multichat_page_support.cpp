/*
 * Gives the group-chat pages their navigation, grid, selection, application bar and dialog steps
 * as free functions that keep no state. The root frame and the bar manager are looked up anew at
 * each call, and a missing one is passed over or returned as null. The grid functions tell member
 * tiles from other items by type, not by position. A page that follows its selection first drops
 * the non-member items, then passes the number of selected members on to open or close its bar.
 */
#include "GUI/search/multichat_page_support.h"

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/request_support.h"
#include "GUI/app/resource_texts.h"
#include "GUI/contactlist/contact_info_page.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/model/group.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/popups.h"

namespace GUI::multichat_pages {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace popups = platform::ui::popups;

Ref<controls::Frame> RootFrame() {
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  return pages ? pages->GetRootFrame() : nullptr;
}

void GoBack() {
  auto frame = RootFrame();
  // A frame with an empty back stack fails on GoBack, hence the test.
  if (frame && frame->CanGoBack()) frame->GoBack();
}

void OpenAddMembers(const Ref<ContactRef>& chat) {
  // A null chat is passed on as a null parameter, which the add-members page answers by leaving
  // its grid unfilled.
  if (auto frame = RootFrame()) static_cast<void>(frame->Navigate(String(kAddContactPageType), chat));
}

bool IsCurrentPage(const controls::Page& page) {
  auto frame = RootFrame();
  // Compares object identity, not page type, so another living instance of the same page class
  // does not count as current. The cast to Object makes both sides pointers to the same base.
  return frame && frame->Content().get() == static_cast<const platform::Object*>(&page);
}

void ReturnToMainPage(const Ref<CContactChatActivationArgs>& args) {
  if (!args || !ChatActivationLeavesForMainPage(args->Reason)) return;
  if (auto frame = RootFrame()) static_cast<void>(frame->Navigate(String(kMainPageType)));
}

void RegisterTemplates(controls::Page& page, const Ref<TemplatedGridView>& grid,
                       std::initializer_list<const char16_t*> keys) {
  if (!grid) return;
  auto resources = page.Resources();
  for (const char16_t* key : keys) {
    auto value = resources ? resources->TryLookup(String(key)) : nullptr;
    // A key whose value is something other than a Style makes the cast throw.
    if (value) grid->AddStyle(String(key), platform::safe_cast<xaml::Style>(value));
  }
}

void UseMultipleSelection(const Ref<TemplatedGridView>& grid) {
  if (grid) grid->SelectionMode(controls::ListViewSelectionMode::Multiple);
}

void SetSkinImages(const Ref<controls::Image>& left, const Ref<controls::Image>& right) {
  if (left) left->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinLeft)));
  if (right) right->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinRight)));
}

void AppendMembers(const Ref<CContact>& chat, const Ref<TemplatedGridView>& grid) {
  if (!chat || !grid) return;
  auto members = chat->MultichatContacts();
  if (!members) return;
  auto items = grid->Items();
  // Adds behind whatever the grid already holds, so a caller that refills must remove the old
  // member tiles first.
  for (auto member = members->GetFirstContact(); member; member = members->GetNextContact()) {
    items->Append(platform::make<MultichatContactDataItem>(member));
  }
}

std::vector<Ref<MultichatContactDataItem>> SelectedMembers(const Ref<TemplatedGridView>& grid) {
  std::vector<Ref<MultichatContactDataItem>> rows;
  if (!grid) return rows;
  const auto& selected = grid->SelectedItems();
  if (!selected) return rows;
  for (std::uint32_t i = 0; i < selected->Size(); ++i) {
    if (auto row = platform::as<MultichatContactDataItem>(selected->GetAt(i))) rows.push_back(row);
  }
  return rows;
}

bool DropNonMembersFromSelection(const Ref<TemplatedGridView>& grid) {
  if (!grid || !grid->SelectedItems()) return false;
  // Collected first and removed afterwards, because removal shifts the indexes: with the add tile
  // at 0 and a member at 1, removing during the walk would skip the member.
  std::vector<Ref<platform::Object>> others;
  const auto& selected = grid->SelectedItems();
  for (std::uint32_t i = 0; i < selected->Size(); ++i) {
    auto item = selected->GetAt(i);
    if (!platform::as<MultichatContactDataItem>(item)) others.push_back(item);
  }
  for (const auto& item : others) {
    if (auto container = platform::as<controls::SelectorItem>(grid->ContainerFromItem(item))) {
      container->IsSelected(false);  // the list takes it out and reports it
    }
    // Runs after the container step as well; if that already took the item out, IndexOf finds
    // nothing and the list stays as it is.
    std::uint32_t at = 0;
    if (selected->IndexOf(item, &at)) selected->RemoveAt(at);  // no container: only the list holds it
  }
  return !others.empty();
}

void FollowSelection(const Ref<controls::AppBar>& bar, std::size_t selected) {
  if (!bar) return;
  // Acts only when the selection and the bar disagree: going from 0 to 1 opens the bar, from 1 to
  // 2 changes nothing, and back to 0 closes it. Sticky is set before opening so that a tap
  // elsewhere, such as on the next tile, does not dismiss the bar.
  if (selected != 0 && !bar->IsOpen()) {
    bar->IsSticky(true);
    bar->IsOpen(true);
  } else if (selected == 0 && bar->IsOpen()) {
    bar->IsSticky(false);
    bar->IsOpen(false);
  }
}

void ClearPanels(const Ref<controls::Panel>& left, const Ref<controls::Panel>& right) {
  if (left) left->Children()->Clear();
  if (right) right->Children()->Clear();
}

std::shared_ptr<AppbarManager> Appbars() {
  auto gui = GetCGUIDispatcher();
  return gui ? gui->GetAppbarManager() : nullptr;
}

// Returns before the user has answered, so `yes` must own or weakly hold what it uses and must not
// refer to the caller's locals. It must not be an empty function, and it may never run.
void Confirm(const String& text, std::function<void()> yes) {
  auto dialog = platform::make<popups::MessageDialog>(text);
  // The order of the two Append calls fixes the indexes 0 and 1 used for the default and the
  // cancel command below.
  dialog->Commands()->Append(platform::make<popups::UICommand>(
      LoadResourceString(u"yes_text"), [yes = std::move(yes)](const Ref<popups::IUICommand>&) { yes(); }));
  dialog->Commands()->Append(
      platform::make<popups::UICommand>(LoadResourceString(u"no_text"), [](const Ref<popups::IUICommand>&) {}));
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  try {
    static_cast<void>(dialog->ShowAsync());
  } catch (const platform::AccessDeniedException&) {
    // Another dialog is showing: only one can, so this question is not asked.
  }
}

void ShowError(const String& text) { request_support::ShowFailureMessage(text, nullptr); }

}  // namespace GUI::multichat_pages
