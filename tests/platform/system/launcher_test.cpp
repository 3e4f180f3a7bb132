/*
 * Checks which links the launcher passes on and how the desktop opener receives them. Most tests
 * put a recording backend in place, launch a link and compare both the result and the recorded
 * links. The last one removes the backend so that a real child program is started, with a small
 * script in the opener's place. The opener program is a static setting of Launcher and has to be
 * restored afterwards.
 */
#include "platform/system/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/recording_launcher.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::String;
using platform::Uri;
using platform::system::Launcher;

platform::Ref<Uri> MakeUri(const char16_t* text) { return platform::make<Uri>(String(text)); }

bool LaunchResult(const platform::Ref<Uri>& uri) {
  auto op = Launcher::LaunchUriAsync(uri);
  EXPECT_EQ(op->Status(), platform::AsyncStatus::Completed);
  return op->GetResults();
}

TEST(LauncherTest, OpensOnlyWebAndMailLinks) {
  velkin_test::ScopedRecordingLauncher launcher;
  struct Case {
    const char16_t* link;
    bool opened;
  } cases[] = {
      {u"http://example.org/a", true},       {u"https://example.org/profile?x=1", true},
      {u"mailto:someone@example.org", true}, {u"HTTPS://EXAMPLE.ORG/", true},
      {u"ftp://example.org/", false},        {u"file:///etc/passwd", false},
      {u"javascript:alert(1)", false},       {u"ms-appx:///Resources/a.png", false},
      {u"http:///nohost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.link).ToUtf8());
    platform::Ref<Uri> uri;
    // Some refused links may already fail to parse as a Uri. That counts as a refusal, but it must
    // not happen to a link marked as opened.
    try {
      uri = MakeUri(c.link);
    } catch (const std::exception&) {
      EXPECT_FALSE(c.opened);
      continue;
    }
    EXPECT_EQ(LaunchResult(uri), c.opened);
  }
  // Four rows are marked as opened: http, https, mailto and the upper-case HTTPS.
  EXPECT_EQ(launcher->Links().size(), 4u);
  EXPECT_FALSE(LaunchResult(nullptr));
}

TEST(LauncherTest, ABackendThatCannotStartGivesFalse) {
  velkin_test::ScopedRecordingLauncher launcher;
  launcher->Result(false);
  EXPECT_FALSE(LaunchResult(MakeUri(u"https://example.org/")));
  EXPECT_EQ(launcher->Links().size(), 1u);
}

// The desktop opener gets the link as one argument: no shell sees it.
TEST(LauncherTest, DesktopOpenerGetsTheLinkAsOneArgument) {
  velkin_test::TempFolder folder;
  const std::string out = (folder.Path() / "args.txt").string();
  const std::string script = (folder.Path() / "opener.sh").string();
  {
    std::ofstream s(script);
    // The script prints its argument count and its first argument to a side file, then renames it.
    // The reader below therefore sees either no file or the whole text, not half of it.
    s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out << ".tmp'\nmv '" << out << ".tmp' '" << out << "'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  Launcher::SetOpenerProgram(script);
  Launcher::SetBackend(nullptr);
  EXPECT_TRUE(LaunchResult(MakeUri(u"https://example.org/a?q=1&x=$(touch%20pwned);b")));
  std::string text;
  // The launch does not wait for the script to finish, so its output is polled for up to 500 times
  // 10 ms, or 5 s.
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A count of 1 and the unchanged $( ), & and ; show that nothing split or expanded the link.
  EXPECT_EQ(text, "1\nhttps://example.org/a?q=1&x=$(touch%20pwned);b\n");

  Launcher::SetOpenerProgram((folder.Path() / "missing-program").string());
  EXPECT_FALSE(LaunchResult(MakeUri(u"https://example.org/")));
  Launcher::SetOpenerProgram("xdg-open");
}

}  // namespace
