// The contact list's suites: a UI loop with the test driver and the real
// GUI dispatcher over a recording core, accounts signed in as the core
// reports them, their groups and contacts made in the GUI model, and the
// list shown as the root frame's content in a window of 400 x 700.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/notification_manager.h"
#include "GUI/contactlist/contacts_list.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "GUI/search/select_item_event_args.h"
#include "GUI/settings/settings.h"
#include "platform/core/box.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/window.h"
#include "tests/support/fake_push_channels.h"
#include "tests/support/gui/recording_root_dispatcher.h"
#include "tests/support/gui/signed_in_accounts.h"
#include "tests/support/recording_launcher.h"

namespace contacts_list_test {

using GUI::CBaseIM;
using GUI::CContact;
using GUI::CGroup;
using GUI::ContactsList;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using Texts = std::vector<std::string>;

// The root element of the row template that shows a row in `view`.
inline Ref<xaml::UIElement> TemplateRoot(const Ref<xaml::controls::SelectorItem>& view) {
  auto found = GUI::FindDescendant(view, [](const Ref<xaml::DependencyObject>& d) {
    auto grid = platform::as<xaml::controls::Grid>(d);
    return grid && grid->Name().IsEmpty() && platform::as<platform::Object>(grid->DataContext());
  });
  return platform::as<xaml::UIElement>(found);
}

class ContactsListFixture : public ::testing::Test {
 protected:
  ContactsListFixture() {
    saved_language_ = platform::resources::ResourceLoader::Default().Language();
    platform::resources::ResourceLoader::Default().Language(u"en-US");
    platform::resources::ResourceLoader::Default().ClearCache();
    GUI::CGUIDispatcher::Parts parts;
    parts.rootDispatcher = [this] { return &root_; };
    dispatcher_ = std::make_shared<GUI::CGUIDispatcher>(nullptr, driver_.Dispatcher(), parts);
    GUI::SetGUIDispatcher(dispatcher_);
    hub_ = dispatcher_->GetNotificationManager();
    driver_.SetWindowSize(400, 700);
  }
  ~ContactsListFixture() override {
    if (list_) list_->Clear();
    driver_.RunIdle();
    GUI::SetGUIDispatcher(nullptr);
    platform::resources::ResourceLoader::Default().Language(saved_language_);
    platform::resources::ResourceLoader::Default().ClearCache();
  }

  // Accounts (login, protocol) as the core reports its sessions.
  void SignIn(const std::vector<std::pair<const char16_t*, const char16_t*>>& accounts) {
    velkin_test::SignInAccounts(*dispatcher_->GetIMContainer(), accounts);
  }
  Ref<CBaseIM> Account(const char16_t* login, const char16_t* protocol) {
    return dispatcher_->GetIMContainer()->FindIMByLogin(login, protocol);
  }
  // The account's group of `login` (made when missing, named `nick`).
  static Ref<CGroup> GroupOf(const Ref<CBaseIM>& account, const char16_t* login, const char16_t* nick = nullptr) {
    auto tree = account->GetContacts();
    if (auto g = tree->FindGroup(login)) return g;
    auto g = make<CGroup>(login);
    g->Nick(nick ? nick : login);
    g->IM(account);
    tree->AddGroup(g);
    return g;
  }
  // A contact of `login` in `group` with that status.
  static Ref<CContact> Add(const Ref<CBaseIM>& account, const char16_t* login, const char16_t* group,
                           std::int32_t status = GUI::kStatusOnline) {
    GroupOf(account, group);
    auto c = account->CreateContact();
    c->Login(login);
    c->Status(account->CreateStatus(status, 1));
    account->GetContacts()->SetContact(group, c);
    return c;
  }

  // `count` online contacts of `account` in `group`, logins "c00000" ... in
  // order.
  static std::vector<Ref<CContact>> Many(const Ref<CBaseIM>& account, int count, const char16_t* group) {
    std::vector<Ref<CContact>> out;
    for (int i = 0; i < count; ++i) {
      std::string digits = std::to_string(100000 + i);
      std::u16string login(digits.begin(), digits.end());
      login[0] = u'c';
      out.push_back(Add(account, login.c_str(), group));
    }
    return out;
  }

  // The list, shown in the root frame.
  Ref<ContactsList> MakeList() {
    list_ = make<ContactsList>();
    Frame()->Content(list_);
    driver_.RunIdle();
    return list_;
  }
  Ref<xaml::controls::Frame> Frame() { return dispatcher_->GetActivePages()->GetRootFrame(); }
  Ref<GUI::CActiveChatGroup> OpenChats() { return platform::as<GUI::CActiveChatGroup>(list_->ActiveChat()->Group()); }

  // One text per shown row: "[key]" for a header, the login for a contact.
  Texts Shown() const {
    Texts out;
    if (!list_->ShownRows()) return out;
    for (const auto& item : *list_->ShownRows()) {
      if (auto c = platform::as<GUI::CContactDataItem>(item)) {
        out.push_back(c->Contact()->Login().ToUtf8());
      } else {
        out.push_back("[" + GUI::AsTemplatedRow(item)->GetKey().ToUtf8() + "]");
      }
    }
    return out;
  }
  // Records the list's eight events as "<event> <login or group>".
  void Journal() {
    auto add = [this](ContactsList::SelectEvent& e, std::string name) {
      e.add([this, name](Ref<platform::Object> sender, Ref<GUI::CSelectItemEventArgs> a) {
        EXPECT_EQ(sender, Ref<platform::Object>(list_));
        std::string what = a->Contact() ? a->Contact()->Login().ToUtf8() : a->Group() ? a->Group()->Login().ToUtf8() : "-";
        events_.push_back(name + " " + what);
      });
    };
    add(list_->ContactSelected, "selected");
    add(list_->ContactActivated, "activated");
    add(list_->ContactDoubleTapped, "double");
    add(list_->ContactRightTapped, "right");
    add(list_->GroupRightTapped, "group-right");
    add(list_->ContactHolding, "hold");
    add(list_->ContactHoldingAlternate, "hold2");
    add(list_->SearchContactSelected, "search");
  }
  Texts TakeEvents() { return std::exchange(events_, {}); }
  Ref<xaml::controls::SelectorItem> ViewOf(const Ref<CContact>& c) {
    auto row = list_->ShownRows()->Find(GUI::CContactDataItem::GetContactKey(c));
    return row ? GUI::AsTemplatedRow(row)->ViewItem() : nullptr;
  }

  xaml::testing::XamlTestDriver driver_;
  platform::String saved_language_;
  velkin_test::ScopedFakePushChannels push_;
  velkin_test::ScopedRecordingLauncher launcher_;
  velkin_test::RecordingRootDispatcher root_;
  std::shared_ptr<GUI::CGUIDispatcher> dispatcher_;
  Ref<GUI::App> app_ = make<GUI::App>(nullptr);
  Ref<CGUINotificationManager> hub_;
  Ref<ContactsList> list_;
  Texts events_;
};

}  // namespace contacts_list_test
