// Helpers of the contact header and profile suites: the contact controls rig
// (real GUI and root dispatchers, the account "ann" on the first network and
// its contact "bob", the program's views and type table) with the texts the
// header and the profile read, a window of a known size, and readers of
// what the test session was handed.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "GUI/contactlist/contact_block.h"
#include "GUI/contactlist/contact_info_block.h"
#include "GUI/contactlist/contact_info_page.h"
#include "GUI/main/gui_types.h"
#include "GUI/main/main_control.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/status.h"
#include "tests/GUI/contact/contact_controls_test_support.h"

namespace profile_test {

using namespace contact_controls_test;
using ViewState = platform::ui::viewmanagement::ApplicationViewState;

class ProfileTest : public ContactControlsTest {
 protected:
  ProfileTest() {
    GUI::RegisterProgramTypes();
    strings_.Write("en-US", {{"CloseErrorMessageButtonText", "Close"},
                             {"change_contact_visibility_failed", "Could not change the visibility of {contact_name}."},
                             {"ContactInfo_LoginValueNameVelkin", "Velkin number"},
                             {"ContactInfo_LoginValueNameTazu", "Tazu ID"},
                             {"ContactInfo_NinkValueName", "Nick"},
                             {"ContactInfo_BlogValueName", "Microblog"},
                             {"ContactInfo_FirstValueName", "First name"},
                             {"ContactInfo_FamilyValueName", "Last name"},
                             {"ContactInfo_EmailValueName", "E-mail"},
                             {"ContactInfo_SexValueName", "Sex"},
                             {"ContactInfo_AgeValueName", "Age"},
                             {"ContactInfo_BirthdayValueName", "Birthday"},
                             {"ContactInfo_ZodiacValueName", "Zodiac sign"},
                             {"ContactInfo_ResidenceValueName", "Residence"},
                             {"ContactInfo_VisibilityValueName", "Visibility"},
                             {"search_contact_male", "Male"},
                             {"search_contact_female", "Female"},
                             {"spam_report_warning_begin", "Report"},
                             {"spam_report_warning_end", "as spam?"},
                             {"yes_text", "Yes"},
                             {"no_text", "No"}});
    if (account_) account_->Status(account_->CreateStatus(GUI::kStatusOnline, 0));
  }

  static std::string Text(const Ref<controls::TextBlock>& t) { return t ? t->Text().ToUtf8() : "<none>"; }
  // How many times the session of `tag` was handed `operation`.
  std::size_t Sent(const std::string& operation, const std::string& tag = "s:ann/velkin") {
    std::size_t n = 0;
    for (const auto& e : rig_.Log().Events()) n += e == tag + ":" + operation;
    return n;
  }
  // From now on the session answers every permission change with `code`
  // and keeps its kind (the GUI's numbering: the core's minus 3).
  void AnswerPermissions(std::int32_t code) {
    container_test::TestSession::Answer answer;
    answer.code = code;
    answer.fill = [this](XOBRA_CBaseOperationData& record) {
      auto* data = dynamic_cast<XOBRA_CContactOperationData*>(&record);
      std::lock_guard<std::mutex> g(kinds_lock_);
      kinds_.push_back(data ? data->GetPermissionKind() - 3 : -1);
    };
    session_->AnswerWith("ChangeContactPermissions", answer);
  }
  std::vector<std::int32_t> PermissionKinds() {
    std::lock_guard<std::mutex> g(kinds_lock_);
    return kinds_;
  }
  Ref<GUI::MainControl> Main() { return rig_.Gui().GetMainControl(); }
  // A profile record of the core ("contact_info").
  static Ref<GUI::CValueContainer> ProfileRecord() {
    auto record = platform::make<GUI::CValueContainer>();
    record->SetValue(u"info_nick", platform::box(String(u"Bobby")));
    record->SetValue(u"info_fname", platform::box(String(u"Robert")));
    record->SetValue(u"info_lname", platform::box(String(u"Stone")));
    record->SetValue(u"info_email", platform::box(String(u"bob@example.org")));
    record->SetValue(u"info_gender", platform::box<std::int32_t>(1));
    record->SetValue(u"info_homecity", platform::box(String(u"Riga")));
    record->SetValue(u"info_homecountry", platform::box(String(u"Latvia")));
    return record;
  }
  void GoOffline() { account_->Status(account_->CreateStatus(GUI::kStatusOffline, 0)); }

  std::mutex kinds_lock_;
  std::vector<std::int32_t> kinds_;
};

}  // namespace profile_test
