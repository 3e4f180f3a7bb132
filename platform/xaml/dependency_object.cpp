/*
 * Keeps the process-wide property registry and, in each object, an entry per property that was
 * written, bound or listened to. Writes to an entry's value layers go through Change, which
 * compares the effective value before and after. If it moved, the class, the thread's observer,
 * the metadata callback, the listeners and the inheritance children hear of it in that order.
 * Those callbacks may write again, so later steps look the state up anew.
 */
#include "platform/xaml/dependency_object.h"

#include <algorithm>
#include <map>

namespace platform::xaml {
namespace {

struct Registry {
  // Owners may share a property name. Equal keys stay in insertion order, so the first match in a
  // lookup is the one registered earliest.
  std::multimap<String, Ref<DependencyProperty>> by_name;
  std::vector<Ref<DependencyProperty>> inheriting;
};
Registry& GetRegistry() {
  static Registry* r = new Registry();  // lives for the process, as properties do
  return *r;
}

// In Windows.UI.Xaml.UIElement the last dot is at index 15, so the view from 16 on, UIElement, is
// returned; a name without a dot comes back whole.
std::u16string_view ShortName(std::u16string_view full) {
  auto dot = full.rfind(u'.');
  return dot == std::u16string_view::npos ? full : full.substr(dot + 1);
}

class UnsetValueObject final : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.UnsetValue"; }
};

}  // namespace

// One object for the process, to be recognised by identity. Null could not serve, since a local
// value may itself be null.
const Ref<Object>& DependencyProperty::UnsetValue() {
  static Ref<Object>* v = new Ref<Object>(make<UnsetValueObject>());
  return *v;
}

Ref<DependencyProperty> DependencyProperty::RegisterInternal(String name, String property_type, String owner_type,
                                                             Ref<Object> default_value, Options options,
                                                             std::function<bool(const DependencyObject*)> is_owner,
                                                             xaml::PropertyChangedCallback changed) {
  auto dp = make<DependencyProperty>();
  dp->name_ = std::move(name);
  dp->type_ = TypeName{std::move(property_type), interop::TypeKind::Metadata};
  dp->owner_ = TypeName{std::move(owner_type), interop::TypeKind::Metadata};
  dp->metadata_ = PropertyMetadata::Create(std::move(default_value), std::move(changed));
  dp->attached_ = options.attached;
  dp->inherits_ = options.inherits;
  dp->effect_ = options.effect;
  dp->is_owner_ = std::move(is_owner);
  auto& r = GetRegistry();
  r.by_name.emplace(dp->name_, dp);
  if (dp->inherits_) r.inheriting.push_back(dp);
  return dp;
}

Ref<DependencyProperty> DependencyProperty::Register(String name, TypeName property_type, TypeName owner_type,
                                                     Ref<PropertyMetadata> metadata) {
  if (name.IsEmpty()) throw InvalidArgumentException();
  auto dp = make<DependencyProperty>();
  dp->name_ = std::move(name);
  dp->type_ = std::move(property_type);
  dp->owner_ = std::move(owner_type);
  // Change dereferences the metadata unchecked, so a missing one becomes metadata with a null
  // default and no callback.
  dp->metadata_ = metadata ? metadata : PropertyMetadata::Create(nullptr);
  GetRegistry().by_name.emplace(dp->name_, dp);
  return dp;
}

Ref<DependencyProperty> DependencyProperty::RegisterAttached(String name, TypeName property_type, TypeName owner_type,
                                                             Ref<PropertyMetadata> metadata) {
  auto dp = Register(std::move(name), std::move(property_type), std::move(owner_type), std::move(metadata));
  dp->attached_ = true;
  return dp;
}

bool DependencyProperty::MatchesOwner(const DependencyObject* o) const {
  if (o == nullptr) return false;
  if (is_owner_) return is_owner_(o);
  return o->GetRuntimeClassName() == owner_.Name;
}

// One pass gathers three candidates, ranked on return. An owner name match wins even if the object
// is of another type: with Width registered on X.A and X.B, owner B yields the second for an A
// object. Next comes a property that fits the object, then the fallback.
Ref<DependencyProperty> DependencyProperty::Find(const DependencyObject* on, std::u16string_view owner,
                                                 std::u16string_view name) {
  auto& r = GetRegistry();
  auto range = r.by_name.equal_range(String(name));
  Ref<DependencyProperty> by_owner_name, matching, any;
  for (auto it = range.first; it != range.second; ++it) {
    const auto& dp = it->second;
    if (!owner.empty() && (dp->owner_.Name.View() == owner || ShortName(dp->owner_.Name.View()) == owner)) {
      if (!by_owner_name) by_owner_name = dp;
    }
    if (!dp->attached_ && dp->MatchesOwner(on) && !matching) matching = dp;
    if (!any && !dp->is_owner_ && !dp->attached_) any = dp;
  }
  if (by_owner_name) return by_owner_name;
  if (matching) return matching;
  // A property registered by the program for a type this layer cannot see
  // through (a subclass of one of ours): the first of that name.
  return any;
}

// --- DependencyObject ---

DependencyObject::DependencyObject() : dispatcher_(ui::CoreDispatcher::GetForCurrentThread()) {}

DependencyObject::~DependencyObject() {
  for (auto& e : entries_) {
    if (e->expression) e->expression->Detach();
  }
}

// Entries are not removed while the object lives, so the pointer stays good across callbacks. A
// null property finds nothing, as Ensure admits no entry without one.
DependencyObject::Entry* DependencyObject::Find(const DependencyProperty* dp) const {
  for (auto& e : entries_) {
    if (e->dp == dp) return e.get();
  }
  return nullptr;
}

DependencyObject::Entry& DependencyObject::Ensure(const Ref<DependencyProperty>& dp) {
  if (!dp) throw InvalidArgumentException();
  if (auto* e = Find(dp.get())) return *e;
  entries_.push_back(std::make_unique<Entry>());
  entries_.back()->dp = dp.get();
  return *entries_.back();
}

// The flags decide, not the pointers: a local value set to null still hides a style value beneath
// it.
Ref<Object> DependencyObject::Effective(const Entry* e, const DependencyProperty* dp) const {
  if (e) {
    if (e->has_animated) return e->animated;
    if (e->has_local) return e->local;
    if (e->has_style) return e->style;
    if (e->has_inherited) return e->inherited;
  }
  return dp->DefaultValue();
}

Ref<Object> DependencyObject::GetValue(const Ref<DependencyProperty>& dp) const {
  if (!dp) throw InvalidArgumentException();
  return Effective(Find(dp.get()), dp.get());
}

Ref<Object> DependencyObject::GetAnimationBaseValue(const Ref<DependencyProperty>& dp) const {
  if (!dp) throw InvalidArgumentException();
  const Entry* e = Find(dp.get());
  if (e) {
    if (e->has_local) return e->local;
    if (e->has_style) return e->style;
    if (e->has_inherited) return e->inherited;
  }
  return dp->DefaultValue();
}

Ref<Object> DependencyObject::ReadLocalValue(const Ref<DependencyProperty>& dp) const {
  if (!dp) throw InvalidArgumentException();
  const Entry* e = Find(dp.get());
  // An expression's result is stored as the local value too, so testing that first would hide the
  // binding from the caller.
  if (e && e->expression) return Ref<Object>(e->expression);
  if (e && e->has_local) return e->local;
  return DependencyProperty::UnsetValue();
}

bool DependencyObject::HasLocalValue(const Ref<DependencyProperty>& dp) const {
  const Entry* e = Find(dp.get());
  return e && (e->has_local || e->expression);
}

// --- Redraw by regions ---
namespace {
DependencyObject::ChangeObserverFn& ChangeObserverSlot() {
  thread_local DependencyObject::ChangeObserverFn fn = nullptr;
  return fn;
}
}  // namespace

void DependencyObject::SetChangeObserver(ChangeObserverFn fn) { ChangeObserverSlot() = fn; }

// Judges the effective value, not the layer written. With 5 animated over a local 1, setting local
// 2 stores it but returns false and raises nothing; clearing the animation later moves 5 to 2 and
// reports that. The change function runs exactly once, which lets callers move their value into
// the entry.
bool DependencyObject::Change(const Ref<DependencyProperty>& dp, const std::function<void(Entry&)>& change) {
  Entry& e = Ensure(dp);
  Ref<Object> old_value = Effective(&e, dp.get());
  change(e);
  Ref<Object> new_value = Effective(&e, dp.get());
  if (ValuesEqual(old_value, new_value)) return false;
  Ref<DependencyObject> self(this);  // the callbacks may drop the last outside reference
  auto args = make<DependencyPropertyChangedEventArgs>(dp, old_value, new_value);
  OnPropertyChanged(*args);
  if (ChangeObserverFn observer = ChangeObserverSlot()) observer(*this);  // redraw by regions
  if (const auto& cb = dp->GetMetadata({})->ChangedCallback()) cb(self, args);
  if (Entry* again = Find(dp.get()); again && !again->listeners.empty()) {
    // The copy keeps the loop intact when a listener edits the list: one removed during the round
    // is still called, one added waits for the next change.
    auto listeners = again->listeners;  // as they were when the change began
    for (auto& [token, fn] : listeners) fn(*this, dp);
  }
  if (dp->Inherits()) {
    // Children take the new value unless it was changed again meanwhile.
    Ref<Object> now = GetValue(dp);
    // If a callback moved the value from B to C, the nested change has already sent C down.
    // Sending C again raises nothing, whereas sending B would leave the children stale. A child
    // with its own local value stores the inherited one but passes nothing on.
    ForEachInheritanceChild([&](DependencyObject& child) { child.SetInheritedValue(dp, now); });
  }
  return true;
}

// The flag is false when the expression itself writes, so it is not told of its own update.
void DependencyObject::SetLocalKeepingExpression(const Ref<DependencyProperty>& dp, Ref<Object> value,
                                                 bool notify_expression) {
  bool moved = Change(dp, [&](Entry& e) {
    e.local = std::move(value);
    e.has_local = true;
  });
  if (moved && notify_expression) {
    if (Entry* e = Find(dp.get()); e && e->expression) {
      // Held here because OnTargetChanged may clear or replace the expression, dropping the
      // entry's reference while the call runs.
      Ref<ExpressionBase> expr = e->expression;
      expr->OnTargetChanged();
    }
  }
}

void DependencyObject::SetValue(const Ref<DependencyProperty>& dp, Ref<Object> value) {
  Entry& e = Ensure(dp);
  if (e.expression && !e.expression->KeepsOnSetValue()) {
    // The entry lets go before Detach runs, so code reached from there sees the property as
    // unbound, and the write below finds no expression to notify.
    Ref<ExpressionBase> old = std::move(e.expression);
    e.expression = nullptr;
    old->Detach();
  }
  SetLocalKeepingExpression(dp, std::move(value), true);
}

void DependencyObject::SetCurrentValue(const Ref<DependencyProperty>& dp, Ref<Object> value) {
  SetLocalKeepingExpression(dp, std::move(value), true);
}

void DependencyObject::SetExpressionValue(const Ref<DependencyProperty>& dp, Ref<Object> value) {
  SetLocalKeepingExpression(dp, std::move(value), false);
}

// Drops even an expression that survives SetValue. The entry stays with its listeners and other
// layers, and the value falls back to the highest layer left.
void DependencyObject::ClearValue(const Ref<DependencyProperty>& dp) {
  Entry& e = Ensure(dp);
  if (e.expression) {
    Ref<ExpressionBase> old = std::move(e.expression);
    e.expression = nullptr;
    old->Detach();
  }
  Change(dp, [](Entry& x) {
    x.local = nullptr;
    x.has_local = false;
  });
}

// Installs the expression without touching the value: a local value already there stays until
// SetExpressionValue or another write replaces it.
void DependencyObject::SetExpression(const Ref<DependencyProperty>& dp, Ref<ExpressionBase> expr) {
  Entry& e = Ensure(dp);
  if (e.expression) {
    Ref<ExpressionBase> old = std::move(e.expression);
    e.expression = nullptr;
    old->Detach();
  }
  Find(dp.get())->expression = std::move(expr);
}

Ref<ExpressionBase> DependencyObject::GetExpression(const Ref<DependencyProperty>& dp) const {
  const Entry* e = Find(dp.get());
  return e ? e->expression : nullptr;
}

std::int64_t DependencyObject::RegisterPropertyChangedCallback(
    const Ref<DependencyProperty>& dp, std::function<void(DependencyObject&, const Ref<DependencyProperty>&)> cb) {
  Entry& e = Ensure(dp);
  // Tokens count up from 1 across all properties of the object, so 0 is never handed out.
  e.listeners.emplace_back(++last_listener_, std::move(cb));
  return last_listener_;
}

void DependencyObject::UnregisterPropertyChangedCallback(const Ref<DependencyProperty>& dp, std::int64_t token) {
  if (Entry* e = Find(dp.get())) {
    std::erase_if(e->listeners, [token](const auto& l) { return l.first == token; });
  }
}

void DependencyObject::SetStyleValue(const Ref<DependencyProperty>& dp, Ref<Object> value) {
  Change(dp, [&](Entry& e) {
    e.style = std::move(value);
    e.has_style = true;
  });
}
void DependencyObject::ClearStyleValue(const Ref<DependencyProperty>& dp) {
  if (!Find(dp.get())) return;
  Change(dp, [](Entry& e) {
    e.style = nullptr;
    e.has_style = false;
  });
}
void DependencyObject::SetAnimatedValue(const Ref<DependencyProperty>& dp, Ref<Object> value) {
  Change(dp, [&](Entry& e) {
    e.animated = std::move(value);
    e.has_animated = true;
  });
}
void DependencyObject::ClearAnimatedValue(const Ref<DependencyProperty>& dp) {
  if (!Find(dp.get())) return;
  Change(dp, [](Entry& e) {
    e.animated = nullptr;
    e.has_animated = false;
  });
}
void DependencyObject::SetInheritedValue(const Ref<DependencyProperty>& dp, Ref<Object> value) {
  Change(dp, [&](Entry& e) {
    e.inherited = std::move(value);
    e.has_inherited = true;
  });
}
void DependencyObject::ClearInheritedValue(const Ref<DependencyProperty>& dp) {
  // InheritFrom comes here for each inheriting property the parent has no value for; without this
  // return, Change would create an empty entry for each.
  if (!Find(dp.get())) return;
  Change(dp, [](Entry& e) {
    e.inherited = nullptr;
    e.has_inherited = false;
  });
}

void DependencyObject::InheritFrom(const DependencyObject* parent) {
  // A change callback may register another inheriting property, and growing the shared vector
  // would invalidate the loop, so it walks a copy.
  auto inheriting = GetRegistry().inheriting;
  for (const auto& dp : inheriting) {
    if (parent) {
      const Entry* pe = parent->Find(dp.get());
      // A parent entry may exist for its listeners alone. The parent then shows the default, which
      // the child reaches by itself without a stored value.
      bool parent_has = pe && (pe->has_animated || pe->has_local || pe->has_style || pe->has_inherited);
      if (parent_has) {
        SetInheritedValue(dp, parent->GetValue(dp));
        continue;
      }
    }
    // Also reached when a new parent has no value, so one taken from a former parent does not
    // linger.
    ClearInheritedValue(dp);
  }
}

}  // namespace platform::xaml
