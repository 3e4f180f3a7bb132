// The rig of the type-table suites: the built package under a temporary
// root, a GUI dispatcher of fakes, the screens' registrations and the
// application object whose provider answers for the program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "GUI/app/app.h"
#include "GUI/calls/recent_calls_list.h"
#include "GUI/calls/video_block.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/contactlist/contact_info_block.h"
#include "GUI/input/smile.h"
#include "GUI/input/smile_control.h"
#include "GUI/input/smiles_menu.h"
#include "GUI/main/gui_types.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/xaml/xaml_type_info.h"
#include "GUI/xaml/xaml_type_table.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace type_table_test {

using platform::Object;
using platform::Ref;
using platform::String;
using XamlTypeInfo::InfoProvider::IXamlType;
using XamlTypeInfo::InfoProvider::XamlMember;
using XamlTypeInfo::InfoProvider::XamlTypeInfoProvider;
using XamlTypeInfo::InfoProvider::XamlUserType;
namespace table = GUI::xaml_table;
namespace xaml = platform::xaml;

inline std::string Utf8(std::u16string_view s) { return String(s).ToUtf8(); }

class TypeTableRig : public ::testing::Test {
 protected:
  TypeTableRig() {
    strings_.CopyThePackage();
    GUI::RegisterProgramTypes();
    app_ = platform::make<GUI::App>(nullptr);
  }

  XamlTypeInfoProvider& Provider() { return app_->Provider(); }
  Ref<IXamlType> Type(std::u16string_view name) { return Provider().FindTypeByName(String(name)); }
  Ref<XamlUserType> UserType(std::u16string_view name) { return platform::as<XamlUserType>(Type(name)); }
  Ref<XamlMember> Member(std::u16string_view long_name) { return Provider().LookupXamlMember(String(long_name)); }

  // A Velkin account of the model with one contact.
  const Ref<GUI::CBaseIM>& Account() {
    if (!account_) account_ = model_test::VelkinAccount();
    return account_;
  }
  const Ref<GUI::CContact>& Contact() {
    if (!contact_) {
      contact_ = Account()->CreateContact();
      contact_->Login(u"ann@velkin.net");
      contact_->Nick(u"Ann");
    }
    return contact_;
  }

  // A view of the class `name`: made by the table where it can make it,
  // else the way its owner makes it (for a contact, a smiley, an account).
  Ref<Object> MakeView(std::u16string_view name) {
    if (auto type = UserType(name); type && type->IsConstructible()) return type->ActivateInstance();
    auto controls = Contact()->ActiveControls();
    if (name == u"GUI.MessageBlockControl") return controls->MessageBlock();
    if (name == u"GUI.ContactInfoBlock") return controls->ContactInfoBlock();
    if (name == u"GUI.VideoBlock") return controls->VideoBlock();
    if (name == u"GUI.SmilesMenu") return platform::make<GUI::SmilesMenu>(Contact());
    if (name == u"GUI.SmileControl") {
      return platform::make<GUI::SmileControl>(
          platform::make<GUI::CSmile>(u"ms-appx:///Resources/Smiles/1.png", u"ms-appx:///Resources/Smiles/1.png", u":)"),
          false);
    }
    if (name == u"GUI.RecentCallsList") return platform::make<GUI::RecentCallsList>(Account()->Login()->Login());
    return nullptr;
  }

  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<GUI::App> app_;
  Ref<GUI::CBaseIM> account_;
  Ref<GUI::CContact> contact_;
};

}  // namespace type_table_test
