// Opening received files: only plain documents reach the opener.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/system/launcher.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::system::Launcher;

// Creates a file with the given bytes and mode and returns its path. The stream is closed before
// the mode is set, and the explicit chmod keeps the umask from changing the mode a case depends
// on.
std::filesystem::path Write(const std::filesystem::path& dir, const std::string& name, const std::string& bytes,
                            mode_t mode = 0644) {
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
  return path;
}

// Expects the operation to be complete on return, so the result is read without waiting. The check
// is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
bool Launch(const std::filesystem::path& path) {
  auto op = Launcher::LaunchFileAsync(path);
  EXPECT_EQ(op->Status(), platform::AsyncStatus::Completed);
  return op->GetResults();
}

TEST(LauncherFileTest, OnlyPlainDocumentsAreOpened) {
  velkin_test::TempFolder dir;
  velkin_test::ScopedRecordingLauncher launcher;
  const auto folder = dir.Path() / "folder";
  std::filesystem::create_directory(folder);
  const auto text = Write(dir.Path(), "notes.txt", "hello");
  const auto link_target = Write(dir.Path(), "target.pdf", "%PDF-1.4");
  std::filesystem::create_symlink(link_target, dir.Path() / "link.pdf");
  // Several refused cases differ from an accepted one in a single point. run-me.txt holds plain
  // text but is executable, hidden-script.txt has a harmless name but starts with #!, and link.pdf
  // points to a PDF that is itself a plain file. Upper-case endings are there to show that case
  // does not matter in either direction.
  struct Case {
    std::filesystem::path path;
    bool opened;
  } cases[] = {
      {text, true},
      {Write(dir.Path(), "Report.PDF", "%PDF-1.4"), true},
      {Write(dir.Path(), "empty.doc", ""), true},
      {Write(dir.Path(), "tool", "\x7f" "ELF\x02\x01\x01", 0644), false},
      {Write(dir.Path(), "run-me.txt", "plain", 0755), false},
      {Write(dir.Path(), "install.sh", "echo hi"), false},
      {Write(dir.Path(), "hidden-script.txt", "#!/bin/sh\necho hi\n"), false},
      {Write(dir.Path(), "app.desktop", "[Desktop Entry]\nExec=sh\n"), false},
      {Write(dir.Path(), "App.Desktop", "[Desktop Entry]\n"), false},
      {Write(dir.Path(), "setup.EXE", "MZ\x90"), false},
      {Write(dir.Path(), "tool.py", "print(1)"), false},
      {Write(dir.Path(), "pe-in-disguise.jpg", "MZ\x90\x00"), false},
      {dir.Path() / "link.pdf", false},
      {folder, false},
      {dir.Path() / "missing.txt", false},
      {std::filesystem::path("relative.txt"), false},
      {std::filesystem::path(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The check alone and the launch must agree, so a caller can ask first without opening
    // anything.
    EXPECT_EQ(Launcher::IsLaunchableFile(c.path), c.opened);
    EXPECT_EQ(Launch(c.path), c.opened);
  }
  // Only the accepted files reached the backend.
  EXPECT_EQ(launcher->Files().size(), 3u);
  // The three files are notes.txt, Report.PDF and empty.doc, in table order.
  EXPECT_EQ(launcher->Files().front(), text);
}

TEST(LauncherFileTest, ABackendThatCannotStartGivesFalse) {
  velkin_test::TempFolder dir;
  velkin_test::ScopedRecordingLauncher launcher;
  launcher->Result(false);
  EXPECT_FALSE(Launch(Write(dir.Path(), "a.txt", "x")));
  // The file did reach the backend, so the false is the backend's answer and not a refusal by the
  // file check.
  EXPECT_EQ(launcher->Files().size(), 1u);
}

}  // namespace
