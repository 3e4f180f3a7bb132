/*
 * Evaluates data bindings: a path string becomes steps, and the steps are read from a source
 * object to give a value for the target property. SetBinding creates an expression and calls
 * Refresh, which finds the source, walks the steps while subscribing to the objects on the way,
 * converts the result and sets the target. A change reported by a watched object runs Refresh
 * again. For two-way bindings, OnTargetChanged or OnTargetLostFocus leads to UpdateSource, which
 * writes to the object the last Refresh left in leaf_object_. The resolver and the element finders
 * are shared by all expressions, and lookups that need them give null until they are installed.
 */
#include "platform/xaml/data/binding.h"

#include <charconv>

namespace platform::xaml::data {
namespace {

std::shared_ptr<IMemberResolver>& Resolver() {
  static std::shared_ptr<IMemberResolver> r;
  return r;
}
// Counts the resolvers installed, so a member found under one is not used
// under the next.
std::uint64_t g_resolver_generation = 1;
ElementNameFinder g_by_name = nullptr;
TemplatedParentFinder g_templated_parent = nullptr;

// Matches a changed member name against a watched one (empty: all changed).
bool NameMatches(const String& changed, const String& watched) {
  return changed.IsEmpty() || changed == watched;
}

Ref<Object> ConvertForTarget(const Ref<Object>& v, const DependencyProperty& dp) {
  // Text targets show any boxed value as its text, as the platform does.
  if (v && dp.PropertyType().Name == u"String" && !is_box_of<String>(v) && dynamic_cast<IBox*>(v.get())) {
    // Only boxes that do not already hold a String are turned into text, so a boxed 5 becomes "5";
    // null and unboxed objects pass through unchanged.
    return box(v->ToString());
  }
  return v;
}

}  // namespace

void SetMemberResolver(std::shared_ptr<IMemberResolver> resolver) {
  Resolver() = std::move(resolver);
  // Makes members cached in steps stale without visiting the expressions: ResolvedMember compares
  // this count at the next read. No binding is refreshed here.
  ++g_resolver_generation;
}

namespace {

// The dependency property a path step names on `d`. The lookup's last resort
// (a property of that name registered for another type, which this layer
// cannot tell from a subclass of it) does not hide a member of that name
// that the source's own type has in the program's type table: a data
// object's "RichText" is its own, not a control's property of the same name.
Ref<DependencyProperty> StepProperty(const Ref<DependencyObject>& d, const String& owner, const String& name) {
  Ref<DependencyProperty> dp = DependencyProperty::Find(d.get(), owner.View(), name.View());
  if (!dp || !owner.IsEmpty() || dp->MatchesOwner(d.get())) return dp;
  // Returning null here sends ReadStep, WatchStep and UpdateSource past their dependency property
  // branch to the other ways of reaching a member, so all three agree on what the name means.
  if (auto& r = Resolver(); r && r->FindMember(d, name)) return nullptr;
  return dp;
}

}  // namespace

void SetElementFinders(ElementNameFinder by_name, TemplatedParentFinder templated_parent) {
  g_by_name = by_name;
  g_templated_parent = templated_parent;
}

const Ref<DependencyProperty>& DataContextProperty() {
  static auto dp = DependencyProperty::RegisterInternal(
      u"DataContext", u"Object", u"Windows.UI.Xaml.FrameworkElement", nullptr, {.inherits = true},
      [](const DependencyObject*) { return true; });
  return dp;
}

BindingExpression::BindingExpression(DependencyObject* target, Ref<DependencyProperty> dp, Ref<Binding> binding)
    : target_(target), dp_(std::move(dp)), binding_(std::move(binding)) {
  // The path is parsed once, so a later change of the Binding's Path does not reach this
  // expression. Without a path there are no steps, and the source itself becomes the value.
  steps_ = ParsePath(binding_->Path() ? binding_->Path()->Path() : String());
}

BindingExpression::~BindingExpression() { Unwatch(); }

// Splits a path into steps. "Items[2].(Grid.Row)" gives three: the name "Items", which stops at
// the bracket; index 2; then, after the dot is skipped, owner "Grid" with name "Row".
std::vector<BindingExpression::Step> BindingExpression::ParsePath(const String& path) {
  std::vector<Step> steps;
  std::u16string_view p = path.View();
  std::size_t i = 0;
  while (i < p.size()) {
    char16_t c = p[i];
    if (c == u'.' || c == u' ') {
      ++i;
      continue;
    }
    Step s;
    if (c == u'[') {
      auto end = p.find(u']', i);
      if (end == std::u16string_view::npos) break;
      std::string digits = Utf16ToUtf8(p.substr(i + 1, end - i - 1));
      std::uint32_t n = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      (void)ptr;
      // No leading digits, or a number too large for 32 bits, ends the parsing; the steps already
      // read are kept.
      if (ec != std::errc()) break;
      s.index = true;
      s.position = n;
      i = end + 1;
    } else if (c == u'(') {
      auto end = p.find(u')', i);
      if (end == std::u16string_view::npos) break;
      auto inner = p.substr(i + 1, end - i - 1);
      // The last dot splits owner from name, so an owner with a namespace keeps its own dots:
      // "(A.B.C)" gives owner "A.B" and name "C".
      auto dot = inner.rfind(u'.');
      if (dot == std::u16string_view::npos) {
        s.name = String(inner);
      } else {
        s.owner = String(inner.substr(0, dot));
        s.name = String(inner.substr(dot + 1));
      }
      i = end + 1;
    } else {
      auto end = p.find_first_of(u".[", i);
      if (end == std::u16string_view::npos) end = p.size();
      s.name = String(p.substr(i, end - i));
      i = end;
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

Ref<Object> BindingExpression::ResolveSource() {
  // The order sets the priority: an explicit Source wins, then RelativeSource, ElementName and the
  // data context. A RelativeSource of mode None falls through to the later choices.
  if (binding_->Source()) return binding_->Source();
  if (auto rs = binding_->RelativeSource()) {
    if (rs->Mode() == RelativeSourceMode::Self) return Ref<Object>(target_);
    if (rs->Mode() == RelativeSourceMode::TemplatedParent) {
      return g_templated_parent ? g_templated_parent(target_) : nullptr;
    }
  }
  if (!binding_->ElementName().IsEmpty()) {
    return g_by_name ? g_by_name(target_, binding_->ElementName()) : nullptr;
  }
  // The data context: the target's own, or its parent's when the target
  // property is the DataContext itself.
  DependencyObject* owner = target_;
  // Reading the target's own DataContext here would feed the binding its own result.
  if (dp_ == DataContextProperty()) owner = target_->InheritanceParent();
  // The subscription moves only when the owner changes. For most properties the owner is the
  // target and this registers once; for a binding on DataContext it follows the inheritance
  // parent.
  if (owner != context_owner_) {
    if (auto old = context_owner_weak_.Resolve()) {
      old->UnregisterPropertyChangedCallback(DataContextProperty(), context_token_);
    }
    context_owner_ = owner;
    context_owner_weak_ = WeakRef<DependencyObject>(owner);
    context_token_ = 0;
    if (owner) {
      WeakRef<BindingExpression> weak(this);
      context_token_ = owner->RegisterPropertyChangedCallback(
          DataContextProperty(), [weak](DependencyObject&, const Ref<DependencyProperty>&) {
            if (auto self = weak.Resolve()) self->Refresh();
          });
    }
  }
  return owner ? owner->GetValue(DataContextProperty()) : nullptr;
}

Ref<ICustomProperty> BindingExpression::ResolvedMember(const Ref<Object>& from, Step& step) {
  auto& r = Resolver();
  if (!r) return nullptr;
  // A one-time binding reads once: nothing to keep (and no weak block made).
  if (binding_->Mode() == BindingMode::OneTime) return r->FindMember(from, step.name);
  const void* block = from->WeakControlBlock();
  if (step.member && step.member_block == block && step.member_resolver == g_resolver_generation) return step.member;
  auto member = r->FindMember(from, step.name);
  if (member) {
    step.member_source = WeakRef<Object>(from);
    step.member_block = block;
    step.member_resolver = g_resolver_generation;
  } else {
    // A failed lookup is not remembered, so the next read asks the resolver again.
    step.member_source = nullptr;
    step.member_block = nullptr;
  }
  step.member = member;
  return member;
}

// Sets found to false only for an index that cannot be read, such as "[3]" on three elements,
// which leads to the fallback value. An unknown member gives null with found still true, so as the
// last step it goes on to the converter and TargetNullValue.
Ref<Object> BindingExpression::ReadStep(const Ref<Object>& from, Step& step, bool* found) {
  *found = true;
  if (!from) return nullptr;
  if (step.index) {
    if (auto v = as<Vector<Ref<Object>>>(from); v && step.position < v->Size()) return v->GetAt(step.position);
    *found = false;  // no such element: the path is broken
    return nullptr;
  }
  if (auto d = as<DependencyObject>(from)) {
    if (auto dp = StepProperty(d, step.owner, step.name)) return d->GetValue(dp);
  }
  if (auto* p = dynamic_cast<ICustomPropertyProvider*>(from.get())) {
    if (auto prop = p->GetCustomProperty(step.name)) return prop->GetValue(from);
  }
  if (auto prop = ResolvedMember(from, step)) return prop->GetValue(from);
  return nullptr;
}

void BindingExpression::WatchStep(const Ref<Object>& from, const Step& step) {
  Watch w;
  w.source = from.get();
  if (!from) {
    watches_.push_back(std::move(w));
    return;
  }
  // The callbacks hold the expression weakly, so a long-lived source does not keep it alive.
  WeakRef<BindingExpression> weak(this);
  auto refresh = [weak] {
    if (auto self = weak.Resolve()) self->Refresh();
  };
  WeakRef<Object> source(from);
  if (step.index) {
    if (auto ov = as<ObservableVector<Ref<Object>>>(from)) {
      auto token = ov->VectorChanged.add([refresh](auto, auto) { refresh(); });
      w.unsubscribe = [source, token] {
        if (auto v = as<ObservableVector<Ref<Object>>>(source.Resolve())) v->VectorChanged.remove(token);
      };
    }
  } else if (auto d = as<DependencyObject>(from); d && StepProperty(d, step.owner, step.name)) {
    // The same lookup as in ReadStep, so the property watched is the one that is read.
    auto dp = StepProperty(d, step.owner, step.name);
    auto token = d->RegisterPropertyChangedCallback(dp, [refresh](DependencyObject&, const auto&) { refresh(); });
    w.unsubscribe = [source, dp, token] {
      if (auto o = as<DependencyObject>(source.Resolve())) o->UnregisterPropertyChangedCallback(dp, token);
    };
  } else if (auto* n = dynamic_cast<INotifyPropertyChanged*>(from.get())) {
    String name = step.name;
    auto token = n->PropertyChanged.add([refresh, name](const Ref<Object>&, const Ref<PropertyChangedEventArgs>& e) {
      // Missing event arguments count as a change of everything.
      if (!e || NameMatches(e->PropertyName(), name)) refresh();
    });
    w.unsubscribe = [source, token] {
      auto o = source.Resolve();
      if (auto* np = dynamic_cast<INotifyPropertyChanged*>(o.get())) np->PropertyChanged.remove(token);
    };
  }
  // An entry is added even when the source offers nothing to subscribe to, because Refresh pairs
  // watches with steps by index.
  watches_.push_back(std::move(w));
}

void BindingExpression::Unwatch() {
  // The list is emptied before the handlers run, so a nested call cannot unsubscribe the same
  // entry twice.
  auto watches = std::move(watches_);
  watches_.clear();
  for (auto& w : watches) {
    if (w.unsubscribe) w.unsubscribe();
  }
}

void BindingExpression::Refresh() {
  if (!attached_) return;
  if (binding_->Mode() == BindingMode::OneTime && evaluated_once_) return;
  // Converters, getters and target callbacks run below and may drop the last outside reference to
  // this expression.
  Ref<BindingExpression> keep(this);
  // Steps whose object did not change keep their subscription (a change
  // fanned out to many bindings must not re-subscribe them all).
  auto previous = std::move(watches_);
  watches_.clear();
  std::size_t kept = 0;
  Ref<Object> current = ResolveSource();
  bool resolved = true;
  leaf_object_ = nullptr;
  const bool watch = binding_->Mode() != BindingMode::OneTime;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (!current) {
      resolved = false;
      break;
    }
    if (watch) {
      // Kept watches form an unbroken run from the first step. For "A.B.C", when B gets a new
      // object the first two sources match and kept ends at 2; only the third step subscribes
      // again, and the loop after this one drops its old watch.
      if (kept == i && i < previous.size() && previous[i].source == current.get()) {
        watches_.push_back(std::move(previous[i]));
        ++kept;
      } else {
        WatchStep(current, steps_[i]);
      }
    }
    // Set only when the last step is reached, so a path broken earlier leaves it null and
    // UpdateSource does nothing.
    if (i + 1 == steps_.size()) leaf_object_ = current;
    bool found = true;
    current = ReadStep(current, steps_[i], &found);
    if (!found) {
      resolved = false;
      break;
    }
  }
  for (std::size_t i = kept; i < previous.size(); ++i) {
    if (previous[i].unsubscribe) previous[i].unsubscribe();
  }
  if (steps_.empty()) resolved = true;
  Ref<Object> value;
  if (!resolved) {
    // This value skips the converter, TargetNullValue and text conversion. A FallbackValue
    // explicitly set to null still counts, since a flag records that it was set.
    value = binding_->HasFallbackValue() ? binding_->FallbackValue() : dp_->DefaultValue();
  } else {
    value = current;
    if (auto c = binding_->Converter()) {
      value = c->Convert(value, dp_->PropertyType(), binding_->ConverterParameter(), binding_->ConverterLanguage());
    }
    // Tested after the converter, so a null the converter returns is replaced too.
    if (!value && binding_->HasTargetNullValue()) value = binding_->TargetNullValue();
    value = ConvertForTarget(value, *dp_);
  }
  evaluated_once_ = true;
  // A source that announces the change during UpdateSource gets here; by then the watches and leaf
  // object are already up to date.
  if (writing_) return;  // our own write back: the target already holds it
  target_->SetExpressionValue(dp_, value);
  dirty_ = false;
}

bool BindingExpression::DefersToLostFocus() const {
  if (binding_->UpdateSourceTrigger() != UpdateSourceTrigger::Default) return false;
  const auto& owner = dp_->OwnerType().Name;
  return (owner == u"Windows.UI.Xaml.Controls.TextBox" && dp_->Name() == u"Text") ||
         (owner == u"Windows.UI.Xaml.Controls.PasswordBox" && dp_->Name() == u"Password");
}

void BindingExpression::OnTargetChanged() {
  if (binding_->Mode() != BindingMode::TwoWay) return;
  // Marked before the early return, so OnTargetLostFocus can find a deferred change. With an
  // Explicit trigger it stays set until UpdateSource or a Refresh that sets the target.
  dirty_ = true;
  if (binding_->UpdateSourceTrigger() == UpdateSourceTrigger::Explicit || DefersToLostFocus()) return;
  UpdateSource();
}

void BindingExpression::OnTargetLostFocus() {
  if (dirty_ && DefersToLostFocus()) UpdateSource();
}

void BindingExpression::UpdateSource() {
  Ref<Object> leaf = leaf_object_.Resolve();
  // The leaf is held weakly, so a source that has gone away ends the write here, with dirty_
  // unchanged.
  if (!attached_ || steps_.empty() || !leaf) return;
  Ref<BindingExpression> keep(this);
  Ref<Object> value = target_->GetValue(dp_);
  if (auto c = binding_->Converter()) {
    value = c->ConvertBack(value, TypeName{}, binding_->ConverterParameter(), binding_->ConverterLanguage());
  }
  const Step& step = steps_.back();
  writing_ = true;
  // Clears writing_ on the early returns below and when a setter throws; left set, it would stop
  // Refresh from updating the target.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{writing_};
  // Cleared before the write, so a target change arriving during it marks the binding dirty again.
  dirty_ = false;
  if (step.index) {
    if (auto v = as<Vector<Ref<Object>>>(leaf); v && step.position < v->Size()) v->SetAt(step.position, value);
    return;
  }
  if (auto d = as<DependencyObject>(leaf)) {
    if (auto dp = StepProperty(d, step.owner, step.name)) {
      d->SetValue(dp, value);
      return;
    }
  }
  if (auto* p = dynamic_cast<ICustomPropertyProvider*>(leaf.get())) {
    if (auto prop = p->GetCustomProperty(step.name)) {
      prop->SetValue(leaf, value);
      return;
    }
  }
  if (auto& r = Resolver()) {
    if (auto prop = r->FindMember(leaf, step.name)) prop->SetValue(leaf, value);
  }
}

void BindingExpression::Detach() {
  // Cleared first, so a callback that arrives while the subscriptions are being removed finds
  // Refresh doing nothing.
  attached_ = false;
  Unwatch();
  if (auto old = context_owner_weak_.Resolve()) old->UnregisterPropertyChangedCallback(DataContextProperty(), context_token_);
  context_owner_ = nullptr;
  context_owner_weak_ = nullptr;
}

Ref<BindingExpression> BindingOperations::SetBinding(DependencyObject* target, const Ref<DependencyProperty>& dp,
                                                     const Ref<Binding>& binding) {
  if (target == nullptr || !dp || !binding) throw InvalidArgumentException();
  auto expr = make<BindingExpression>(target, dp, binding);
  // Installed before the first Refresh, which delivers the value through SetExpressionValue on the
  // same property.
  target->SetExpression(dp, expr);
  expr->Refresh();
  return expr;
}

Ref<BindingExpression> BindingOperations::GetBindingExpression(const DependencyObject* target,
                                                               const Ref<DependencyProperty>& dp) {
  return target ? as<BindingExpression>(target->GetExpression(dp)) : nullptr;
}

}  // namespace platform::xaml::data
