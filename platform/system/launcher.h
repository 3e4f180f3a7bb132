// platform::system::Launcher: opens a link in the user's default handler
// (browser, mail program). Only absolute http, https and mailto links are
// opened; anything else is refused (the operation completes with false) and
// nothing is started. The production backend spawns the desktop's opener
// ("xdg-open" unless SetOpenerProgram names another) with an argument
// vector, never through a shell, so no character of the link is
// interpreted; the child is reaped on a background thread. The operation
// completes with true once the opener was started (the program's own exit
// status is not waited for), with false when it could not be started.
//
// Files (LaunchFileAsync) are opened the same way, by their absolute path,
// only when IsLaunchableFile accepts them: a regular file (not a link, a
// device or a folder) with no execute bit, whose name does not end in an
// extension of programs, scripts or desktop entries, and whose first bytes
// are not those of a program (ELF, "#!", "MZ"). A refused file completes
// with false and nothing is started.
//
// Tests install a backend of their own (SetBackend; see
// tests/support/recording_launcher.h). Thread-safe; nothing throws but
// std::bad_alloc.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/uri.h"
#include "platform/threading/async_operation.h"

namespace platform::system {

class ILauncherBackend {
 public:
  virtual ~ILauncherBackend() = default;
  // Opens an accepted link; answers whether the handler was started.
  virtual bool Launch(const Uri& uri) = 0;
  // Opens an accepted file with its default application; answers whether
  // the handler was started. A backend that opens no files answers false.
  virtual bool LaunchFile(const std::filesystem::path& path) {
    static_cast<void>(path);
    return false;
  }
};

class Launcher {
 public:
  // True for an absolute http, https or mailto link.
  static bool IsLaunchable(const Uri& uri);
  // Starts opening `uri`; the operation is complete when it returns.
  static Ref<AsyncOperation<bool>> LaunchUriAsync(const Ref<Uri>& uri);
  // Whether a file may be handed to its default application (see above).
  static bool IsLaunchableFile(const std::filesystem::path& path);
  // Starts opening the file at `path` (absolute); the operation is complete
  // when it returns.
  static Ref<AsyncOperation<bool>> LaunchFileAsync(const std::filesystem::path& path);
  // Replaces the backend for the whole process; null restores the desktop
  // opener.
  static void SetBackend(std::shared_ptr<ILauncherBackend> backend);
  // The opener program of the production backend (looked up on PATH when
  // it holds no slash).
  static void SetOpenerProgram(std::string program);
};

}  // namespace platform::system
