// The debug settings file: what each file makes of engine creation and of
// the lookups, the process-wide value across engines, the RTP-dump flag,
// and the file's place and owner rules.
#include "vexa/api/debug_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/temp_data_root.h"
#include "tests/vexa/api/engine_fakes.h"
#include "vexa/api/voip_impl.h"

namespace {

// Each test starts with the environment variable unset and the process-wide settings reset.
// Members are built before the constructor body runs, so the temporary data root and the fake
// makers are already in place at that reset. The destructor resets again, so values read from one
// test's file do not reach the next test.
class DebugSettingsTest : public ::testing::Test {
 protected:
  DebugSettingsTest() {
    unsetenv("VELKIN_VOIP_DEBUG_FILE");
    voip::ResetDebugSettingsForTest();
  }
  ~DebugSettingsTest() override { voip::ResetDebugSettingsForTest(); }

  std::filesystem::path File() const { return root_.Root() / "vexa" / "voip.zarnet.txt"; }
  // The stream is a temporary that closes at the end of its statement, so the text is on file
  // before chmod runs. The explicit chmod is needed because the umask shapes the mode of a new
  // file, and truncating an existing file keeps its old mode.
  void Write(const std::string& text, mode_t mode = 0600) {
    std::filesystem::create_directories(File().parent_path());
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << text;
    ::chmod(File().c_str(), mode);
  }
  // Creates and destroys an engine; true when it was created.
  bool CreateEngine(voip::VoIP::CreatePrms* prms = nullptr) {
    // The engine dies when this returns, so lookups made afterwards read process-wide values and
    // not anything held by an engine.
    std::unique_ptr<voip::VoIP> engine(voip::VoIPimpl::Create(nullptr, prms));
    return engine != nullptr;
  }

  velkin_test::TempDataRoot root_;
  vexa_test::EngineFakes fakes_;
};

TEST_F(DebugSettingsTest, FilesAndWhatTheyGive) {
  // The rows separate three outcomes. A file with no JSON value or a cut-off one refuses creation;
  // a readable value of the wrong shape, or a file others may write, lets the engine start on
  // defaults; a usable object supplies its values.
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: no file
    mode_t mode;
    bool created;
    int aec;                 // GetDebugInt("apmAecMode", -1)
    std::string audioCodec;  // GetDebugString("forceAudioCodec", "")
  } cases[] = {
      {"absent", std::nullopt, 0600, true, -1, ""},
      {"empty", "", 0600, false, -1, ""},
      {"whitespace", " \n\t \r\n", 0600, false, -1, ""},
      {"comments", "// developer\n{ /* echo */ \"apmAecMode\": 2, // mode\n \"forceAudioCodec\": \"g722\" }", 0600,
       true, 2, "g722"},
      {"array root", "[1, 2]", 0600, true, -1, ""},
      {"number root", "5", 0600, true, -1, ""},
      {"upper-case codec", "{\"forceAudioCodec\": \"PCMA\"}", 0600, true, -1, "PCMA"},
      {"aec 4", "{\"apmAecMode\": 4}", 0600, true, 4, ""},
      {"aec 4.0", "{\"apmAecMode\": 4.0}", 0600, true, 4, ""},
      {"aec \"4\"", "{\"apmAecMode\": \"4\"}", 0600, true, -1, ""},
      {"aec 4.5", "{\"apmAecMode\": 4.5}", 0600, true, -1, ""},
      {"aec 2147483648", "{\"apmAecMode\": 2147483648}", 0600, true, -1, ""},
      {"aec -2147483648", "{\"apmAecMode\": -2147483648}", 0600, true, -2147483647 - 1, ""},
      {"aec true", "{\"apmAecMode\": true}", 0600, true, -1, ""},
      {"codec not a string", "{\"forceAudioCodec\": 5}", 0600, true, -1, ""},
      {"invalid", "{\"apmAecMode\": ", 0600, false, -1, ""},
      {"text after a zero byte", std::string("{\"apmAecMode\": 1}\0garbage", 26), 0600, true, 1, ""},
      {"group-writable", "{\"apmAecMode\": 3}", 0620, true, -1, ""},
      {"world-writable", "{\"apmAecMode\": 3}", 0602, true, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Values outlive the engine that read them, so without this reset a row that expects defaults
    // could see the values of the row before. Removing the file as well makes the "absent" row
    // true.
    voip::ResetDebugSettingsForTest();
    std::filesystem::remove(File());
    // An empty string is still a value here: the "empty" row writes a zero-length file, while
    // nullopt writes none, and the two rows expect opposite results from creation.
    if (c.text) Write(*c.text, c.mode);
    EXPECT_EQ(CreateEngine(), c.created);
    // The default -1 also stands for a value that does not fit an int: 4.0 reads as 4, but 4.5,
    // the string "4" and 2147483648, one above the int maximum, all give -1.
    EXPECT_EQ(voip::GetDebugInt("apmAecMode", -1), c.aec);
    EXPECT_EQ(voip::GetDebugString("forceAudioCodec", ""), c.audioCodec);
    // Other keys keep their defaults.
    EXPECT_EQ(voip::GetDebugString("logPath", "dflt"), "dflt");
    // A null key is answered with the caller's default.
    EXPECT_EQ(voip::GetDebugInt(nullptr, 7), 7);
  }
}

TEST_F(DebugSettingsTest, ASecondEngineAfterTheFileIsRemovedKeepsTheValues) {
  Write("{\"apmAecMode\": 3, \"logPath\": \"/tmp/x\"}");
  ASSERT_TRUE(CreateEngine());
  // The second creation finds no file. An absent file must leave the values already read alone,
  // not reset them to defaults.
  std::filesystem::remove(File());
  ASSERT_TRUE(CreateEngine());
  EXPECT_EQ(voip::GetDebugInt("apmAecMode", -1), 3);
  EXPECT_EQ(voip::GetDebugString("logPath", ""), "/tmp/x");
  EXPECT_EQ(voip::GetDebugString("logpath", "case"), "case");  // keys match exactly
}

TEST_F(DebugSettingsTest, RtpDumpFlagGivesModeOneOverTheFile) {
  voip::VoIP::CreatePrms prms;
  // With the flag set, the lookup gives 1 even where the file says 2, and also where the root is
  // an array or a number that can hold no key.
  prms.rtpDump = 1;
  const char* files[] = {"{\"rtpDumpMode\": 2}", "[2]", "2"};
  for (const char* text : files) {
    SCOPED_TRACE(text);
    Write(text);
    ASSERT_TRUE(CreateEngine(&prms));
    EXPECT_EQ(voip::GetDebugInt("rtpDumpMode", 0), 1);
  }
  // The flag belongs to one creation: the next engine has no parameters, and the same file's 2
  // comes through again.
  Write("{\"rtpDumpMode\": 2}");
  ASSERT_TRUE(CreateEngine());
  EXPECT_EQ(voip::GetDebugInt("rtpDumpMode", 0), 2);
}

TEST_F(DebugSettingsTest, PlaceFoldersAndTheEnvironmentsPath) {
  EXPECT_EQ(voip::DebugSettingsPath(), File());
  std::string folder;
  voip::MakeDefaultLogFolder(folder);
  EXPECT_EQ(std::filesystem::path(folder), root_.Root() / "temp");

  const std::filesystem::path logs = root_.Base() / "logs" / "voip";
  ASSERT_TRUE(voip::MakeDebugFolder(logs.string()));
  // Both the missing parent and the folder itself must come out with mode 0700. The mask 0777
  // drops the file-type bits that stat reports in the same field.
  for (const auto& made : {logs.parent_path(), logs}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  EXPECT_FALSE(voip::MakeDebugFolder(""));

  const std::filesystem::path elsewhere = root_.Base() / "debug.json";
  std::ofstream(elsewhere) << "{\"apmAecMode\": 1}";
  ::chmod(elsewhere.c_str(), 0600);
  // The variable replaces the default path as a whole. The file was set to 0600 first, since a
  // file writable by group or others is ignored, as the table above shows.
  setenv("VELKIN_VOIP_DEBUG_FILE", elsewhere.c_str(), 1);
  EXPECT_EQ(voip::DebugSettingsPath(), elsewhere);
  // The settings are read here without an engine; 1 is the result for a file that was found and
  // used.
  EXPECT_EQ(voip::ReadDebugSettings(), 1);
  EXPECT_EQ(voip::GetDebugInt("apmAecMode", -1), 1);
  unsetenv("VELKIN_VOIP_DEBUG_FILE");
}

}  // namespace
