// Helpers of the phone list suites: a contact of a signed-in account on the
// real GUI and root dispatchers, whose test session keeps the set-attribute
// records it is handed (answered by the test, or at once when the test
// chose an answer), contact records with phone pairs, and a recorder of a
// phone list's announcements.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GUI/input/phone_list_collection.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/im_container.h"
#include "core/dispatcher/requests/contact_operation_data.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/scoped_string_table.h"

namespace phone_list_test {

using platform::Ref;
using platform::String;
using Strings = std::vector<std::string>;

// A contact record whose "contact_phonelist" holds `pairs` (kind, number).
inline Ref<GUI::CValueContainer> PhoneRecord(const std::vector<std::pair<const char16_t*, const char16_t*>>& pairs) {
  auto record = platform::make<GUI::CValueContainer>();
  auto list = platform::make<GUI::CObjectsCustomList>();
  for (const auto& [kind, number] : pairs) {
    auto pair = platform::make<GUI::CValueContainerPair>();
    pair->Key(String(kind));
    pair->Value(platform::box(String(number)));
    list->Add(pair);
  }
  record->SetValue(u"contact_phonelist", list);
  return record;
}

// "kind=number" of each row of Items (kind "-" for a profile number).
inline Strings Rows(const Ref<GUI::CPhoneListCollection>& phones) {
  Strings rows;
  auto items = phones->Items();
  for (std::uint32_t i = 0; i < items->Size(); ++i) {
    auto item = items->GetAt(i);
    std::string kind = item->Type().IsEmpty() ? "-" : item->Type().ToUtf8().substr(std::string("contact_phone_").size());
    rows.push_back(kind + "=" + item->PhoneNumber().ToUtf8());
  }
  return rows;
}

// The announcements of one object (INotifyPropertyChanged).
class Announcements {
 public:
  explicit Announcements(platform::xaml::data::INotifyPropertyChanged& source) {
    source.PropertyChanged.add([this](const auto&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
      names_.push_back(e ? e->PropertyName().ToUtf8() : "<null>");
    });
  }
  Strings Take() { return std::exchange(names_, {}); }

 private:
  Strings names_;
};

inline const Strings kFour = {"Items", "HasAvalibleSlots", "SelectedItem", "HasSelectedItem"};

// The rig with the account "ann" on the first network and its contact
// "bob" in the group "Friends".
class PhoneListRig : public ::testing::Test {
 protected:
  PhoneListRig() {
    strings_.Write("en-US", {{"CloseErrorMessageButtonText", "Close"},
                             {"add_phone_contact_failed", "Could not add a phone of"},
                             {"remove_phone_contact_failed", "Could not remove a phone of"},
                             {"update_phone_contact_failed", "Could not change a phone of"},
                             {"rename_contact_failed", "Could not rename"}});
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin", true);
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    session_ = rig_.Session(u"ann", u"velkin");
    if (account_) {
      contact_ = account_->CreateContact();
      contact_->Login(u"bob");
      contact_->Nick(u"Bob");
      account_->GetContacts()->SetContact(u"Friends", contact_);
      phones_ = contact_->PhoneList();
    }
  }
  ~PhoneListRig() override { CloseDialog(); }

  void Settle() { rig_.Settle(); }
  // The session answers the set-attribute record it was handed last.
  void Answer(std::int32_t code) {
    rig_.OnRoot([&] { session_->AnswerKept("SetContactAttribute", {code, {}, {}, {}}); });
    rig_.Settle();
  }
  // The last set-attribute record the session was handed.
  std::shared_ptr<XOBRA_CContactOperationData> Sent() {
    return session_->Record<XOBRA_CContactOperationData>("SetContactAttribute");
  }
  // How many set-attribute records the session was handed.
  std::size_t SentCount() {
    std::size_t n = 0;
    for (const auto& e : rig_.Log().Events()) n += e.find("SetContactAttribute") != std::string::npos &&
                                                   e.find("answer:") == std::string::npos;
    return n;
  }
  static std::string Dialog() {
    auto d = platform::ui::popups::MessageDialog::Showing();
    return d ? d->Content().ToUtf8() : "<no dialog>";
  }
  static void CloseDialog() {
    if (platform::ui::popups::MessageDialog::Showing()) platform::ui::popups::MessageDialog::Choose(0);
  }
  // The phone of `kind` the record carries ("" when empty or absent).
  static std::string Slot(const std::shared_ptr<XOBRA_CContactOperationData>& record, std::int32_t kind) {
    if (!record) return "<no record>";
    auto it = record->GetPhones().find(kind);
    return it == record->GetPhones().end() ? "" : String(it->second.ToPlatformString()).ToUtf8();
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::GuiEndToEnd rig_;
  // After the rig, which makes a window of its own: the driver's window is
  // the current one, the root frame's.
  platform::xaml::testing::XamlTestDriver driver_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
  Ref<GUI::CContact> contact_;
  Ref<GUI::CPhoneListCollection> phones_;
};

}  // namespace phone_list_test
