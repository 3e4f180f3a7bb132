// The contact object: its update from the core's contact records, its
// notices, the unread counter with its activations and posts, the status
// subscription, the network classes, the UI-block holder, the contact
// reference and search key, and closing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/calls/call.h"
#include "GUI/calls/video_block.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/chat/microblog.h"
#include "GUI/contact/big_avatar_args.h"
#include "GUI/contactlist/contact_info_block.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/main/gui_types.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/contact_search_info.h"
#include "GUI/model/contact_types.h"
#include "GUI/model/status.h"
#include "GUI/search/small_avatar_args.h"
#include "core/model/cl_contact.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/resources/calendar.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/hresult_of.h"
#include "tests/support/map_settings.h"
#include "tests/support/scoped_settings.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using model_test::Notice;
using model_test::Text;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

// A contact record as the core writes it (the "contact" part of
// XOBRA_CCLContact::WriteToContainer).
Ref<CValueContainer> CoreRecord(const std::function<void(XOBRA_CCLContact&)>& fill) {
  XOBRA_CCLContact core(nullptr);
  core.SetService(XOBRA_CCLContact::kServiceVelkin);
  fill(core);
  auto outer = platform::make<CValueContainer>();
  core.WriteToContainer(outer);
  return platform::as<CValueContainer>(outer->GetValue(u"contact"));
}

class ContactTest : public ::testing::Test {
 protected:
  ContactTest() {
    CContactActiveControls::LastActiveViewIndex(-1);
    hub_->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<CContactChatActivationArgs>& a) {
      activations_.push_back(a->Reason);
      activated_.push_back(a->Contact());
    });
  }
  ~ContactTest() override { CContactActiveControls::LastActiveViewIndex(-1); }

  Ref<CVelkinContact> NewContact(const char16_t* login = u"alice") {
    auto c = platform::make<CVelkinContact>();
    if (login != nullptr) c->Login(login);
    return c;
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  std::vector<std::int32_t> activations_;
  std::vector<Ref<CContact>> activated_;
};

// --- update from the core's records ---

TEST_F(ContactTest, RecordWithOnlyLoginChangesOnlyTheLogin) {
  auto c = NewContact();
  c->UpdateFromContainer(CoreRecord([](XOBRA_CCLContact& r) {
    r.SetLogin(u"alice");
    r.SetNick(u"Alice");
    r.SetAvatarUrl(u"http://a/s.png");
    r.SetBigAvatarUrl(u"http://a/b.png");
    r.SetIgnored(true);
    r.AddPhone(XOBRA_CCLContact::kPhoneHome, u"+100");
  }));
  ASSERT_EQ(c->PhoneList()->Items()->Size(), 1u);
  auto small = c->SmallAvatarParams();
  auto big = c->BigAvatarParams();
  ChangeRecorder changes(*c);

  c->UpdateFromContainer(Notice({{u"login", platform::box(u"alice2")}}));

  EXPECT_EQ(changes.Names(), Names{"Login"});
  EXPECT_EQ(Text(c->Login()), "alice2");
  EXPECT_EQ(Text(c->Nick()), "Alice");
  EXPECT_EQ(Text(c->AvatarUrl()), "http://a/s.png");
  EXPECT_EQ(Text(c->AvatarBigUrl()), "http://a/b.png");
  EXPECT_TRUE(c->IsIgnored());
  // The avatar arguments and the phones are rebuilt by every update.
  ASSERT_TRUE(c->SmallAvatarParams());
  EXPECT_NE(c->SmallAvatarParams(), small);
  EXPECT_NE(c->BigAvatarParams(), big);
  EXPECT_EQ(Text(c->SmallAvatarParams()->AvatarUrl()), "http://a/s.png");
  EXPECT_EQ(Text(c->BigAvatarParams()->BigAvatarUrl()), "http://a/b.png");
  EXPECT_EQ(Text(c->BigAvatarParams()->DefaultBigAvatarUrl()), "ms-appx:///Resources/ContactList/tazu/avatar_big.png");
  EXPECT_EQ(c->PhoneList()->Items()->Size(), 0u);
}

TEST_F(ContactTest, RecordFromTheCoreWriterFillsTheContact) {
  auto c = NewContact(nullptr);
  c->UpdateFromContainer(CoreRecord([](XOBRA_CCLContact& r) {
    r.SetLogin(u"bob");
    r.SetNick(u"Bob");
    r.SetAvatarUrl(u"http://a/s.png");
    r.AddPhone(XOBRA_CCLContact::kPhoneWork, u"+200");
    r.AddPhone(XOBRA_CCLContact::kPhoneSms, u"+300");
  }));
  EXPECT_EQ(Text(c->Login()), "bob");
  EXPECT_EQ(Text(c->Nick()), "Bob");
  EXPECT_EQ(Text(c->SmallAvatarParams()->DefaultAvatarUrl()), "ms-appx:///Resources/ContactList/tazu/avatar.png");
  ASSERT_EQ(c->PhoneList()->Items()->Size(), 2u);
  EXPECT_EQ(Text(c->PhoneList()->Items()->GetAt(0)->Type()), "contact_phone_work");
  EXPECT_EQ(Text(c->PhoneList()->Items()->GetAt(1)->PhoneNumber()), "+300");
  EXPECT_EQ(c->PhoneList()->Contact(), c);
}

TEST_F(ContactTest, AvatarArgumentsHoldTheAddressesOfTheirUpdate) {
  auto c = NewContact();
  c->UpdateFromContainer(Notice({{u"contact_avatar", platform::box(u"http://a/1.png")}}));
  c->AvatarUrl(u"http://a/2.png");  // a later plain change does not reach them
  ASSERT_TRUE(c->SmallAvatarParams());
  EXPECT_EQ(Text(c->SmallAvatarParams()->AvatarUrl()), "http://a/1.png");
  EXPECT_EQ(c->SmallAvatarParams(), c->SmallAvatarParams());
  c->UpdateFromContainer(Notice({}));
  EXPECT_EQ(Text(c->BigAvatarParams()->AvatarUrl()), "http://a/2.png");
  auto own = platform::make<SmallAvatarArgs>(u"x", u"y");
  c->SmallAvatarParams(own);
  EXPECT_EQ(c->SmallAvatarParams(), own);
  EXPECT_EQ(platform::make<CVelkinContact>()->SmallAvatarParams(), nullptr);
}

TEST_F(ContactTest, SameNickGivesNoNoticeAndANewNickOne) {
  auto c = NewContact();
  c->UpdateFromContainer(CoreRecord([](XOBRA_CCLContact& r) {
    r.SetLogin(u"alice");
    r.SetNick(u"Alice");
  }));
  ChangeRecorder changes(*c);
  c->UpdateFromContainer(CoreRecord([](XOBRA_CCLContact& r) {
    r.SetLogin(u"alice");
    r.SetNick(u"Alice");
  }));
  EXPECT_EQ(changes.Names(), Names{});
  c->UpdateFromContainer(CoreRecord([](XOBRA_CCLContact& r) {
    r.SetLogin(u"alice");
    r.SetNick(u"Alicia");
  }));
  EXPECT_EQ(changes.Names(), Names{"Nick"});
  EXPECT_EQ(Text(c->Nick()), "Alicia");
}

TEST_F(ContactTest, GroupChatAvatarsAreForced) {
  auto c = NewContact();
  c->UpdateFromContainer(CoreRecord([](XOBRA_CCLContact& r) {
    r.SetLogin(u"chat@conference");
    r.SetAvatarUrl(u"http://elsewhere/a.png");
    r.SetBigAvatarUrl(u"http://elsewhere/b.png");
    r.SetMultichat(true);
  }));
  EXPECT_TRUE(c->IsMultichat());
  EXPECT_FALSE(c->IsNaitive());
  EXPECT_EQ(Text(c->AvatarUrl()), "ms-appx:///Resources/ContactList/velkin/avatar_conf.png");
  EXPECT_EQ(Text(c->AvatarBigUrl()), "ms-appx:///Resources/ContactList/velkin/avatar_conf_big.png");
  EXPECT_EQ(Text(c->SmallAvatarParams()->AvatarUrl()), "ms-appx:///Resources/ContactList/velkin/avatar_conf.png");
  EXPECT_EQ(Text(c->BigAvatarParams()->BigAvatarUrl()),
            "ms-appx:///Resources/ContactList/velkin/avatar_conf_big.png");
}

TEST_F(ContactTest, UnreadCounterOfTheCoreOnlySeedsANewContact) {
  auto seed = [](std::int32_t n) {
    return CoreRecord([n](XOBRA_CCLContact& r) {
      r.SetLogin(u"alice");
      r.SetUnreadCounter(n);
    });
  };
  auto fresh = NewContact();
  ChangeRecorder changes(*fresh);
  fresh->UpdateFromContainer(seed(3));
  EXPECT_EQ(fresh->UnreadMessageCount(), 3);
  EXPECT_EQ(changes.Names(), Names{"UnreadMessageCount"});

  auto one = NewContact();
  one->UnreadMessageCount(1);
  one->UpdateFromContainer(seed(3));
  EXPECT_EQ(one->UnreadMessageCount(), 1);

  auto zero = NewContact();
  EXPECT_EQ(zero->UnreadMessageCount(), 0);  // the read stores 0
  zero->UpdateFromContainer(seed(3));
  EXPECT_EQ(zero->UnreadMessageCount(), 0);

  auto none = NewContact();
  none->UpdateFromContainer(seed(0));
  EXPECT_FALSE(none->HasUnreadMessageCount());

  EXPECT_TRUE(activations_.empty());
  EXPECT_TRUE(gui_->root.posted.empty());
}

TEST_F(ContactTest, ServiceChangeRaisesNothing) {
  auto c = NewContact();
  c->UpdateFromContainer(CoreRecord([](XOBRA_CCLContact& r) { r.SetLogin(u"alice"); }));
  ChangeRecorder changes(*c);
  c->UpdateFromContainer(CoreRecord([](XOBRA_CCLContact& r) {
    r.SetLogin(u"alice");
    r.SetService(XOBRA_CCLContact::kServicePhone);
  }));
  EXPECT_EQ(c->Service(), ContactServiceType::cstPhone);
  EXPECT_EQ(changes.Names(), Names{});
  EXPECT_EQ(Text(c->VisibleLogin()), "");
}

TEST_F(ContactTest, FlagsApplyInTheirOrderAndOnlyWhenChanged) {
  auto c = NewContact();
  auto all = CoreRecord([](XOBRA_CCLContact& r) {
    r.SetLogin(u"alice");
    r.SetTemporary(true);
    r.SetIgnored(true);
    r.SetMultichat(true);
    r.SetSuggestion(true);
    r.SetInvisible(true);
    r.SetAlwaysVisible(true);
  });
  ChangeRecorder changes(*c);
  c->UpdateFromContainer(all);
  EXPECT_EQ(changes.Names(), (Names{"IsTemporary", "IsIgnored", "IsSuggest", "IsInvisible", "IsVisibleAlways"}));
  EXPECT_TRUE(c->IsMultichat());
  changes.Clear();
  c->UpdateFromContainer(all);
  EXPECT_EQ(changes.Names(), Names{});
}

TEST_F(ContactTest, EmptyNickAndLoginSetTheNickToTheLogin) {
  auto c = NewContact(nullptr);
  ChangeRecorder changes(*c);
  c->UpdateFromContainer(Notice({}));
  EXPECT_EQ(changes.Names(), Names{"Nick"});
}

// --- notices ---

TEST_F(ContactTest, NoticeTablePerSetter) {
  struct Case {
    const char* name;
    std::function<void(CContact&)> set;
    Names expected;
  };
  auto status = platform::make<CVelkinStatus>(model_test::VelkinAccount(), 1);
  const std::vector<Case> cases = {
      {"Nick", [](CContact& c) { c.Nick(u"n"); }, {"Nick"}},
      {"Login", [](CContact& c) { c.Login(c.Login()); }, {"Login"}},
      {"Microblog", [](CContact& c) { c.Microblog(c.Microblog()); }, {"Microblog"}},
      {"Info", [](CContact& c) { c.Info(c.Info()); }, {"Info"}},
      {"LastEventTime", [](CContact& c) { c.LastEventTime(nullptr); }, {"LastEventTime"}},
      {"UnreadMessageCount", [](CContact& c) { c.UnreadMessageCount(0); }, {"UnreadMessageCount"}},
      {"IsTemporary", [](CContact& c) { c.IsTemporary(false); }, {"IsTemporary"}},
      {"IsInvisible", [](CContact& c) { c.IsInvisible(false); }, {"IsInvisible"}},
      {"IsVisibleAlways", [](CContact& c) { c.IsVisibleAlways(false); }, {"IsVisibleAlways"}},
      {"IsIgnored", [](CContact& c) { c.IsIgnored(false); }, {"IsIgnored"}},
      {"IsSuggest", [](CContact& c) { c.IsSuggest(false); }, {"IsSuggest"}},
      {"Status",
       [&](CContact& c) { c.Status(status); },
       {"Status", "StatusText", "StatusImage", "PlainStatusText", "PlainStatusImage"}},
      {"Status null",
       [](CContact& c) { c.Status(nullptr); },
       {"Status", "StatusText", "StatusImage", "PlainStatusText", "PlainStatusImage"}},
      {"silent",
       [](CContact& c) {
         c.AvatarUrl(u"a");
         c.AvatarBigUrl(u"b");
         c.SmallAvatarParams(nullptr);
         c.BigAvatarParams(nullptr);
         c.IM(nullptr);
         c.Group(nullptr);
         c.ActiveControls(nullptr);
         c.IsSnapActive(true);
         c.IsInActiveChatGroup(true);
         c.IsAwaitForDeleting(true);
         c.IsMultichat(true);
         c.Service(ContactServiceType::cstAim);
       },
       {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = NewContact();
    ChangeRecorder changes(*c);
    k.set(*c);
    EXPECT_EQ(changes.Names(), k.expected);
    changes.Clear();
    k.set(*c);  // the same value again
    EXPECT_EQ(changes.Names(), k.expected);
  }
}

TEST_F(ContactTest, UnreadTransitionsActivateAndPostTheReadCounter) {
  auto account = model_test::VelkinAccount(u"me@velkin.net");
  auto c = NewContact(u"alice@velkin.net");
  c->IM(account);
  struct Step {
    std::int32_t to;
    std::vector<std::int32_t> kinds;
    bool posts;
  };
  const std::vector<Step> steps = {{0, {}, false}, {2, {}, false}, {3, {12}, true}, {0, {5}, true}};
  // absent -> 0 by the first step's set; a read first would store 0 too.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.to);
    activations_.clear();
    gui_->root.calls.clear();
    ChangeRecorder changes(*c);
    c->UnreadMessageCount(s.to);
    gui_->root.RunPosted();
    EXPECT_EQ(activations_, s.kinds);
    EXPECT_EQ(changes.Names(), Names{"UnreadMessageCount"});
    auto posted = gui_->root.Of("OnClViewChange");
    ASSERT_EQ(posted.size(), s.posts ? 1u : 0u);
    if (!s.posts) continue;
    EXPECT_EQ(activated_.back(), c);
    const auto& change = posted[0];
    EXPECT_EQ(change->GetCount(), 2u);
    EXPECT_EQ(platform::unbox<String>(change->GetValue(u"cl_view_change_type")), u"cl_view_change_contact");
    auto data = platform::as<CValueContainer>(change->GetValue(u"cl_view_change_data"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetCount(), 3u);
    EXPECT_EQ(platform::unbox<String>(data->GetValue(u"cl_view_contact_target")), u"alice@velkin.net");
    EXPECT_EQ(platform::unbox<std::int32_t>(data->GetValue(u"contact_read_msg_ctr")), s.to);
    auto login = platform::as<CValueContainer>(data->GetValue(u"im_login_data"));
    ASSERT_TRUE(login);
    EXPECT_EQ(platform::unbox<String>(login->GetValue(u"login")), u"me@velkin.net");
    EXPECT_EQ(platform::unbox<String>(login->GetValue(u"protocol")), u"velkin");
  }

  // With the account released: the activation still comes, nothing is posted.
  c->UnreadMessageCount(4);
  account = nullptr;
  activations_.clear();
  gui_->root.calls.clear();
  c->UnreadMessageCount(0);
  gui_->root.RunPosted();
  EXPECT_EQ(activations_, std::vector<std::int32_t>{5});
  EXPECT_TRUE(gui_->root.Of("OnClViewChange").empty());
}

TEST_F(ContactTest, StatusSwapFollowsOnlyTheNewStatus) {
  auto account = model_test::VelkinAccount();
  auto old_status = platform::make<CVelkinStatus>(account, 1);
  auto new_status = platform::make<CVelkinStatus>(account, 1);
  auto c = NewContact();
  c->Status(old_status);
  c->Status(new_status);
  ChangeRecorder changes(*c);

  old_status->RaisePropertyChanged(u"StatusIcon");
  old_status->RaisePropertyChanged(u"FeatureVoice");
  EXPECT_EQ(changes.Names(), Names{});

  struct Case {
    const char16_t* raised;
    Names expected;
  };
  const std::vector<Case> cases = {
      {u"StatusIcon", {"StatusText", "StatusImage", "PlainStatusText", "PlainStatusImage"}},
      {u"StatusImage", {"StatusImage"}},
      {u"FeatureVoice", {"FeatureImage", "SelectedFeatureImage"}},
      {u"FeatureVideo", {"FeatureImage", "SelectedFeatureImage"}},
      {u"BlogStatus", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(String(k.raised).ToUtf8());
    changes.Clear();
    new_status->RaisePropertyChanged(k.raised);
    EXPECT_EQ(changes.Names(), k.expected);
  }
  // A real flag change of the status reaches the contact the same way.
  changes.Clear();
  new_status->UpdateFromContainer(Notice({{u"contact_features_flags", platform::box<std::uint32_t>(0x81)}}));
  EXPECT_EQ(changes.Names(), (Names{"FeatureImage", "SelectedFeatureImage", "FeatureImage", "SelectedFeatureImage"}));

  // A null status is stored and nothing follows the old one.
  c->Status(nullptr);
  EXPECT_EQ(c->Status(), nullptr);
  changes.Clear();
  new_status->RaisePropertyChanged(u"StatusIcon");
  EXPECT_EQ(changes.Names(), Names{});
}

TEST_F(ContactTest, StatusDoesNotKeepItsContactAlive) {
  auto status = platform::make<CVelkinStatus>(model_test::VelkinAccount(), 1);
  platform::WeakRef<CContact> weak;
  {
    auto c = NewContact();
    c->Status(status);
    weak = platform::WeakRef<CContact>(c);
  }
  EXPECT_FALSE(weak.Resolve());
  status->RaisePropertyChanged(u"StatusIcon");  // the dead contact's handler is dropped
}

TEST_F(ContactTest, InfoSetterTakesPhonesAndTheProfileNickSilently) {
  auto c = NewContact(u"alice");
  auto info = platform::make<CContactInfo>();
  info->Nick(u"Alice Profile");
  info->ReadFrom(Notice({{u"info_nick", platform::box(u"Alice Profile")}}));
  ChangeRecorder changes(*c);
  c->Info(info);
  EXPECT_EQ(changes.Names(), Names{"Info"});
  EXPECT_EQ(Text(c->Nick()), "Alice Profile");
  EXPECT_EQ(c->Info(), info);

  // A nick of its own is kept.
  auto named = NewContact(u"bob");
  named->Nick(u"Bobby");
  named->Info(info);
  EXPECT_EQ(Text(named->Nick()), "Bobby");
}

// --- read-only members and the network classes ---

TEST_F(ContactTest, VisibleLoginAndIsNaitiveByService) {
  struct Case {
    ContactServiceType service;
    bool multichat;
    bool visible;
    bool native;
  };
  const Case cases[] = {
      {ContactServiceType::cstTazu, false, true, true},     {ContactServiceType::cstVelkin, false, true, true},
      {ContactServiceType::cstAim, false, true, true},      {ContactServiceType::cstFacebook, false, false, false},
      {ContactServiceType::cstPhone, false, false, false},  {ContactServiceType::cstJabber, false, false, false},
      {ContactServiceType::cstVelkin, true, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.service));
    auto c = NewContact(u"12345");
    c->Service(k.service);
    c->IsMultichat(k.multichat);
    EXPECT_EQ(Text(c->VisibleLogin()), k.visible ? "12345" : "");
    EXPECT_EQ(c->IsNaitive(), k.native);
  }
}

TEST_F(ContactTest, SmallReadOnlyMembers) {
  for (const auto& [login, system] : std::vector<std::pair<const char16_t*, bool>>{
           {u"12111", true}, {u"121110", false}, {u" 12111", false}}) {
    EXPECT_EQ(NewContact(login)->IsTazuSystem(), system) << String(login).ToUtf8();
  }
  auto c = NewContact(u"alice");
  EXPECT_EQ(Text(c->Nick()), "alice");
  c->Nick(u"Alice");
  EXPECT_EQ(Text(c->Nick()), "Alice");
  EXPECT_EQ(Text(c->DefaultAvatarUrl()), "ms-appx:///Resources/ContactList/tazu/avatar_big.png");
  EXPECT_EQ(Text(platform::make<CTazuContact>()->DefaultAvatarUrl()),
            "ms-appx:///Resources/ContactList/tazu/avatar_big.png");
  EXPECT_EQ(Text(CContact::TazuDefaultAvatarUri()), "ms-appx:///Resources/ContactList/tazu/avatar.png");
  EXPECT_EQ(Text(CContact::VelkinConferenceToastAvatarUri()),
            "ms-appx:///Resources/ContactList/velkin/avatar_conf_toast.png");
  EXPECT_EQ(Text(c->FullName()), "");
  EXPECT_EQ(platform::make<CTazuContact>()->Service(), ContactServiceType::cstTazu);
  EXPECT_EQ(c->Service(), ContactServiceType::cstVelkin);
  EXPECT_EQ(c->UnreadMessageCount(), 0);
  EXPECT_TRUE(c->HasUnreadMessageCount());
  EXPECT_EQ(c->ActiveControls(), c->ActiveControls());
  EXPECT_EQ(c->Microblog(), c->Microblog());
}

TEST_F(ContactTest, LoginValueNamePerNetwork) {
  strings_.Write("en-US", {{"ContactInfo_LoginValueNameVelkin", "Velkin ID"},
                           {"ContactInfo_LoginValueNameTazu", "Tazu number"}});
  EXPECT_EQ(Text(NewContact()->LoginValueName()), "Velkin ID");
  EXPECT_EQ(Text(platform::make<CTazuContact>()->LoginValueName()), "Tazu number");
}

TEST_F(ContactTest, TazuBigAvatarAddressEncodesTheLogin) {
  auto settings = std::make_shared<velkin_test::MapSettings>();
  velkin_test::ScopedSettingsSlot slot(settings);
  settings->SetText(kTazuExpressionsHostSetting, "127.0.0.1:8081");
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(4102444800LL));  // after 2038
  auto tazu = platform::make<CTazuContact>();
  EXPECT_EQ(Text(tazu->GetBigAvatarUrl(u"a&b c")),
            "http://127.0.0.1:8081/expressions/get?f=native&type=bigBuddyIcon&t=a%26b%20c&r=4102444800");
  EXPECT_EQ(Text(tazu->GetBigAvatarUrl(u"x&r=1#y")),
            "http://127.0.0.1:8081/expressions/get?f=native&type=bigBuddyIcon&t=x%26r%3D1%23y&r=4102444800");
  EXPECT_EQ(Text(NewContact()->GetBigAvatarUrl(u"a")), "");

  settings->SetValue(kTazuExpressionsHostSetting, nullptr);
  EXPECT_EQ(Text(tazu->GetBigAvatarUrl(u"7")),
            "http://api.tazu.net/expressions/get?f=native&type=bigBuddyIcon&t=7&r=4102444800");
}

// --- UI blocks, references and keys ---

TEST_F(ContactTest, TabIndexTable) {
  auto a = NewContact(u"a")->ActiveControls();
  auto b = NewContact(u"b")->ActiveControls();
  EXPECT_EQ(a->TabIndex(), -1);
  EXPECT_EQ(a->GetEffectiveTabIndex(), 0);  // nothing chosen anywhere
  b->TabIndex(1);
  EXPECT_EQ(CContactActiveControls::LastActiveViewIndex(), 1);
  EXPECT_EQ(a->GetEffectiveTabIndex(), 1);  // the last one chosen
  a->TabIndex(0);
  EXPECT_EQ(a->GetEffectiveTabIndex(), 0);
  EXPECT_EQ(b->GetEffectiveTabIndex(), 1);  // its own
  EXPECT_EQ(CContactActiveControls::LastActiveViewIndex(), 0);
}

// Whether a chat window still follows its contact: a change of the
// contact's feature picture shows the window's file button again.
bool FollowsItsContact(const Ref<GUI::MessageBlockControl>& chat, const Ref<GUI::CContact>& contact) {
  if (!chat->mpSendFile) return false;
  chat->mpSendFile->Visibility(platform::xaml::Visibility::Collapsed);
  contact->RaisePropertyChanged(u"FeatureImage");
  return chat->mpSendFile->Visibility() == platform::xaml::Visibility::Visible;
}

TEST_F(ContactTest, BlocksAreMadeOnceAndHasNeverMakesOne) {
  // The profile block loads its view from the package.
  std::filesystem::copy(std::filesystem::path(VELKIN_SOURCE_DIR) / "GUI/views", strings_.Root(),
                        std::filesystem::copy_options::recursive);
  GUI::RegisterProgramTypes();
  auto app = platform::make<GUI::App>(nullptr);  // resolves the GUI's own element types
  auto c = NewContact();
  auto controls = c->ActiveControls();
  EXPECT_FALSE(controls->HasMessageBlock());
  EXPECT_FALSE(controls->HasVideoBlock());
  EXPECT_FALSE(controls->HasContactInfoBlock());
  controls->DetachAll();
  controls->ClearHistoryView();
  EXPECT_FALSE(controls->HasMessageBlock());
  EXPECT_FALSE(controls->HasVideoBlock());
  EXPECT_FALSE(controls->HasContactInfoBlock());

  auto chat = controls->MessageBlock();
  EXPECT_EQ(controls->MessageBlock(), chat);
  EXPECT_EQ(chat->Contact(), c);
  EXPECT_TRUE(controls->HasMessageBlock());
  EXPECT_FALSE(controls->HasVideoBlock());
  auto video = controls->VideoBlock();
  auto info = controls->ContactInfoBlock();
  EXPECT_EQ(info->Contact(), c);
  ASSERT_TRUE(info->mpLoginText);
  EXPECT_TRUE(info->mpLoginText->GetBindingExpression(platform::xaml::controls::TextBlock::TextProperty()));
  auto records = platform::make<GUI::CObjectsCustomList>();
  records->Add(velkin_test::HistoryRecord({.message_id = 1}));
  auto list = platform::make<GUI::CHistoryMessagesList>();
  list->AddRecords(records, c);
  chat->AddHistoryItems(list);
  ASSERT_TRUE(chat->History()->Rows());
  EXPECT_EQ(chat->History()->Rows()->Size(), 1u);
  controls->ClearHistoryView();
  EXPECT_EQ(chat->History()->Rows()->Size(), 0u);
  EXPECT_TRUE(FollowsItsContact(chat, c));
  controls->DetachAll();
  EXPECT_FALSE(FollowsItsContact(chat, c));
  // The call block no longer follows the nick.
  ASSERT_TRUE(video->mpNick);
  EXPECT_FALSE(video->mpNick->GetBindingExpression(platform::xaml::controls::TextBlock::TextProperty()));
  // The profile block's bindings are gone.
  ASSERT_TRUE(info->mpLoginText);
  EXPECT_FALSE(info->mpLoginText->GetBindingExpression(platform::xaml::controls::TextBlock::TextProperty()));
  EXPECT_EQ(controls->VideoBlock(), video);  // the blocks stay
}

TEST_F(ContactTest, WeakLinksReadNullOnceReleased) {
  auto account = model_test::VelkinAccount();
  auto group = platform::make<CGroup>();
  auto c = NewContact();
  c->IM(account);
  c->Group(group);
  auto controls = c->ActiveControls();
  auto ref = platform::make<ContactRef>(Ref<CContact>(c));
  EXPECT_EQ(c->IM(), account);
  EXPECT_EQ(c->Group(), group);
  EXPECT_EQ(ref->Contact(), c);
  account = nullptr;
  group = nullptr;
  EXPECT_EQ(c->IM(), nullptr);
  EXPECT_EQ(c->Group(), nullptr);
  c = nullptr;
  EXPECT_EQ(ref->Contact(), nullptr);
  EXPECT_EQ(controls->Contact(), nullptr);
  EXPECT_EQ(platform::make<ContactRef>(nullptr)->Contact(), nullptr);

  auto first = NewContact(u"first");
  auto second = NewContact(u"second");
  auto switching = platform::make<ContactRef>(Ref<CContact>(first));
  const int refs = first->RefCount();
  switching->Contact(second);
  EXPECT_EQ(switching->Contact(), second);
  EXPECT_EQ(first->RefCount(), refs);
}

TEST_F(ContactTest, SearchKeyFromAContactEqualsTheKeyFromItsTexts) {
  auto account = model_test::TazuAccount(u"123456");
  auto c = platform::make<CTazuContact>();
  c->Login(u"777");
  c->IM(account);
  auto from_contact = platform::make<ContactSearchInfo>(Ref<CContact>(c));
  auto from_texts = platform::make<ContactSearchInfo>(u"123456", u"tazu", u"777");
  EXPECT_EQ(from_contact->AccountLogin(), from_texts->AccountLogin());
  EXPECT_EQ(from_contact->Protocol(), from_texts->Protocol());
  EXPECT_EQ(from_contact->ContactLogin(), from_texts->ContactLogin());

  auto orphan = platform::make<ContactSearchInfo>(Ref<CContact>(NewContact(u"x")));
  EXPECT_EQ(Text(orphan->AccountLogin()), "");
  EXPECT_EQ(Text(orphan->ContactLogin()), "x");
}

// --- calls ---

TEST_F(ContactTest, EndCallsHangsUpDeclinesAndDetaches) {
  const auto app = model_test::ChatWindowViews(strings_);
  auto c = NewContact();
  auto active = platform::make<CCall>(platform::Guid::NewGuid(), 3);
  auto ringing = platform::make<CCall>(platform::Guid::NewGuid(), CCall::kStateIncoming);
  auto gone = platform::make<CCall>(platform::Guid::NewGuid(), CCall::kStateIncoming);
  c->AddIncomingCall(ringing);
  c->AddIncomingCall(gone);
  c->SetActiveCall(active);
  gone = nullptr;
  auto chat = c->ActiveControls()->MessageBlock();
  c->EndCalls();
  const auto& requests = gui_->Calls().requests;
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].what, "hangup");
  EXPECT_EQ(requests[0].id, active->Id());
  EXPECT_EQ(requests[1].what, "decline");
  EXPECT_EQ(requests[1].id, ringing->Id());
  EXPECT_FALSE(FollowsItsContact(chat, c));
  EXPECT_EQ(c->GetIncomingCalls().size(), 1u);  // the list itself is left to the calls
}

// --- strings, closing, activation ---

TEST(ContactStringTest, ToPlatformStringStopsAtTheFirstNul) {
  const char16_t units[] = {u'a', u'b', 0, u'c', u'd'};
  EXPECT_EQ(ToPlatformString(XOBRA_CString(units, 5)), u"ab");
  EXPECT_EQ(ToPlatformString(XOBRA_CString(u"abc")), u"abc");
  EXPECT_TRUE(ToPlatformString(XOBRA_CString()).IsEmpty());  // no text: the null string
}

TEST_F(ContactTest, DisposedContactThrows) {
  auto c = NewContact();
  c->Status(platform::make<CVelkinStatus>(model_test::VelkinAccount(), 1));
  c->Dispose();
  c->Dispose();  // once
  EXPECT_TRUE(c->IsDisposed());
  const std::vector<std::function<void()>> calls = {
      [&] { static_cast<void>(c->Nick()); },         [&] { c->Login(u"x"); },
      [&] { static_cast<void>(c->Info()); },         [&] { static_cast<void>(c->UnreadMessageCount()); },
      [&] { c->UpdateFromContainer(Notice({})); },   [&] { static_cast<void>(c->ActiveControls()); },
      [&] { static_cast<void>(c->IM()); },           [&] { c->RaisePropertyChanged(u"Nick"); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(velkin_test::HResultOf(call), platform::RO_E_CLOSED);
  }
}

TEST(ContactTypesTest, ContactsAreNotMadeByTheirTypeNames) {
  platform::xaml::markup::XamlTypeRegistry registry;
  RegisterContactTypes(registry);
  for (const char16_t* name : {u"GUI.CContact", u"GUI.CVelkinContact", u"GUI.CTazuContact"}) {
    auto type = registry.GetXamlType(name);
    ASSERT_TRUE(type);
    ASSERT_TRUE(type->activator);
    EXPECT_EQ(velkin_test::HResultOf([&] { type->activator(); }), platform::E_NOTIMPL);
  }
  EXPECT_TRUE(registry.GetXamlType(u"GUI.ContactServiceType"));
  EXPECT_EQ(platform::box(ContactServiceType::cstJabber)->GetRuntimeClassName(), u"GUI.ContactServiceType");
  EXPECT_TRUE(registry.FindMember(u"GUI.CVelkinContact", u"UnreadMessageCount"));
}

}  // namespace
