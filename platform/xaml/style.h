// Styles, templates, resource dictionaries and the application object.
//
// A Style (TargetType, BasedOn, Setters) sets its values in the style layer
// of the property system: a local value wins over it. An element without a
// Style of its own takes, when it enters the live tree, the implicit style
// found under its runtime class name ("Windows.UI.Xaml.Controls.Button").
// Resource lookup goes element -> its ancestors -> Application::Current()'s
// resources; every dictionary is searched itself first, then its merged
// dictionaries, last added first.
//
// Templates hold a factory that builds a fresh element tree for each use (the
// markup loader supplies factories that load XAML; code and tests give
// lambdas). UI thread only. Failures: Lookup of a missing key throws
// OutOfBoundsException; TryLookup answers null.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/xaml/ui_element.h"

namespace platform::xaml {

class Setter : public DependencyObject {
 public:
  Setter() = default;
  Setter(Ref<DependencyProperty> property, Ref<Object> value) : property_(std::move(property)), value_(std::move(value)) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Setter")
  const Ref<DependencyProperty>& Property() const { return property_; }
  void Property(Ref<DependencyProperty> p) { property_ = std::move(p); }
  const Ref<Object>& Value() const { return value_; }
  void Value(Ref<Object> v) { value_ = std::move(v); }
  // Visual-state setters name their target element ("part.Property" form).
  const String& TargetName() const { return target_name_; }
  void TargetName(String n) { target_name_ = std::move(n); }

 private:
  Ref<DependencyProperty> property_;
  Ref<Object> value_;
  String target_name_;
};

class Style : public DependencyObject {
 public:
  Style() : setters_(make<Vector<Ref<Setter>>>()) {}
  explicit Style(TypeName target) : Style() { target_ = std::move(target); }
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Style")
  const TypeName& TargetType() const { return target_; }
  void TargetType(TypeName t) { target_ = std::move(t); }
  const Ref<Style>& BasedOn() const { return based_on_; }
  void BasedOn(Ref<Style> s) { based_on_ = std::move(s); }
  const Ref<Vector<Ref<Setter>>>& Setters() const { return setters_; }
  void Add(const Ref<DependencyProperty>& dp, Ref<Object> value) { setters_->Append(make<Setter>(dp, std::move(value))); }
  // The effective setters: BasedOn's first, this style's overriding them.
  std::vector<Ref<Setter>> Flatten() const;

 private:
  TypeName target_;
  Ref<Style> based_on_;
  Ref<Vector<Ref<Setter>>> setters_;
};

class ResourceDictionary : public DependencyObject {
 public:
  ResourceDictionary() : merged_(make<Vector<Ref<ResourceDictionary>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.ResourceDictionary")
  void Insert(const String& key, Ref<Object> value) { items_[key] = std::move(value); }
  bool HasKey(const String& key) const;
  Ref<Object> Lookup(const String& key) const;
  // Null when no dictionary (this or merged) holds the key.
  Ref<Object> TryLookup(const String& key) const;
  void Remove(const String& key) { items_.erase(key); }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(items_.size()); }
  const Ref<Vector<Ref<ResourceDictionary>>>& MergedDictionaries() const { return merged_; }
  // The address the dictionary was loaded from ("ms-appx:///...").
  const String& Source() const { return source_; }
  void Source(String s) { source_ = std::move(s); }

 private:
  bool Find(const String& key, Ref<Object>* out, int depth) const;
  std::map<String, Ref<Object>> items_;
  Ref<Vector<Ref<ResourceDictionary>>> merged_;
  String source_;
};

// Looks `key` up from `element` through its ancestors to the application.
Ref<Object> FindResource(const FrameworkElement* element, const String& key);

class FrameworkTemplate : public DependencyObject {
 public:
  using Factory = std::function<Ref<UIElement>()>;
  FrameworkTemplate() = default;
  explicit FrameworkTemplate(Factory f) : factory_(std::move(f)) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.FrameworkTemplate")
  void SetFactory(Factory f) { factory_ = std::move(f); }
  bool HasFactory() const { return static_cast<bool>(factory_); }
  // A new tree (null without a factory).
  Ref<UIElement> LoadContent() const { return factory_ ? factory_() : nullptr; }

 private:
  Factory factory_;
};

class DataTemplate : public FrameworkTemplate {
 public:
  using FrameworkTemplate::FrameworkTemplate;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.DataTemplate")
};

class ControlTemplate : public FrameworkTemplate {
 public:
  using FrameworkTemplate::FrameworkTemplate;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ControlTemplate")
  const TypeName& TargetType() const { return target_; }
  void TargetType(TypeName t) { target_ = std::move(t); }

 private:
  TypeName target_;
};

// Chooses an item's template (ItemTemplateSelector).
class DataTemplateSelector : public Object {
 public:
  virtual Ref<DataTemplate> SelectTemplate(const Ref<Object>& item, const Ref<DependencyObject>& container) = 0;
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.DataTemplateSelector"; }
};

// Where LoadComponent finds its markup (only the package is used).
enum class ComponentResourceLocation : std::int32_t { Application = 0, Nested = 1 };

// The application object: its resources and the suspend/resume events.
class ApplicationInitializationCallbackParams : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.ApplicationInitializationCallbackParams"; }
};
using ApplicationInitializationCallback = std::function<void(const Ref<ApplicationInitializationCallbackParams>&)>;

class Application : public Object {
 public:
  // Starts the program's application: runs `callback` on the calling (UI)
  // thread, which creates the one application object; the platform keeps
  // that object (the callback need not) until StopRunning. A second Start
  // while one runs throws InvalidOperationException (COMException).
  static void Start(const ApplicationInitializationCallback& callback);
  // The application that Start keeps (null when none runs).
  static Ref<Application> Running();
  // Releases the running application (program end, tests).
  static void StopRunning();
  Application();
  ~Application() override;
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Application"; }
  // The application of the process (the last one created and alive).
  static Ref<Application> Current();
  const Ref<ResourceDictionary>& Resources() const { return resources_; }
  void Resources(Ref<ResourceDictionary> r) { resources_ = std::move(r); }
  // Builds `component`'s tree from the package markup at `uri`
  // (platform/xaml/markup/xaml_loader.h).
  static void LoadComponent(const Ref<Object>& component, const String& uri,
                            ComponentResourceLocation location = ComponentResourceLocation::Application);
  Event<Ref<Object>, Ref<Object>> Suspending, Resuming;
  // Ends the program's UI loop: recorded (tests read it) and handed to the
  // exit handler, which the program sets to leave its loop.
  void Exit();
  bool ExitRequested() const { return exit_requested_; }
  // The program's exit handler (UI thread; empty: none). Answers the one
  // it replaces.
  static std::function<void()> SetExitHandler(std::function<void()> handler);

 private:
  Ref<ResourceDictionary> resources_;
  bool exit_requested_ = false;
};

}  // namespace platform::xaml
