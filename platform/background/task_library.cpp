/*
 * Loads a shared library of task classes, resolves its two exports and ties entry points in
 * BackgroundTaskHost to it. A run of such an entry point goes through Activate and FactoryOf to
 * the library's factory, which makes the task object. The handle, function pointers and
 * entry-point list sit in one State behind a mutex. TryUnload closes the library once its objects
 * are gone, and the destructor makes a last attempt.
 */
#include "platform/background/task_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/background/background_task_registration.h"
#include "platform/core/exception.h"


namespace platform::background {

struct TaskLibrary::State {
  std::mutex lock;
  void* handle = nullptr;
  DllGetActivationFactoryFunction get_factory = nullptr;
  DllCanUnloadNowFunction can_unload = nullptr;
  std::vector<String> entry_points;
  int closes = 0;
};

std::filesystem::path TaskLibrary::DefaultPath() {
  // An empty variable counts as unset. If the program's own path cannot be read, the bare file
  // name leaves the search to dlopen and its library paths.
  if (const char* path = std::getenv("VELKIN_UMBREL_PATH"); path != nullptr && *path != '\0') return path;
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "libUmbrel.so";
  return program.parent_path() / "libUmbrel.so";
}

std::unique_ptr<TaskLibrary> TaskLibrary::Load(const std::filesystem::path& file, std::string* error) {
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a task;
  // RTLD_LOCAL keeps the library's symbols out of later lookups by other libraries.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* why = ::dlerror();
      *error = why != nullptr ? why : "the library could not be loaded";
    }
    return nullptr;
  }
  auto state = std::make_shared<State>();
  state->handle = handle;
  state->get_factory = reinterpret_cast<DllGetActivationFactoryFunction>(::dlsym(handle, "DllGetActivationFactory"));
  state->can_unload = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
  if (state->get_factory == nullptr || state->can_unload == nullptr) {
    if (error != nullptr) *error = "the library lacks DllGetActivationFactory or DllCanUnloadNow";
    ::dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<TaskLibrary>(new TaskLibrary(std::move(state)));
}

TaskLibrary::TaskLibrary(std::shared_ptr<State> state) : state_(std::move(state)) {}

// When TryUnload refuses, nothing calls dlclose afterwards, so the code stays mapped for the
// objects still alive.
TaskLibrary::~TaskLibrary() {
  std::vector<String> entry_points;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    entry_points.swap(state_->entry_points);
  }
  for (const auto& e : entry_points) BackgroundTaskHost::UnregisterEntryPoint(e);
  static_cast<void>(TryUnload());
}

namespace {

// The lock is held across the library's call, so TryUnload cannot close the library meanwhile.
Ref<IActivationFactory> FactoryOf(TaskLibrary::State& state, const String& runtimeClassName, HRESULT* hr) {
  std::lock_guard<std::mutex> g(state.lock);
  if (state.handle == nullptr) {
    if (hr != nullptr) *hr = CLASS_E_CLASSNOTAVAILABLE;
    return nullptr;
  }
  const std::u16string name(runtimeClassName.View());
  IActivationFactory* raw = nullptr;
  const HRESULT result = state.get_factory(name.c_str(), &raw);
  if (hr != nullptr) *hr = result;
  if (raw == nullptr) return nullptr;
  // Adopted before the result is checked, so a factory delivered together with a failure code is
  // still released.
  Ref<IActivationFactory> factory(raw, AdoptRef{});
  if (result < 0) return nullptr;
  return factory;
}

Ref<IBackgroundTask> Activate(TaskLibrary::State& state, const String& runtimeClassName) {
  HRESULT hr = S_OK;
  Ref<IActivationFactory> factory = FactoryOf(state, runtimeClassName, &hr);
  // A null factory with a success code must throw too: S_OK is 0, not negative, so
  // CLASS_E_CLASSNOTAVAILABLE takes its place.
  if (!factory) ThrowHResult(hr < 0 ? hr : CLASS_E_CLASSNOTAVAILABLE);
  return factory->ActivateInstance();
}

}  // namespace

Ref<IActivationFactory> TaskLibrary::GetActivationFactory(const String& runtimeClassName, HRESULT* hr) {
  return FactoryOf(*state_, runtimeClassName, hr);
}

Ref<IBackgroundTask> TaskLibrary::ActivateInstance(const String& runtimeClassName) {
  return Activate(*state_, runtimeClassName);
}

HRESULT TaskLibrary::CanUnloadNow() {
  std::lock_guard<std::mutex> g(state_->lock);
  if (state_->handle == nullptr) return S_OK;
  return state_->can_unload();
}

bool TaskLibrary::TryUnload() {
  std::lock_guard<std::mutex> g(state_->lock);
  if (state_->handle == nullptr) return true;
  // Compared with S_OK, not by sign: S_FALSE is 1, a success code that here means objects remain.
  if (state_->can_unload() != S_OK) return false;
  for (const auto& e : state_->entry_points) BackgroundTaskHost::UnregisterEntryPoint(e);
  state_->entry_points.clear();
  ::dlclose(state_->handle);
  // The null handle marks the closed state the other methods test; a second TryUnload returns true
  // and leaves closes at 1.
  state_->handle = nullptr;
  state_->get_factory = nullptr;
  state_->can_unload = nullptr;
  ++state_->closes;
  return true;
}

bool TaskLibrary::IsLoaded() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->handle != nullptr;
}

int TaskLibrary::CloseCount() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->closes;
}

void TaskLibrary::RegisterEntryPoints(const std::vector<String>& entryPoints) {
  for (const auto& entry : entryPoints) {
    {
      std::lock_guard<std::mutex> g(state_->lock);
      if (std::find(state_->entry_points.begin(), state_->entry_points.end(), entry) == state_->entry_points.end()) {
        state_->entry_points.push_back(entry);
      }
    }
    // The host's callback must not keep State alive. Once State is gone, lock() yields null and a
    // run throws CLASS_E_CLASSNOTAVAILABLE.
    std::weak_ptr<State> weak = state_;
    BackgroundTaskHost::RegisterEntryPoint(entry, [weak, entry]() -> Ref<IBackgroundTask> {
      auto state = weak.lock();
      if (!state) ThrowHResult(CLASS_E_CLASSNOTAVAILABLE);
      return Activate(*state, entry);
    });
  }
}

// Covers the registrations present now; later ones need another call. Two registrations sharing an
// entry point give one entry.
void TaskLibrary::RegisterRegisteredEntryPoints() {
  std::vector<String> entry_points;
  for (const auto& r : BackgroundTaskRegistration::AllTasksInOrder()) {
    if (std::find(entry_points.begin(), entry_points.end(), r->TaskEntryPoint()) == entry_points.end()) {
      entry_points.push_back(r->TaskEntryPoint());
    }
  }
  RegisterEntryPoints(entry_points);
}

}  // namespace platform::background
