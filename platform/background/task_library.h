// A library of background tasks, loaded into the background-task host
// process and asked for its task classes by runtime class name, as an
// in-process component is: it exports two C functions,
//
//   HRESULT DllGetActivationFactory(const char16_t* activatableClassId,
//                                   IActivationFactory** factory);
//   HRESULT DllCanUnloadNow();
//
// The class name is a NUL-terminated UTF-16 text; on success *factory holds
// one reference that the caller owns (a Ref adopts it). DllCanUnloadNow is
// S_OK when no object of the library lives, S_FALSE otherwise.
//
// TaskLibrary loads such a library (dlopen), maps entry points of the
// registrations to its factories in BackgroundTaskHost, and closes it only
// once DllCanUnloadNow answers S_OK. The library binds to this process's
// platform layer: a host program exports its `platform::` symbols
// (platform/background/host_exports.list), so there is one clock, one data
// root and one notification log in the process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/background/background_task_host.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::background {

// What a task library hands out for one runtime class.
class IActivationFactory : public Object {
 public:
  // A new task object of the class (default constructor).
  virtual Ref<IBackgroundTask> ActivateInstance() = 0;
};

extern "C" {
using DllGetActivationFactoryFunction = HRESULT (*)(const char16_t* activatableClassId, IActivationFactory** factory);
using DllCanUnloadNowFunction = HRESULT (*)();
}

// The registry's answer for a class the library does not know.
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

class TaskLibrary {
 public:
  // The library file the host loads: $VELKIN_UMBREL_PATH, else
  // "libUmbrel.so" in the folder of the running program.
  static std::filesystem::path DefaultPath();

  // Loads `file`; null with the reason in `error` when it cannot be loaded
  // or lacks either export.
  static std::unique_ptr<TaskLibrary> Load(const std::filesystem::path& file, std::string* error = nullptr);

  // Unregisters its entry points; closes the library when it may be
  // unloaded now (else it stays loaded for the rest of the process).
  ~TaskLibrary();
  TaskLibrary(const TaskLibrary&) = delete;
  TaskLibrary& operator=(const TaskLibrary&) = delete;

  // The factory of `runtimeClassName`; null (and the failure in `hr`) when
  // the library does not know it or is closed.
  Ref<IActivationFactory> GetActivationFactory(const String& runtimeClassName, HRESULT* hr = nullptr);
  // A new task of `runtimeClassName`; throws the activation's failure.
  Ref<IBackgroundTask> ActivateInstance(const String& runtimeClassName);
  // The library's DllCanUnloadNow (S_OK after it was closed).
  HRESULT CanUnloadNow();
  // Closes the library when DllCanUnloadNow answers S_OK (the entry points
  // are unregistered first); false while it keeps objects alive.
  bool TryUnload();
  bool IsLoaded() const;
  // How many times the library was closed (0 or 1), for tests.
  int CloseCount() const;

  // Maps `entryPoints` to this library in BackgroundTaskHost; every run
  // activates a new task object through the library.
  void RegisterEntryPoints(const std::vector<String>& entryPoints);
  // The same for the entry point of every stored registration.
  void RegisterRegisteredEntryPoints();

 struct State;

 private:
  explicit TaskLibrary(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace platform::background
