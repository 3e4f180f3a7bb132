// Data binding: a Binding ties a target dependency property to a path of
// members read from a source (Binding.Source, ElementName, RelativeSource,
// or the target's inherited DataContext).
//
// Every step of the path is watched: INotifyPropertyChanged sources (a
// change of that member, or of all members when the name is empty),
// dependency objects (the property's change) and observable vectors (an
// indexer step "[n]"); a change at any step re-evaluates the whole path. A
// step whose object is null gives the fallback value (or the property's
// default): never a crash. OneTime reads once; OneWay follows the source;
// TwoWay also writes the target's value back: at once, or (TextBox.Text and
// PasswordBox.Password, as the platform does by default) when the element
// loses focus. A Converter (IValueConverter) maps the value both ways.
//
// Members are found, in order: a dependency property of that name on a
// dependency object; ICustomPropertyProvider::GetCustomProperty; the member
// resolver the program installs (its XAML type table); what the resolver
// found is kept for the step while its object and the resolver stay the
// same (a source announcing a change is not looked up again). Threading:
// UI thread only. Failures: a converter or member that throws lets the
// exception out of the call that triggered the evaluation.
#pragma once

#include <memory>
#include <vector>

#include "platform/xaml/dependency_object.h"

namespace platform::xaml::data {

class PropertyChangedEventArgs : public Object {
 public:
  explicit PropertyChangedEventArgs(String name) : name_(std::move(name)) {}
  const String& PropertyName() const { return name_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Data.PropertyChangedEventArgs"; }

 private:
  String name_;
};

// Implemented (as a second base) by sources that announce member changes.
class INotifyPropertyChanged {
 public:
  virtual ~INotifyPropertyChanged() = default;
  Event<Ref<Object>, Ref<PropertyChangedEventArgs>> PropertyChanged;

 protected:
  // Raises PropertyChanged with `sender` (the object itself) and `name`.
  void RaisePropertyChanged(const Ref<Object>& sender, const String& name) {
    PropertyChanged.invoke(sender, make<PropertyChangedEventArgs>(name));
  }
};

// One readable (and maybe writable) member of a source object.
class ICustomProperty : public Object {
 public:
  virtual String Name() const = 0;
  virtual bool CanRead() const { return true; }
  virtual bool CanWrite() const { return false; }
  virtual Ref<Object> GetValue(const Ref<Object>& target) const = 0;
  virtual void SetValue(const Ref<Object>& target, const Ref<Object>& value) const {
    (void)target;
    (void)value;
  }
};

// A member given by two functions (for providers and resolvers).
class CustomProperty final : public ICustomProperty {
 public:
  using Getter = std::function<Ref<Object>(const Ref<Object>&)>;
  using Setter = std::function<void(const Ref<Object>&, const Ref<Object>&)>;
  CustomProperty(String name, Getter get, Setter set = {})
      : name_(std::move(name)), get_(std::move(get)), set_(std::move(set)) {}
  String Name() const override { return name_; }
  bool CanWrite() const override { return static_cast<bool>(set_); }
  Ref<Object> GetValue(const Ref<Object>& target) const override { return get_(target); }
  void SetValue(const Ref<Object>& target, const Ref<Object>& value) const override {
    if (set_) set_(target, value);
  }

 private:
  String name_;
  Getter get_;
  Setter set_;
};

class ICustomPropertyProvider {
 public:
  virtual ~ICustomPropertyProvider() = default;
  virtual Ref<ICustomProperty> GetCustomProperty(const String& name) = 0;
};

// The program's member lookup (its XAML type table). Null when unknown.
class IMemberResolver {
 public:
  virtual ~IMemberResolver() = default;
  virtual Ref<ICustomProperty> FindMember(const Ref<Object>& instance, const String& name) = 0;
};
void SetMemberResolver(std::shared_ptr<IMemberResolver> resolver);

class IValueConverter {
 public:
  virtual ~IValueConverter() = default;
  virtual Ref<Object> Convert(const Ref<Object>& value, const TypeName& target_type, const Ref<Object>& parameter,
                              const String& language) = 0;
  virtual Ref<Object> ConvertBack(const Ref<Object>& value, const TypeName& target_type,
                                  const Ref<Object>& parameter, const String& language) = 0;
};

enum class BindingMode : std::int32_t { OneWay = 1, OneTime = 2, TwoWay = 3 };
enum class UpdateSourceTrigger : std::int32_t { Default = 0, PropertyChanged = 1, Explicit = 2 };
enum class RelativeSourceMode : std::int32_t { None = 0, TemplatedParent = 1, Self = 2 };

class PropertyPath : public Object {
 public:
  explicit PropertyPath(String path) : path_(std::move(path)) {}
  const String& Path() const { return path_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.PropertyPath"; }

 private:
  String path_;
};

class RelativeSource : public Object {
 public:
  explicit RelativeSource(RelativeSourceMode mode = RelativeSourceMode::None) : mode_(mode) {}
  RelativeSourceMode Mode() const { return mode_; }
  void Mode(RelativeSourceMode m) { mode_ = m; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Data.RelativeSource"; }

 private:
  RelativeSourceMode mode_;
};

class Binding : public Object {
 public:
  Ref<PropertyPath> Path() const { return path_; }
  void Path(Ref<PropertyPath> p) { path_ = std::move(p); }
  void Path(const String& p) { path_ = make<PropertyPath>(p); }
  Ref<Object> Source() const { return source_; }
  void Source(Ref<Object> s) { source_ = std::move(s); }
  BindingMode Mode() const { return mode_; }
  void Mode(BindingMode m) { mode_ = m; }
  std::shared_ptr<IValueConverter> Converter() const { return converter_; }
  void Converter(std::shared_ptr<IValueConverter> c) { converter_ = std::move(c); }
  Ref<Object> ConverterParameter() const { return converter_parameter_; }
  void ConverterParameter(Ref<Object> p) { converter_parameter_ = std::move(p); }
  String ConverterLanguage() const { return converter_language_; }
  void ConverterLanguage(String l) { converter_language_ = std::move(l); }
  String ElementName() const { return element_name_; }
  void ElementName(String n) { element_name_ = std::move(n); }
  Ref<xaml::data::RelativeSource> RelativeSource() const { return relative_source_; }
  void RelativeSource(Ref<xaml::data::RelativeSource> r) { relative_source_ = std::move(r); }
  Ref<Object> FallbackValue() const { return fallback_; }
  void FallbackValue(Ref<Object> v) { fallback_ = std::move(v); has_fallback_ = true; }
  bool HasFallbackValue() const { return has_fallback_; }
  Ref<Object> TargetNullValue() const { return target_null_; }
  void TargetNullValue(Ref<Object> v) { target_null_ = std::move(v); has_target_null_ = true; }
  bool HasTargetNullValue() const { return has_target_null_; }
  xaml::data::UpdateSourceTrigger UpdateSourceTrigger() const { return trigger_; }
  void UpdateSourceTrigger(xaml::data::UpdateSourceTrigger t) { trigger_ = t; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Data.Binding"; }

 private:
  Ref<PropertyPath> path_;
  Ref<Object> source_;
  BindingMode mode_ = BindingMode::OneWay;
  std::shared_ptr<IValueConverter> converter_;
  Ref<Object> converter_parameter_;
  String converter_language_;
  String element_name_;
  Ref<xaml::data::RelativeSource> relative_source_;
  Ref<Object> fallback_, target_null_;
  bool has_fallback_ = false, has_target_null_ = false;
  xaml::data::UpdateSourceTrigger trigger_ = xaml::data::UpdateSourceTrigger::Default;
};

// The live binding of one target property.
class BindingExpression final : public ExpressionBase {
 public:
  BindingExpression(DependencyObject* target, Ref<DependencyProperty> dp, Ref<Binding> binding);
  ~BindingExpression() override;

  Ref<Binding> ParentBinding() const { return binding_; }
  // The object the last step reads from (null when the path is broken).
  Ref<Object> DataItem() const { return leaf_object_.Resolve(); }
  // Re-reads the whole path and sets the target.
  void Refresh();
  // Writes the target's value to the source (two-way bindings).
  void UpdateSource();
  // Whether the target changed since the last write back.
  bool IsDirty() const { return dirty_; }
  // Called by elements when they lose focus (writes back deferred changes).
  void OnTargetLostFocus();

  void OnTargetChanged() override;
  void Detach() override;
  bool KeepsOnSetValue() const override { return binding_->Mode() == BindingMode::TwoWay; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Data.BindingExpression"; }

 private:
  struct Step {
    String name;          // member or property name
    String owner;         // "(Owner.Name)" form
    bool index = false;   // "[n]"
    std::uint32_t position = 0;
    // The member the resolver last found for this step and the object it
    // was found on, known by its weak block (held, so no other object can
    // take that block's address), under which resolver.
    Ref<ICustomProperty> member;
    WeakRef<Object> member_source;
    const void* member_block = nullptr;
    std::uint64_t member_resolver = 0;
  };
  // Sources are held weakly: a binding to its own templated parent (or any
  // owner of its target) must not keep that owner alive.
  struct Watch {
    const Object* source = nullptr;  // compared only
    std::function<void()> unsubscribe;
  };
  static std::vector<Step> ParsePath(const String& path);
  Ref<Object> ResolveSource();
  Ref<Object> ReadStep(const Ref<Object>& from, Step& step, bool* found);
  // The resolver's member for the step on `from` (null when unknown); the
  // one found last when the object and the resolver are the same.
  Ref<ICustomProperty> ResolvedMember(const Ref<Object>& from, Step& step);
  void WatchStep(const Ref<Object>& from, const Step& step);
  void Unwatch();
  bool DefersToLostFocus() const;

  DependencyObject* target_;
  Ref<DependencyProperty> dp_;
  Ref<Binding> binding_;
  std::vector<Step> steps_;
  std::vector<Watch> watches_;
  WeakRef<Object> leaf_object_;
  std::int64_t context_token_ = 0;
  DependencyObject* context_owner_ = nullptr;  // compared only; reached through the weak handle
  WeakRef<DependencyObject> context_owner_weak_;
  bool attached_ = true;
  bool dirty_ = false;
  bool writing_ = false;
  bool evaluated_once_ = false;
};

// The DataContext property (FrameworkElement.DataContext), inheriting.
const Ref<DependencyProperty>& DataContextProperty();

// Finds the element of a name from `from` (the element tree installs it).
using ElementNameFinder = Ref<Object> (*)(DependencyObject* from, const String& name);
using TemplatedParentFinder = Ref<Object> (*)(DependencyObject* from);
void SetElementFinders(ElementNameFinder by_name, TemplatedParentFinder templated_parent);

class BindingOperations {
 public:
  // Sets `binding` on the property (replacing a value or an earlier
  // binding) and evaluates it at once. Null arguments throw
  // InvalidArgumentException.
  static Ref<BindingExpression> SetBinding(DependencyObject* target, const Ref<DependencyProperty>& dp,
                                           const Ref<Binding>& binding);
  static Ref<BindingExpression> GetBindingExpression(const DependencyObject* target,
                                                     const Ref<DependencyProperty>& dp);
};

}  // namespace platform::xaml::data
