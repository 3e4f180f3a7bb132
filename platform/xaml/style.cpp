/*
 * Resolves styles and resources and keeps hold of the application object. Style::Flatten merges a
 * BasedOn chain into one setter list; ResourceDictionary answers its queries through the recursive
 * Find, which FindResource relies on at each ancestor and then at the application. The application
 * sits in two process-wide slots: a weak one set by every construction, and an owning one filled
 * only while Start's callback runs.
 */
#include "platform/xaml/style.h"

#include <utility>

namespace platform::xaml {

std::vector<Ref<Setter>> Style::Flatten() const {
  std::vector<Ref<Setter>> out;
  std::vector<const Style*> chain;
  // The cap of 64 ends the walk when styles are based on each other in a ring. The chain runs from
  // this style to its root, hence the reverse loop below.
  for (const Style* s = this; s && chain.size() < 64; s = s->based_on_.get()) chain.push_back(s);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const auto& setter : *(*it)->setters_) {
      if (!setter) continue;
      bool replaced = false;
      for (auto& o : out) {
        // An override takes the place of the earlier setter, so the order is kept: a base with
        // Width=1, Height=2 under a style with Height=3 gives Width=1, Height=3. A later duplicate
        // within one style wins the same way.
        if (o->Property() == setter->Property() && o->TargetName() == setter->TargetName()) {
          o = setter;
          replaced = true;
        }
      }
      if (!replaced) out.push_back(setter);
    }
  }
  return out;
}

bool ResourceDictionary::Find(const String& key, Ref<Object>* out, int depth) const {
  auto it = items_.find(key);
  if (it != items_.end()) {
    *out = it->second;
    return true;
  }
  if (depth > 32) return false;  // dictionaries merged into themselves
  for (auto m = merged_->Items().rbegin(); m != merged_->Items().rend(); ++m) {
    if (*m && (*m)->Find(key, out, depth + 1)) return true;
  }
  return false;
}

bool ResourceDictionary::HasKey(const String& key) const {
  Ref<Object> v;
  return Find(key, &v, 0);
}

Ref<Object> ResourceDictionary::Lookup(const String& key) const {
  Ref<Object> v;
  if (!Find(key, &v, 0)) throw OutOfBoundsException();
  return v;
}

// Null can also mean that the key is present with a null value; HasKey tells the two apart.
Ref<Object> ResourceDictionary::TryLookup(const String& key) const {
  Ref<Object> v;
  Find(key, &v, 0);
  return v;
}

Ref<Object> FindResource(const FrameworkElement* element, const String& key) {
  Ref<Object> v;
  for (const UIElement* e = element; e; e = e->VisualParent()) {
    auto* fe = dynamic_cast<const FrameworkElement*>(e);
    if (fe && fe->HasResources()) {
      // HasKey asks for presence, so a key stored with null ends the search here and does not fall
      // through to an outer dictionary.
      if (auto r = const_cast<FrameworkElement*>(fe)->Resources(); r && r->HasKey(key)) return r->Lookup(key);
    }
    if (fe && !e->VisualParent() && fe->Parent()) {
      // A tree not attached visually (a popup's child): go on through the logical parent.
      return FindResource(fe->Parent(), key);
    }
  }
  if (auto app = Application::Current(); app && app->Resources() && app->Resources()->HasKey(key)) {
    return app->Resources()->Lookup(key);
  }
  return nullptr;
}

namespace {
WeakRef<Application>& CurrentApp() {
  static WeakRef<Application> app;
  return app;
}
struct RunningApp {
  bool starting = false;
  Ref<Application> app;
};
RunningApp& RunningSlot() {
  static RunningApp r;
  return r;
}
}  // namespace

Application::Application() : resources_(make<ResourceDictionary>()) {
  CurrentApp() = WeakRef<Application>(this);
  // Created by Start's callback: the platform holds the running application.
  if (RunningSlot().starting) RunningSlot().app = Ref<Application>(this);
}

void Application::Start(const ApplicationInitializationCallback& callback) {
  auto& r = RunningSlot();
  if (r.app || r.starting) throw COMException(E_ILLEGAL_METHOD_CALL, "an application is already running");
  r.starting = true;
  try {
    if (callback) callback(make<ApplicationInitializationCallbackParams>());
  } catch (...) {
    // Left set, the flag would make an Application built later, outside Start, the running one.
    r.starting = false;
    throw;
  }
  r.starting = false;
}

Ref<Application> Application::Running() { return RunningSlot().app; }

void Application::StopRunning() { RunningSlot().app = nullptr; }

namespace {
std::function<void()>& ExitHandler() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

std::function<void()> Application::SetExitHandler(std::function<void()> handler) {
  return std::exchange(ExitHandler(), std::move(handler));
}

void Application::Exit() {
  exit_requested_ = true;
  // A copy: the handler may replace itself.
  if (auto handler = ExitHandler()) handler();
}
Application::~Application() = default;
Ref<Application> Application::Current() { return CurrentApp().Resolve(); }

}  // namespace platform::xaml
