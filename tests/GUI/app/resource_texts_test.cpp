// Resource texts: lookup in the "Resources" table of the language in use,
// empty for anything it does not hold; and the package's English table
// holds a text for every key the GUI names.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "GUI/app/resource_texts.h"
#include "platform/resources/package_root.h"
#include "platform/resources/string_resources.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::String;
using platform::resources::ResourceLoader;

// Checks text lookup against small tables written to a temporary folder, then checks the English
// table of the source tree. WriteTable and Entry build the XML, the fixture points the package
// root and the default loader at it and restores the language afterwards, and the tests look keys
// up through the String and the XOBRA_CString functions. Root and loader outlive a single test, so
// each change of the root is followed by ClearCache before the next lookup. The last test uses no
// fixture and parses its file directly.
void WriteTable(const std::filesystem::path& root, const std::string& lang, const std::string& file,
                const std::string& entries) {
  std::filesystem::create_directories(root / "Resources" / lang);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a lookup can read it.
  std::ofstream(root / "Resources" / lang / file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><root>" << entries
                                                  << "</root>";
}

// Key and text go in without XML escaping, so neither may hold characters such as & or <, nor the
// key a double quote.
std::string Entry(const std::string& key, const std::string& text) {
  return "<data name=\"" + key + "\"><value>" + text + "</value></data>";
}

class ResourceTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // English holds both keys and Russian only one of them, which lets a test tell a translated
    // text from one that fell back.
    WriteTable(folder_.Path(), "en-US", "Resources.resw",
               Entry("im_error_rate_limit", "Too many attempts") + Entry("call_state_incoming", "Incoming call"));
    // A second table of the same language, whose key must stay out of reach of the lookup
    // functions.
    WriteTable(folder_.Path(), "en-US", "Errors.resw", Entry("only_elsewhere", "Another table"));
    // The language test compares against these same escaped bytes, so the two places must change
    // together.
    WriteTable(folder_.Path(), "ru-RU", "Resources.resw",
               Entry("call_state_incoming", "\xD0\x92\xD1\x85\xD0\xBE\xD0\xB4\xD1\x8F\xD1\x89\xD0\xB8\xD0\xB9"));
    platform::resources::SetPackageRoot(folder_.Path());
    // Read before the next line overwrites it, so that TearDown can put back whatever language was
    // in use.
    saved_language_ = ResourceLoader::Default().Language();
    ResourceLoader::Default().Language(String(u"en-US"));
    // Comes after the new root and language are set, so the first lookup of the test cannot be
    // answered from tables loaded earlier.
    ResourceLoader::Default().ClearCache();
  }
  // Runs after a failed assertion as well, so a failing test does not leave its language or folder
  // to later ones.
  void TearDown() override {
    ResourceLoader::Default().Language(saved_language_);
    platform::resources::SetPackageRoot({});
    ResourceLoader::Default().ClearCache();
  }

  // A member, so it lives past TearDown: the root has stopped pointing at the folder by the time
  // this object is destroyed.
  velkin_test::TempFolder folder_;
  String saved_language_;
};

TEST_F(ResourceTextsTest, APresentKeyGivesItsText) {
  EXPECT_EQ(LoadResourceString(u"im_error_rate_limit"), u"Too many attempts");
  XOBRA_CString text = LoadResourceCString(XOBRA_CString(u"call_state_incoming"));
  // Wrapped in a view so that the characters are compared and not the addresses of two buffers.
  EXPECT_EQ(std::u16string_view(text.GetString()), u"Incoming call");
}

TEST_F(ResourceTextsTest, MissingKeysGiveTheEmptyText) {
  struct Case {
    const char16_t* key;
    const char* why;
  };
  // Each case goes through both lookup functions. The last one names the other table in front of
  // the key, and even that must not open it.
  for (const Case& c : {Case{u"no_such_key", "absent everywhere"},
                        Case{u"only_elsewhere", "held only by another table"},
                        Case{u"", "empty key"},
                        Case{u"Errors/only_elsewhere", "asked through another table's name"}}) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(LoadResourceString(c.key).IsEmpty());
    XOBRA_CString text = LoadResourceCString(XOBRA_CString(c.key));
    EXPECT_EQ(text.GetLength(), 0);
  }
  // A default-constructed string, as distinct from the one built from an empty literal in the
  // cases above.
  EXPECT_EQ(LoadResourceCString(XOBRA_CString()).GetLength(), 0);
}

TEST_F(ResourceTextsTest, TheTextsFollowTheLanguageInUse) {
  // No ClearCache here on purpose of the check: a change of language alone has to be enough to
  // change the texts.
  ResourceLoader::Default().Language(String(u"ru-RU"));
  EXPECT_EQ(LoadResourceString(u"call_state_incoming"), String::FromUtf8("\xD0\x92\xD1\x85\xD0\xBE\xD0\xB4\xD1\x8F\xD1\x89\xD0\xB8\xD0\xB9"));
  // A key the language lacks falls back to the default language's text.
  EXPECT_EQ(LoadResourceString(u"im_error_rate_limit"), u"Too many attempts");
  // Switching back must bring the English text again, so the Russian one may not stick to the key.
  ResourceLoader::Default().Language(String(u"en-US"));
  EXPECT_EQ(LoadResourceString(u"call_state_incoming"), u"Incoming call");
}

TEST_F(ResourceTextsTest, AMissingPackageGivesEmptyTextsWithoutFailing) {
  // This subfolder is never created. The cache is cleared next, as a table already loaded could
  // otherwise still supply the text and hide the missing package.
  platform::resources::SetPackageRoot(folder_.Path() / "nowhere");
  ResourceLoader::Default().ClearCache();
  EXPECT_TRUE(LoadResourceString(u"im_error_rate_limit").IsEmpty());
}

// The package's own English table: a text for every key the GUI names.
TEST(PackageResourceTexts, EveryKeyTheGuiNamesHasAnEnglishText) {
  // Built from the source directory given at compile time, so the working directory of the test
  // run does not matter.
  const std::filesystem::path file =
      std::filesystem::path(VELKIN_SOURCE_DIR) / "resources" / "Resources" / "en-US" / "Resources.resw";
  std::ifstream in(file, std::ios::binary);
  // Stops here with the path if the file cannot be opened, instead of going on to report a missing
  // key.
  ASSERT_TRUE(in) << file;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto table = platform::resources::ParseResw(xml);
  // This list is kept by hand: a key newly used by the GUI is checked only once it is added here.
  const char16_t* keys[] = {
      u"CloseErrorMessageButtonText", u"ContactInfo_LoginValueNameTazu", u"ContactInfo_LoginValueNameVelkin",
      u"ContactList_GroupMultichats", u"ContactList_GroupNotAuth", u"ContactList_GroupSuggest",
      u"ContactList_GroupTemporary", u"UpdateNotifyForceButtonText", u"add_contact_default_text",
      u"add_phone_contact_failed", u"add_to_ignore_contact_failed", u"call_state_incoming",
      u"change_contact_visibility_failed", u"default_group_to_add_contact", u"default_mail_title",
      u"im_error_connection_error", u"im_error_rate_limit", u"im_error_wrong_credentials",
      u"move_contact_failed_begin", u"move_contact_failed_end", u"notify_remote_camera_off",
      u"remove_contact_failed_begin", u"remove_contact_failed_end", u"remove_group_failed_begin",
      u"remove_ignore_contact_failed", u"remove_phone_contact_failed", u"rename_contact_failed",
      u"rename_group_failed", u"search_contact_any", u"search_contact_female", u"search_contact_male",
      u"sms_send_failed_rate_limit", u"tazu_status_away", u"tazu_status_busy", u"tazu_status_connecting",
      u"tazu_status_invisible", u"tazu_status_not_authorized", u"tazu_status_offline", u"tazu_status_online",
      u"update_phone_contact_failed", u"user_search_generic_error", u"user_search_no_results_found",
      u"user_search_wrong_request", u"whole_contact_list_group_name", u"MultichatAddMembersSingle",
      u"MultichatAddMembersMultiple", u"MultichatDelMember", u"MultichatDetached", u"MultichatDestroyed",
      u"MultichatInvite", u"MultichatTurnOut", u"Zodiac_1", u"Zodiac_2", u"Zodiac_3", u"Zodiac_4", u"Zodiac_5",
      u"Zodiac_6", u"Zodiac_7", u"Zodiac_8", u"Zodiac_9", u"Zodiac_10", u"Zodiac_11", u"Zodiac_12",
      // The call screens: directions, states and end reasons of calls.
      u"call", u"call_direction_incoming", u"call_direction_outgoing", u"call_state_initial",
      u"call_state_alerting", u"call_state_progressing", u"call_state_connected", u"call_state_terminated",
      u"call_state_error", u"call_end_reason_not_ended", u"call_end_reason_hanged_up", u"call_end_reason_cancelled",
      u"call_end_reason_cancelled_remote", u"call_end_reason_missed", u"call_end_reason_declined",
      u"call_end_reason_no_answer", u"call_end_reason_busy", u"call_end_reason_wrong_number",
      u"call_end_reason_unavailable", u"call_end_reason_handled_by_another_instance",
      u"call_end_reason_incompatible_version", u"call_end_reason_nohardware", u"call_end_reason_nohardware_remote",
      u"call_end_reason_audio_init_failed", u"call_end_reason_video_init_failed", u"call_end_reason_no_network",
      u"call_end_reason_internal_error", u"call_end_reason_internal_error_remote", u"call_end_reason_interrupted"};
  // A missing key ends the test at once, because the iterator could not be dereferenced; an empty
  // text is only recorded and the loop goes on to the next key.
  for (const char16_t* key : keys) {
    auto it = table.find(key);
    ASSERT_NE(it, table.end()) << String(key).ToUtf8();
    EXPECT_FALSE(it->second.IsEmpty()) << String(key).ToUtf8();
  }
  // The placeholder the failure texts are built around.
  EXPECT_NE(table.at(u"add_to_ignore_contact_failed").View().find(u"{contact_name}"), std::u16string_view::npos);
}

}  // namespace
