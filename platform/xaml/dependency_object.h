// Dependency objects and dependency properties: the property system every
// element of the XAML layer stands on.
//
// A property's effective value comes from the highest layer that has one:
// animation > local value (or the value of a binding set on it) > style
// setter > inherited from the parent (inheriting properties such as
// DataContext) > the metadata's default. When the effective value changes
// (value equality, see platform::ValuesEqual) the owner class is told first
// (OnPropertyChanged), then the metadata's change callback with the old and
// new values, then listeners; setting an equal value raises nothing, so a
// callback that sets its own property again cannot recurse without end.
//
// Threading: objects belong to the UI thread that created them (Dispatcher());
// nothing here takes a lock. Failures: a null property throws
// InvalidArgumentException.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/platform.h"
#include "platform/ui/core_dispatcher.h"

namespace platform::xaml {

namespace interop {
enum class TypeKind : std::int32_t { Primitive = 0, Metadata = 1, Custom = 2 };
// A type by its full name (Windows.UI.Xaml.Interop.TypeName).
struct TypeName {
  String Name;
  TypeKind Kind = TypeKind::Metadata;
  bool operator==(const TypeName& o) const { return Name == o.Name; }
};
}  // namespace interop
using interop::TypeName;

class DependencyObject;
class DependencyProperty;

class DependencyPropertyChangedEventArgs : public Object {
 public:
  DependencyPropertyChangedEventArgs(Ref<DependencyProperty> p, Ref<Object> o, Ref<Object> n)
      : property_(std::move(p)), old_(std::move(o)), new_(std::move(n)) {}
  const Ref<DependencyProperty>& Property() const { return property_; }
  const Ref<Object>& OldValue() const { return old_; }
  const Ref<Object>& NewValue() const { return new_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.DependencyPropertyChangedEventArgs"; }

 private:
  Ref<DependencyProperty> property_;
  Ref<Object> old_, new_;
};

using PropertyChangedCallback =
    std::function<void(const Ref<DependencyObject>&, const Ref<DependencyPropertyChangedEventArgs>&)>;

class PropertyMetadata : public Object {
 public:
  explicit PropertyMetadata(Ref<Object> default_value, PropertyChangedCallback changed = {})
      : default_(std::move(default_value)), changed_(std::move(changed)) {}
  static Ref<PropertyMetadata> Create(Ref<Object> default_value, PropertyChangedCallback changed = {}) {
    return make<PropertyMetadata>(std::move(default_value), std::move(changed));
  }
  const Ref<Object>& DefaultValue() const { return default_; }
  const xaml::PropertyChangedCallback& ChangedCallback() const { return changed_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.PropertyMetadata"; }

 private:
  Ref<Object> default_;
  xaml::PropertyChangedCallback changed_;
};

// What a property change means for layout (properties of this layer only).
enum class PropertyEffect : std::uint8_t { None = 0, Measure = 1, Arrange = 2, Render = 3 };

struct DependencyPropertyOptions {
  bool attached = false;
  bool inherits = false;
  PropertyEffect effect = PropertyEffect::None;
};

class DependencyProperty : public Object {
 public:
  // Registers a property of `owner_type`. Registration happens once per
  // process (a static); the property lives for the process.
  static Ref<DependencyProperty> Register(String name, TypeName property_type, TypeName owner_type,
                                         Ref<PropertyMetadata> metadata);
  static Ref<DependencyProperty> RegisterAttached(String name, TypeName property_type, TypeName owner_type,
                                                 Ref<PropertyMetadata> metadata);
  // The sentinel that ReadLocalValue answers when there is no local value.
  static const Ref<Object>& UnsetValue();

  Ref<PropertyMetadata> GetMetadata(const TypeName& for_type) const { (void)for_type; return metadata_; }
  const String& Name() const { return name_; }
  const TypeName& OwnerType() const { return owner_; }
  const TypeName& PropertyType() const { return type_; }
  bool IsAttached() const { return attached_; }
  bool Inherits() const { return inherits_; }
  PropertyEffect Effect() const { return effect_; }
  const Ref<Object>& DefaultValue() const { return metadata_ ? metadata_->DefaultValue() : null_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.DependencyProperty"; }

  // Lookup by name, for binding and animation paths. `owner` may be a full
  // ("Windows.UI.Xaml.UIElement") or short ("UIElement") type name; empty
  // looks only on `on`'s own type. Properties whose owner class is known
  // (those of this layer) match objects of that class and its subclasses;
  // others match an object whose runtime class name is the owner's. Null
  // when nothing matches.
  static Ref<DependencyProperty> Find(const DependencyObject* on, std::u16string_view owner,
                                      std::u16string_view name);

  // Registration of this layer's own properties: `is_owner` tells whether an
  // object is of the owner class (for lookup by name).
  // (Declared outside the class: clang refuses a nested aggregate with
  // member initializers as a default argument inside the class.)
  using Options = DependencyPropertyOptions;
  static Ref<DependencyProperty> RegisterInternal(String name, String property_type, String owner_type,
                                                  Ref<Object> default_value, Options options,
                                                  std::function<bool(const DependencyObject*)> is_owner,
                                                  xaml::PropertyChangedCallback changed = {});
  template <class Owner>
  static Ref<DependencyProperty> Make(String name, String property_type, String owner_type, Ref<Object> default_value,
                                      Options options = {}, xaml::PropertyChangedCallback changed = {}) {
    return RegisterInternal(std::move(name), std::move(property_type), std::move(owner_type),
                            std::move(default_value), options,
                            [](const DependencyObject* o) { return dynamic_cast<const Owner*>(o) != nullptr; },
                            std::move(changed));
  }

  bool MatchesOwner(const DependencyObject* o) const;

  DependencyProperty() = default;  // through Register only

 private:
  String name_;
  TypeName type_, owner_;
  Ref<PropertyMetadata> metadata_;
  bool attached_ = false;
  bool inherits_ = false;
  PropertyEffect effect_ = PropertyEffect::None;
  std::function<bool(const DependencyObject*)> is_owner_;
  Ref<Object> null_;
};

// A binding or other expression that owns the local value of a property.
class ExpressionBase : public Object {
 public:
  // The property's value was changed by someone else than the expression
  // (user input, SetValue with a two-way binding, SetCurrentValue).
  virtual void OnTargetChanged() {}
  // The expression leaves the property (replaced or cleared).
  virtual void Detach() {}
  // Whether a plain SetValue keeps the expression (two-way bindings).
  virtual bool KeepsOnSetValue() const { return false; }
};

class DependencyObject : public Object {
 public:
  DependencyObject();
  ~DependencyObject() override;

  Ref<Object> GetValue(const Ref<DependencyProperty>& dp) const;
  // Sets the local value. A one-way binding on the property is removed; a
  // two-way binding stays and carries the value back to its source.
  void SetValue(const Ref<DependencyProperty>& dp, Ref<Object> value);
  void ClearValue(const Ref<DependencyProperty>& dp);
  // The local value, the expression (binding) set on it, or UnsetValue().
  Ref<Object> ReadLocalValue(const Ref<DependencyProperty>& dp) const;
  // The value without animation.
  Ref<Object> GetAnimationBaseValue(const Ref<DependencyProperty>& dp) const;
  const Ref<ui::CoreDispatcher>& Dispatcher() const { return dispatcher_; }

  // Changes the value as the user did (a toggled switch): any binding is kept.
  void SetCurrentValue(const Ref<DependencyProperty>& dp, Ref<Object> value);

  // Listeners of one property (after the change callback). Answers a token.
  std::int64_t RegisterPropertyChangedCallback(const Ref<DependencyProperty>& dp,
                                               std::function<void(DependencyObject&, const Ref<DependencyProperty>&)> cb);
  void UnregisterPropertyChangedCallback(const Ref<DependencyProperty>& dp, std::int64_t token);

  // Layers below and above the local value (styles, inheritance, animation).
  void SetStyleValue(const Ref<DependencyProperty>& dp, Ref<Object> value);
  void ClearStyleValue(const Ref<DependencyProperty>& dp);
  void SetAnimatedValue(const Ref<DependencyProperty>& dp, Ref<Object> value);
  void ClearAnimatedValue(const Ref<DependencyProperty>& dp);
  void SetInheritedValue(const Ref<DependencyProperty>& dp, Ref<Object> value);
  void ClearInheritedValue(const Ref<DependencyProperty>& dp);
  bool HasLocalValue(const Ref<DependencyProperty>& dp) const;

  // Expressions (bindings) own the local value while set.
  void SetExpression(const Ref<DependencyProperty>& dp, Ref<ExpressionBase> expr);
  Ref<ExpressionBase> GetExpression(const Ref<DependencyProperty>& dp) const;
  // Sets the local value on behalf of the property's expression (kept).
  void SetExpressionValue(const Ref<DependencyProperty>& dp, Ref<Object> value);

  // The parent that inheriting properties come from, and the children they
  // flow to (elements supply their tree).
  virtual DependencyObject* InheritanceParent() const { return nullptr; }
  virtual void ForEachInheritanceChild(const std::function<void(DependencyObject&)>& fn) { (void)fn; }
  // Takes the inheriting values of `parent` (or clears them for null).
  void InheritFrom(const DependencyObject* parent);

  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.DependencyObject"; }

  // Typed helpers for this layer's accessors.
  template <class T>
  T Get(const Ref<DependencyProperty>& dp) const {
    if constexpr (std::is_same_v<T, String>) {
      auto v = GetValue(dp);
      return v ? v->ToString() : String();
    } else {
      auto v = try_unbox<T>(GetValue(dp));
      return v ? *v : T{};
    }
  }
  template <class T>
  Ref<T> GetRef(const Ref<DependencyProperty>& dp) const {
    return as<T>(GetValue(dp));
  }

  // --- Redraw by regions ---
  // Called on this thread after the owner class saw each change of an
  // effective value (the window's damage tracking); null: nobody observes.
  using ChangeObserverFn = void (*)(DependencyObject&);
  static void SetChangeObserver(ChangeObserverFn fn);

 protected:
  // The class's own reaction to a change of the effective value (before the
  // metadata callback).
  virtual void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) { (void)e; }

 private:
  struct Entry {
    const DependencyProperty* dp = nullptr;
    Ref<Object> local, style, inherited, animated;
    bool has_local = false, has_style = false, has_inherited = false, has_animated = false;
    Ref<ExpressionBase> expression;
    std::vector<std::pair<std::int64_t, std::function<void(DependencyObject&, const Ref<DependencyProperty>&)>>>
        listeners;
  };
  Entry* Find(const DependencyProperty* dp) const;
  Entry& Ensure(const Ref<DependencyProperty>& dp);
  Ref<Object> Effective(const Entry* e, const DependencyProperty* dp) const;
  // Runs `change` on the entry and raises the change when the effective
  // value moved. Answers whether it moved.
  bool Change(const Ref<DependencyProperty>& dp, const std::function<void(Entry&)>& change);
  void SetLocalKeepingExpression(const Ref<DependencyProperty>& dp, Ref<Object> value, bool notify_expression);

  // Each entry on its own: entries keep their address while callbacks add
  // others, and an object without values (most model objects) holds no
  // block at all.
  mutable std::vector<std::unique_ptr<Entry>> entries_;
  Ref<ui::CoreDispatcher> dispatcher_;
  std::int64_t last_listener_ = 0;
};

}  // namespace platform::xaml
