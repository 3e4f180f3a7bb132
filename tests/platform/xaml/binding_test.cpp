// Binding: paths watched at every step, modes, converters, data context.
#include <gtest/gtest.h>

#include <map>

#include "platform/xaml/data/binding.h"

namespace platform::xaml::data {
namespace {

// A view model whose members live in a map and announce their changes.
class Vm : public Object, public INotifyPropertyChanged, public ICustomPropertyProvider {
 public:
  void Set(const String& name, Ref<Object> v) {
    // The value is stored before the notice goes out, because a listener reads it back through Get
    // while handling the notice.
    fields[name] = std::move(v);
    RaisePropertyChanged(Ref<Object>(this), name);
  }
  Ref<Object> Get(const String& name) const {
    auto it = fields.find(name);
    // A missing name and a name stored as null look the same to the caller: both give null.
    return it == fields.end() ? nullptr : it->second;
  }
  // The accessors capture only the name and are handed the object on each call, so the property
  // does not keep this Vm alive. A property is returned for every name, and one without a value
  // reads as null.
  Ref<ICustomProperty> GetCustomProperty(const String& name) override {
    return make<CustomProperty>(
        name, [name](const Ref<Object>& t) { return as<Vm>(t)->Get(name); },
        [name](const Ref<Object>& t, const Ref<Object>& v) { as<Vm>(t)->Set(name, v); });
  }
  std::map<String, Ref<Object>> fields;
};

class Target : public DependencyObject {
 public:
  // Not owning: the parent holds its children by Ref, and a Ref back up would form a cycle that
  // keeps both alive.
  Target* parent = nullptr;
  std::vector<Ref<Target>> children;
  void Add(const Ref<Target>& c) {
    children.push_back(c);
    // The link upwards is set before InheritFrom, so InheritanceParent already gives the right
    // answer while inherited values are taken over.
    c->parent = this;
    c->InheritFrom(this);
  }
  DependencyObject* InheritanceParent() const override { return parent; }
  void ForEachInheritanceChild(const std::function<void(DependencyObject&)>& fn) override {
    // Visits direct children only; deeper levels are reached by calling this on each child in
    // turn.
    for (auto& c : children) fn(*c);
  }
};

const Ref<DependencyProperty>& TextProperty() {
  // The static local registers the property once, on first use, and later calls return the same
  // one. Its default text is what the tests expect to see when a path without a fallback is
  // broken.
  static auto dp = DependencyProperty::Register(u"Text", {u"String"}, {u"Test.Target"},
                                                PropertyMetadata::Create(box(u"default")));
  return dp;
}

String TextOf(const Ref<Target>& t) {
  auto v = t->GetValue(TextProperty());
  // A null value becomes an empty string, which stays distinct from the "default" of an unresolved
  // path.
  return v ? v->ToString() : String();
}

Ref<Binding> PathBinding(const String& path, BindingMode mode = BindingMode::OneWay) {
  auto b = make<Binding>();
  b->Path(path);
  b->Mode(mode);
  return b;
}

TEST(BindingTest, ThreeStepPathReactsAtEveryLevelAndABrokenMiddleGivesTheDefault) {
  auto root = make<Vm>(), mid = make<Vm>(), leaf = make<Vm>();
  leaf->Set(u"C", box(u"one"));
  mid->Set(u"B", leaf);
  root->Set(u"A", mid);
  auto t = make<Target>();
  // The binding gets no Source, so its path starts from this data context.
  t->SetValue(DataContextProperty(), root);
  BindingOperations::SetBinding(t.get(), TextProperty(), PathBinding(u"A.B.C"));
  EXPECT_EQ(TextOf(t), u"one");

  struct Step {
    const char* what;
    std::function<void()> act;
    const char16_t* expect;
  };
  auto leaf2 = make<Vm>(), mid2 = make<Vm>(), leaf3 = make<Vm>();
  leaf2->Set(u"C", box(u"two"));
  leaf3->Set(u"C", box(u"three"));
  mid2->Set(u"B", leaf3);
  // The rows build on each other, so their order matters. The second swaps the old leaf out, so
  // the third can write "stale" to it without effect. The sixth puts that leaf under mid2 directly
  // in the map, which raises nothing; the text changes only with the notice from the Set that
  // follows.
  const Step steps[] = {
      {"leaf member", [&] { leaf->Set(u"C", box(u"uno")); }, u"uno"},
      {"middle object", [&] { mid->Set(u"B", leaf2); }, u"two"},
      {"old leaf is no longer watched", [&] { leaf->Set(u"C", box(u"stale")); }, u"two"},
      {"first object", [&] { root->Set(u"A", mid2); }, u"three"},
      {"middle null", [&] { mid2->Set(u"B", nullptr); }, u"default"},
      {"all changed (empty name)", [&] { mid2->fields[u"B"] = leaf; mid2->Set(u"", nullptr); }, u"stale"},
      {"new data context", [&] { t->SetValue(DataContextProperty(), nullptr); }, u"default"},
  };
  for (const auto& s : steps) {
    // The text is checked right after the change, with no pumping between, so updates have to
    // arrive within the call that caused them.
    s.act();
    EXPECT_EQ(TextOf(t), s.expect) << s.what;
  }
}

TEST(BindingTest, DataContextIsInheritedDownTheTree) {
  auto parent = make<Target>(), child = make<Target>();
  BindingOperations::SetBinding(child.get(), TextProperty(), PathBinding(u"Name"));
  EXPECT_EQ(TextOf(child), u"default");
  auto vm = make<Vm>();
  vm->Set(u"Name", box(u"Ann"));
  // The context is set before the child is added and replaced afterwards. The first covers taking
  // it over on joining the tree, the second a later change passed down; the child never gets a
  // context of its own.
  parent->SetValue(DataContextProperty(), vm);
  parent->Add(child);
  EXPECT_EQ(TextOf(child), u"Ann");
  auto other = make<Vm>();
  other->Set(u"Name", box(u"Bob"));
  parent->SetValue(DataContextProperty(), other);
  EXPECT_EQ(TextOf(child), u"Bob");
}

TEST(BindingTest, TwoWayWritesBackAndOneWayIsReplacedBySetValueButNotByCurrentValue) {
  auto vm = make<Vm>();
  vm->Set(u"Name", box(u"a"));
  auto t = make<Target>();
  auto b = PathBinding(u"Name", BindingMode::TwoWay);
  b->Source(vm);
  BindingOperations::SetBinding(t.get(), TextProperty(), b);
  // On a two-way binding a local SetValue goes to the source and leaves the binding in place, as
  // the expression check and the next source change show.
  t->SetValue(TextProperty(), box(u"typed"));
  EXPECT_EQ(vm->Get(u"Name")->ToString(), u"typed");
  EXPECT_TRUE(BindingOperations::GetBindingExpression(t.get(), TextProperty()));
  vm->Set(u"Name", box(u"from source"));
  EXPECT_EQ(TextOf(t), u"from source");

  auto one = make<Target>();
  auto ob = PathBinding(u"Name");
  ob->Source(vm);
  BindingOperations::SetBinding(one.get(), TextProperty(), ob);
  // SetCurrentValue changes what is shown without touching the binding, so the next source change
  // overwrites "user".
  one->SetCurrentValue(TextProperty(), box(u"user"));
  EXPECT_EQ(TextOf(one), u"user");
  vm->Set(u"Name", box(u"again"));
  EXPECT_EQ(TextOf(one), u"again");  // binding kept
  // On a one-way binding SetValue takes the binding's place, so the source change after it no
  // longer arrives.
  one->SetValue(TextProperty(), box(u"local"));
  vm->Set(u"Name", box(u"ignored"));
  EXPECT_EQ(TextOf(one), u"local");  // binding removed
  EXPECT_FALSE(BindingOperations::GetBindingExpression(one.get(), TextProperty()));
}

class Upper : public IValueConverter {
 public:
  Ref<Object> Convert(const Ref<Object>& v, const TypeName&, const Ref<Object>& p, const String&) override {
    std::u16string s = v ? v->ToString().Str() : u"";
    // Only a to z is changed, by the fixed distance of 32 between the cases: 'a' is 97 and 'A' is
    // 65. Other characters pass through.
    for (auto& c : s) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    // The parameter is appended after the case change and is itself left as it is.
    return box(String(s) + (p ? p->ToString() : String()));
  }
  // Not a full inverse of Convert: the parameter is ignored, so a suffix that Convert added would
  // stay in the text.
  Ref<Object> ConvertBack(const Ref<Object>& v, const TypeName&, const Ref<Object>&, const String&) override {
    std::u16string s = v ? v->ToString().Str() : u"";
    for (auto& c : s) c = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return box(String(s));
  }
};

TEST(BindingTest, ConverterBothWaysWithParameter) {
  auto vm = make<Vm>();
  vm->Set(u"Name", box(u"abc"));
  auto t = make<Target>();
  auto b = PathBinding(u"Name", BindingMode::TwoWay);
  b->Source(vm);
  b->Converter(std::make_shared<Upper>());
  b->ConverterParameter(box(u"!"));
  BindingOperations::SetBinding(t.get(), TextProperty(), b);
  EXPECT_EQ(TextOf(t), u"ABC!");
  // Typed without the "!" because ConvertBack would not strip it; the source then receives plain
  // "xyz".
  t->SetValue(TextProperty(), box(u"XYZ"));
  EXPECT_EQ(vm->Get(u"Name")->ToString(), u"xyz");
}

TEST(BindingTest, IndexerStepFollowsAnObservableVectorAndOneTimeReadsOnce) {
  auto items = make<ObservableVector<Ref<Object>>>();
  items->Append(box(u"first"));
  auto vm = make<Vm>();
  vm->Set(u"Items", items);
  auto t = make<Target>(), once = make<Target>();
  // Index 1 does not exist yet, as the vector holds one item; the path is broken at its last step
  // until the second Append.
  auto b = PathBinding(u"Items[1]");
  b->Source(vm);
  b->FallbackValue(box(u"none"));
  BindingOperations::SetBinding(t.get(), TextProperty(), b);
  auto ob = PathBinding(u"Items[0]", BindingMode::OneTime);
  ob->Source(vm);
  BindingOperations::SetBinding(once.get(), TextProperty(), ob);
  EXPECT_EQ(TextOf(t), u"none");  // out of range: the path is broken, fallback
  // The view model raises nothing here. The update has to come from the vector's own change
  // notice.
  items->Append(box(u"second"));
  EXPECT_EQ(TextOf(t), u"second");
  // This replaces the very item the one-time binding read, which must go on showing the value it
  // took when it was set.
  items->SetAt(0, box(u"changed"));
  EXPECT_EQ(TextOf(once), u"first");
  vm->Set(u"Items", nullptr);
  EXPECT_EQ(TextOf(t), u"none");  // broken path: fallback
}

TEST(BindingTest, DependencyObjectSourceAndNumbersShownAsText) {
  // Target declares no such member; the path finds the property by its registered name, so it is
  // registered before the binding is set.
  static auto count = DependencyProperty::Register(u"Count", {u"Int32"}, {u"Test.Target"},
                                                   PropertyMetadata::Create(box(0)));
  auto src = make<Target>(), t = make<Target>();
  auto b = PathBinding(u"Count");
  b->Source(src);
  BindingOperations::SetBinding(t.get(), TextProperty(), b);
  // Never set on the source, so the property's default of 0 is what gets read.
  EXPECT_EQ(TextOf(t), u"0");
  src->SetValue(count, box(42));
  EXPECT_EQ(TextOf(t), u"42");
  EXPECT_EQ(b->GetRuntimeClassName(), u"Windows.UI.Xaml.Data.Binding");
}

// A data row that is a dependency object with a member of its own (found
// through the program's type table, here a resolver of the test), while a
// control type of the program registers a property of the same name.
class Row : public DependencyObject, public INotifyPropertyChanged {
 public:
  String GetRuntimeClassName() const override { return u"Test.Row"; }
  // Stores the text and then raises the change, so a listener that reads the member back gets the
  // new text.
  void Caption(const String& text) {
    caption = text;
    RaisePropertyChanged(Ref<Object>(this), u"Caption");
  }
  String caption = u"first";
};

class RowResolver : public IMemberResolver {
 public:
  Ref<ICustomProperty> FindMember(const Ref<Object>& instance, const String& name) override {
    // Null for other objects and other names means "not found here" and leaves the search to the
    // dependency properties.
    if (!as<Row>(instance) || name != String(u"Caption")) return nullptr;
    return make<CustomProperty>(
        name, [](const Ref<Object>& t) -> Ref<Object> { return box(as<Row>(t)->caption); },
        [](const Ref<Object>& t, const Ref<Object>& v) { as<Row>(t)->Caption(unbox<String>(v)); });
  }
};

TEST(BindingTest, ASourcesOwnMemberIsNotHiddenByAnotherTypesPropertyOfThatName) {
  // Registered for another type but under the same name. If the look-up preferred it, the first
  // check below would show "control's" instead of "first".
  static auto control_caption = DependencyProperty::Register(u"Caption", {u"String"}, {u"Test.CaptionControl"},
                                                             PropertyMetadata::Create(box(u"control's")));
  SetMemberResolver(std::make_shared<RowResolver>());
  auto row = make<Row>();
  auto t = make<Target>();
  auto b = PathBinding(u"Caption", BindingMode::TwoWay);
  b->Source(row);
  BindingOperations::SetBinding(t.get(), TextProperty(), b);
  EXPECT_EQ(TextOf(t), u"first");
  row->Caption(u"second");  // the member's change notice is followed
  EXPECT_EQ(TextOf(t), u"second");
  t->SetValue(TextProperty(), box(u"typed"));  // written back to the member
  EXPECT_EQ(row->caption, u"typed");
  // The typed text went to the row's own member; the dependency property of that name still has
  // its default.
  EXPECT_EQ(row->GetValue(control_caption)->ToString(), u"control's");

  // A source without such a member still reads the property by its name
  // (a subclass of a program type the layer cannot see through).
  SetMemberResolver(nullptr);
  // The row's own caption is "first" here too, but with no resolver the path cannot reach it and
  // reads the registered property's default.
  auto plain = make<Row>();
  auto t2 = make<Target>();
  auto b2 = PathBinding(u"Caption");
  b2->Source(plain);
  BindingOperations::SetBinding(t2.get(), TextProperty(), b2);
  EXPECT_EQ(TextOf(t2), u"control's");
}

// Counts its look-ups; a row's "Heading" (a name no dependency property
// has) reads its caption.
class CountingResolver : public IMemberResolver {
 public:
  Ref<ICustomProperty> FindMember(const Ref<Object>& instance, const String& name) override {
    // Counted before the filter, so look-ups that find nothing count as well.
    ++asked;
    if (!as<Row>(instance) || name != String(u"Heading")) return nullptr;
    // The tag is copied into the property at look-up time. A property kept from an old resolver
    // would go on showing the old tag, which makes a stale one visible.
    return make<CustomProperty>(name, [tag = tag](const Ref<Object>& t) -> Ref<Object> {
      return box(tag + as<Row>(t)->caption);
    });
  }
  int asked = 0;
  String tag;
};

TEST(BindingTest, AMemberFoundOnASourceIsKeptWhileTheSourceAndTheResolverStay) {
  auto resolver = std::make_shared<CountingResolver>();
  SetMemberResolver(resolver);
  auto row = make<Row>();
  // Sets the field directly and raises "Heading" by hand, because the row itself only announces
  // "Caption".
  auto heading = [&row](const char16_t* text) {
    row->caption = text;
    row->PropertyChanged.invoke(row, make<PropertyChangedEventArgs>(u"Heading"));
  };
  auto t = make<Target>();
  auto b = PathBinding(u"Heading");
  b->Source(row);
  BindingOperations::SetBinding(t.get(), TextProperty(), b);
  EXPECT_EQ(TextOf(t), u"first");
  heading(u"second");
  heading(u"third");
  EXPECT_EQ(TextOf(t), u"third");
  EXPECT_EQ(resolver->asked, 1) << "one look-up for the source";

  // Another source is looked up again.
  auto other = make<Row>();
  other->caption = u"other";
  auto b2 = PathBinding(u"Heading");
  auto t2 = make<Target>();
  // The second binding starts on the same row but makes its own look-up, the second in all; moving
  // to the other row makes the third.
  t2->SetValue(DataContextProperty(), row);
  BindingOperations::SetBinding(t2.get(), TextProperty(), b2);
  t2->SetValue(DataContextProperty(), other);
  EXPECT_EQ(TextOf(t2), u"other");
  EXPECT_EQ(resolver->asked, 3);
  // Returning to the first row asks a fourth time: a binding keeps the member of its current
  // source only.
  t2->SetValue(DataContextProperty(), row);
  EXPECT_EQ(TextOf(t2), u"third");
  EXPECT_EQ(resolver->asked, 4);

  // A new resolver answers from the next read on.
  auto next = std::make_shared<CountingResolver>();
  next->tag = u"next:";
  SetMemberResolver(next);
  heading(u"fourth");
  EXPECT_EQ(TextOf(t), u"next:fourth");
  EXPECT_EQ(TextOf(t2), u"next:fourth");
  // Both bindings are on the same row at this point and each asks the new resolver once.
  EXPECT_EQ(next->asked, 2);
  // The resolver is set globally and would otherwise stay in force for tests that run later in
  // this process.
  SetMemberResolver(nullptr);
}

}  // namespace
}  // namespace platform::xaml::data
