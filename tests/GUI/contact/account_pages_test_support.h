// Helpers of the account page suites (ignore list, suggestions, the
// add-contact and contact permissions pages): the contact controls rig
// (real GUI and root dispatchers, the signed-in account "ann" with its
// contact "bob", the program's views) with the account pages made by the
// frame, a stand-in contact information page, and contacts put on the
// ignore and suggestion lists as the account model keeps them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/contact/add_contact_page.h"
#include "GUI/contact/contact_permitions_page.h"
#include "GUI/contact/ignore_list_block.h"
#include "GUI/contact/suggest_list_block.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/group.h"
#include "platform/xaml/navigation/frame.h"
#include "tests/GUI/contact/contact_controls_test_support.h"

namespace account_pages_test {

using namespace contact_controls_test;
using GUI::CContact;
using GUI::ContactListUpdateType;

class AccountPagesTest : public ContactControlsTest {
 protected:
  AccountPagesTest() {
    xaml::TypeActivator::Register(u"GUI.ContactInfoPage", [] { return platform::make<controls::Page>(); });
    xaml::TypeActivator::Register(u"GUI.AddContactPage", [] { return platform::make<GUI::AddContactPage>(); });
    xaml::TypeActivator::Register(u"GUI.ContactPermitionsPage",
                                  [] { return platform::make<GUI::ContactPermitionsPage>(); });
    frame_->Navigated.add([this](const auto&, const Ref<xaml::navigation::NavigationEventArgs>& e) {
      parameter_ = e ? e->Parameter() : nullptr;
    });
    auto hub = GUI::GetGUINotificationManager();
    hub->ContactChatActivation.add([this](const auto&, const Ref<GUI::CContactChatActivationArgs>& e) {
      hub_events_.push_back("activation " + std::to_string(e->Reason) + " " +
                            (e->Contact() ? e->Contact()->Login().ToUtf8() : "-"));
    });
    hub->ContactListUpdate.add([this](const auto&, const Ref<GUI::CContactListUpdateArgs>& e) {
      hub_events_.push_back("update " + std::to_string(e ? e->UpdateType() : -1) + " " +
                            (e && e->Contact() ? e->Contact()->Login().ToUtf8() : "-"));
    });
  }

  // A contact of the account in its group "Friends".
  Ref<CContact> Person(const char16_t* login) {
    auto c = account_->CreateContact();
    c->Login(login);
    c->Nick(login);
    account_->GetContacts()->SetContact(u"Friends", c);
    return c;
  }
  // Puts `c` on the account's ignore list, as the account model does.
  void Ignore(const Ref<CContact>& c) {
    c->IsIgnored(true);
    SpecialGroup(account_->GetIgnoreContacts(), GUI::kIgnoreGroupId);
    account_->GetIgnoreContacts()->SetContact(GUI::kIgnoreGroupId, c);
  }
  // The group `login` of `tree`, made when missing.
  Ref<GUI::CGroup> SpecialGroup(const GUI::CBaseIM::Tree& tree, const char16_t* login) {
    if (auto g = tree->FindGroup(login)) return g;
    auto g = platform::make<GUI::CGroup>(String(login));
    g->IM(account_);
    tree->AddGroup(g);
    return g;
  }
  // A suggested person with `mutual` friends in common (not in the list).
  Ref<CContact> Suggest(const char16_t* login, std::int32_t mutual) {
    auto c = account_->CreateContact();
    c->Login(login);
    c->Nick(login);
    auto record = platform::make<GUI::CValueContainer>();
    record->SetValue(u"info_mutal", platform::box(mutual));
    auto info = platform::make<GUI::CContactInfo>();
    info->ReadFrom(record);
    c->Info(info);
    SpecialGroup(account_->GetSuggestContacts(), GUI::kSuggestGroupId);
    account_->GetSuggestContacts()->SetContact(GUI::kSuggestGroupId, c);
    return c;
  }
  // Any contact-list update (the blocks look at none of its values).
  void Update() {
    GUI::RaiseContactListUpdate(ContactListUpdateType::ContactsChanged, nullptr, nullptr);
    driver_.RunIdle();
  }

  // The logins of the rows an items control shows, in order.
  static Strings Logins(const Ref<controls::ItemsControl>& list) {
    Strings out;
    for (std::uint32_t i = 0; list && i < list->ItemCount(); ++i) {
      auto row = platform::as<GUI::CContactDataItem>(list->ItemAt(i));
      out.push_back(row && row->Contact() ? row->Contact()->Login().ToUtf8() : "?");
    }
    return out;
  }
  static Strings Logins(const Ref<GUI::ContactVector>& contacts) {
    Strings out;
    for (const auto& c : *contacts) out.push_back(c ? c->Login().ToUtf8() : "?");
    return out;
  }
  // Selects or deselects the row at `index` as a tap on its tile does.
  void Select(const Ref<controls::ListViewBase>& grid, std::int32_t index, bool selected = true) {
    auto tile = platform::as<controls::SelectorItem>(grid->ContainerFromIndex(index));
    ASSERT_TRUE(tile) << "no tile " << index;
    tile->IsSelected(selected);
    driver_.RunIdle();
  }
  // Navigates the root frame and lets the page lay out.
  template <class P>
  Ref<P> Open(const char16_t* type, const Ref<platform::Object>& parameter = nullptr) {
    frame_->Navigate(String(type), parameter);
    driver_.RunIdle();
    return platform::as<P>(frame_->Content());
  }
  std::string Shown() const { return frame_->CurrentSourcePageType().Name.ToUtf8(); }
  // Gives `panel` a new actual size and raises its SizeChanged, as a layout
  // pass does for a panel in the window (a page that was left is not).
  static void Resize(const Ref<xaml::FrameworkElement>& panel, double width, double height) {
    const xaml::Size before{panel->ActualWidth(), panel->ActualHeight()};
    panel->ActualWidth(width);
    panel->ActualHeight(height);
    panel->SizeChanged.invoke(panel, platform::make<xaml::SizeChangedEventArgs>(before, xaml::Size{width, height}));
  }
  Ref<GUI::IgnoreListBlock> IgnoreBlock() { return account_->ActiveControls()->IgnoreListBlock(); }

  Strings hub_events_;
  // The parameter of the root frame's last navigation.
  Ref<platform::Object> parameter_;
};

}  // namespace account_pages_test
