// The one-line members of the smaller GUI classes: folder and
// phone rows, the settings getters, the stored logins' texts (stores, no
// notices) and the value-container pair.
#include <gtest/gtest.h>

#include "GUI/files/folder_view_data_item.h"
#include "GUI/input/phone_list_data_item.h"
#include "GUI/login/login_data.h"
#include "GUI/settings/settings.h"
#include "core/runtime/containers/value_container.h"
#include "tests/GUI/model/model_test_support.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::make;
using platform::Ref;
using platform::String;

// Each setter is given a different text, so a getter that read a neighbouring field would fail. A
// new row reports an empty name, and a new phone entry an empty type.
TEST(InlineMembersTest, FolderAndPhoneRows) {
  auto file = make<CFolderViewDataItem>();
  EXPECT_TRUE(file->FileName().IsEmpty());
  file->FileName(u"report.pdf");
  file->FileSize(u"1.2 MB");
  file->FileExtension(u".pdf");
  EXPECT_EQ(file->FileName(), u"report.pdf");
  EXPECT_EQ(file->FileSize(), u"1.2 MB");
  EXPECT_EQ(file->FileExtension(), u".pdf");

  auto phone = make<CPhoneListDataItem>();
  EXPECT_TRUE(phone->Type().IsEmpty());
  phone->Type(u"contact_phone_sms");
  EXPECT_EQ(phone->Type(), u"contact_phone_sms");
}

TEST(InlineMembersTest, SettingsGettersReadTheirFields) {
  // Deriving from CSettings gives access to the fields, so the constructor writes them directly
  // and the test exercises the getters alone.
  class Filled : public CSettings {
   public:
    Filled() {
      // False is used because a fresh object answers true; a getter that ignored its field would
      // otherwise pass.
      enable_sounds_ = false;
      active_chat_settings_ = u"a;b";
      audio_record_device_ = u"mic-1";
      audio_playback_device_ = u"speaker-2";
    }
  };
  auto fresh = make<CSettings>();
  EXPECT_TRUE(fresh->EnableSounds());
  EXPECT_TRUE(fresh->ActiveChatSettings().IsEmpty());
  EXPECT_TRUE(fresh->AudioRecordDevice().IsEmpty());
  EXPECT_TRUE(fresh->AudioPlaybackDevice().IsEmpty());
  auto filled = make<Filled>();
  EXPECT_FALSE(filled->EnableSounds());
  EXPECT_EQ(filled->ActiveChatSettings(), u"a;b");
  EXPECT_EQ(filled->AudioRecordDevice(), u"mic-1");
  EXPECT_EQ(filled->AudioPlaybackDevice(), u"speaker-2");
}

TEST(InlineMembersTest, StoredLoginTextsStoreWithoutNotices) {
  // A braced list in a range-for needs one element type, hence the explicit conversion of the two
  // derived logins to the base reference. The same checks then run on the base class and on both
  // derived ones.
  for (const Ref<CLoginData>& login : {make<CLoginData>(), Ref<CLoginData>(make<CVelkinLoginData>()),
                                       Ref<CLoginData>(make<CTazuLoginData>())}) {
    // The recorder subscribes before the first setter, so a notice from any of the five would end
    // up in Names(). A new recorder per login keeps the rounds apart.
    ChangeRecorder changes(*login);
    login->Login(u"ann@velkin.example");
    login->VisibleLogin(u"Ann");
    login->Nick(u"annie");
    login->AvatarUrl(u"https://velkin.example/a.png");
    login->AvatarBigUrl(u"https://velkin.example/a_big.png");
    EXPECT_EQ(login->Login(), u"ann@velkin.example");
    EXPECT_EQ(login->VisibleLogin(), u"Ann");
    EXPECT_EQ(login->Nick(), u"annie");
    EXPECT_EQ(login->AvatarUrl(), u"https://velkin.example/a.png");
    EXPECT_EQ(login->AvatarBigUrl(), u"https://velkin.example/a_big.png");
    EXPECT_TRUE(changes.Names().empty());
  }
}

TEST(InlineMembersTest, ValueContainerPair) {
  auto pair = make<CValueContainerPair>();
  EXPECT_TRUE(pair->Key().IsEmpty());
  EXPECT_FALSE(pair->Value());
  auto value = platform::box(std::int32_t{7});
  std::u16string key = u"status_id";
  pair->Key(String(key));
  pair->Value(value);
  key[0] = u'X';  // the pair keeps its own copy of the text
  EXPECT_EQ(pair->Key(), u"status_id");
  EXPECT_EQ(pair->Value(), value);  // the value itself, counted

  // The container's walk hands out such pairs.
  auto container = make<CValueContainer>();
  container->SetValue(u"login", platform::box(String(u"ann")));
  auto first = container->First();
  // Stops the test when the walk yields nothing, since the next lines dereference the pair.
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Key(), u"login");
  EXPECT_EQ(first->Value(), container->GetValue(u"login"));
  // With one entry stored, First() has already handed it out, so Next() has nothing left to give.
  EXPECT_FALSE(container->Next());
}

}  // namespace
