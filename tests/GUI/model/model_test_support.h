// Helpers of the account model's tests: accounts made from stored logins,
// a recorder of PropertyChanged names, notices written as key/value lists,
// and the rig of the account-operation suites (a fake GUI dispatcher, an
// account with groups and contacts, the requests sent and their answers).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"
#include "GUI/login/login_data.h"
#include "GUI/main/gui_types.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/core/guid.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace model_test {

// A contact's chat window loads its view: the built package beside the
// test's string tables, the GUI's types and an application that resolves
// them. Keep the answer for the test's length.
inline platform::Ref<GUI::App> ChatWindowViews(velkin_test::ScopedStringTable& strings) {
  strings.CopyThePackage();
  GUI::RegisterProgramTypes();
  return platform::make<GUI::App>(nullptr);
}

inline platform::Ref<GUI::CLoginData> VelkinLogin(const char16_t* login) {
  auto data = platform::make<GUI::CVelkinLoginData>();
  data->Login(login);
  return data;
}

inline platform::Ref<GUI::CLoginData> TazuLogin(const char16_t* login) {
  auto data = platform::make<GUI::CTazuLoginData>();
  data->Login(login);
  return data;
}

inline platform::Ref<GUI::CBaseIM> VelkinAccount(const char16_t* login = u"user@velkin.net") {
  return VelkinLogin(login)->CreateIM();
}

inline platform::Ref<GUI::CBaseIM> TazuAccount(const char16_t* login = u"123456") {
  return TazuLogin(login)->CreateIM();
}

// Collects the property names raised by one source, in order.
class ChangeRecorder {
 public:
  explicit ChangeRecorder(platform::xaml::data::INotifyPropertyChanged& source) {
    auto names = names_;
    source.PropertyChanged.add(
        [names](platform::Ref<platform::Object>, platform::Ref<platform::xaml::data::PropertyChangedEventArgs> e) {
          names->push_back(e->PropertyName().ToUtf8());
        });
  }
  const std::vector<std::string>& Names() const { return *names_; }
  void Clear() { names_->clear(); }

 private:
  std::shared_ptr<std::vector<std::string>> names_ = std::make_shared<std::vector<std::string>>();
};

// A core notice or record: a container with `values` under their keys, in
// order.
inline platform::Ref<GUI::CValueContainer> Notice(
    std::initializer_list<std::pair<const char16_t*, platform::Ref<platform::Object>>> values) {
  auto c = platform::make<GUI::CValueContainer>();
  for (const auto& [key, value] : values) c->SetValue(key, value);
  return c;
}

// A boxed text.
inline platform::Ref<platform::Object> S(const char16_t* text) { return platform::box(platform::String(text)); }

// A text in UTF-8.
inline std::string Text(const platform::String& s) { return s.ToUtf8(); }

// A product-network contact of that login.
inline platform::Ref<GUI::CContact> NewContact(const char16_t* login) {
  auto c = platform::make<GUI::CVelkinContact>();
  c->Login(login);
  return c;
}

// The text under `key`, or "<absent>".
inline platform::String TextAt(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key) {
  return platform::try_unbox<platform::String>(c->GetValue(key)).value_or(platform::String(u"<absent>"));
}

// The core's answer to the GUI request `id`: an error answer when `error`.
inline platform::Ref<GUI::CValueContainer> MakeAnswer(const platform::Guid& id, bool error) {
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(GUI::kGuiRequestId, platform::box(id));
  if (error) {
    c->SetValue(GUI::kOperationContactErrorType, platform::box(platform::String(u"operation_contact_error_generic")));
  }
  return c;
}

// The rig of the GUI-request suites: the UI test driver, the string table
// and a fake GUI dispatcher. Dialogs left showing are dismissed at the end.
class GuiRequestRig : public ::testing::Test {
 protected:
  using Container = platform::Ref<GUI::CValueContainer>;

  ~GuiRequestRig() override {
    while (platform::ui::popups::MessageDialog::Showing()) platform::ui::popups::MessageDialog::Dismiss();
  }

  // Sends through the dispatcher as the account model does, then lets the
  // root queue deliver it; the container the core received last (null when
  // none).
  Container Send(const platform::Ref<GUI::CGUIBaseRequest>& r) {
    gui_->Execute([r] { GUI::GetGUIDispatcher()->SendRequest(r); });
    driver_.RunIdle();
    gui_->root.RunPosted();
    auto sent = gui_->root.Of("OnGuiRequest");
    return sent.empty() ? nullptr : sent.back();
  }
  void Answer(const Container& answer) { GUI::RouteGuiRequestResult(*gui_->GetRequestList(), answer); }

  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
};

// The rig of the account-operation suites: the request rig, the hub, a
// journal the suite fills from hub events, and an Account (a product-network
// account class) with helpers for groups and contacts, the requests sent and
// their answers.
template <class Account>
class AccountOperationsRig : public GuiRequestRig {
 protected:

  // The account's group of `login`, made when missing.
  platform::Ref<GUI::CGroup> Group(const char16_t* login) {
    auto tree = account_->GetContacts();
    if (auto g = tree->FindGroup(login)) return g;
    auto g = platform::make<GUI::CGroup>(login);
    g->IM(account_);
    tree->AddGroup(g);
    return g;
  }
  // An online contact of `login` in `group` (made when missing).
  platform::Ref<GUI::CContact> Contact(const char16_t* login, const char16_t* group) {
    Group(group);
    auto c = account_->CreateContact();
    c->Login(login);
    c->Status(account_->CreateStatus(GUI::kStatusOnline, 1));
    account_->GetContacts()->SetContact(group, c);
    return c;
  }
  // Runs the queued sends; the requests that reached the core.
  std::vector<Container> Flush() {
    driver_.RunIdle();
    gui_->root.RunPosted();
    auto sent = gui_->root.Of("OnGuiRequest");
    gui_->root.calls.clear();
    return sent;
  }
  // Answers `sent` (in `extra` when given), as an error when `error`.
  void Answer(const Container& sent, bool error, const Container& extra = nullptr) {
    auto answer = extra ? extra : platform::make<GUI::CValueContainer>();
    answer->SetValue(GUI::kGuiRequestId, sent->GetValue(GUI::kGuiRequestId));
    if (error) {
      answer->SetValue(GUI::kOperationContactErrorType,
                       platform::box(platform::String(u"operation_contact_error_generic")));
    }
    GUI::RouteGuiRequestResult(*gui_->GetRequestList(), answer);
  }
  static Container DataOf(const Container& sent) {
    return platform::as<GUI::CValueContainer>(sent->GetValue(GUI::kGuiRequestData));
  }

  platform::Ref<CGUINotificationManager> hub_ = this->gui_->GetNotificationManager();
  std::vector<std::string> journal_;
  platform::Ref<Account> account_ = platform::make<Account>(VelkinLogin(u"me@velkin.net"));
};

}  // namespace model_test
