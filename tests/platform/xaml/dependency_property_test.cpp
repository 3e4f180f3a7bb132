// Property system: precedence, change callbacks, attached and inherited values.
#include <gtest/gtest.h>

#include <vector>

#include "platform/xaml/dependency_object.h"

namespace platform::xaml {
namespace {

// A small tree node that passes inheriting values to its children.
class Node : public DependencyObject {
 public:
  // Holds the references that keep the children alive. The parent link below is a plain pointer,
  // so the two do not form a cycle, and it is valid only while the parent lives.
  std::vector<Ref<Node>> children;
  Node* parent = nullptr;
  // The parent link is set before inheriting, so the node is fully joined when values reach it.
  // Inheriting here gives a child added late the values already set above it.
  void Add(const Ref<Node>& c) {
    children.push_back(c);
    c->parent = this;
    c->InheritFrom(this);
  }
  // Null for a root, which ends the way up; the function below leads the other way, to the direct
  // children only.
  DependencyObject* InheritanceParent() const override { return parent; }
  void ForEachInheritanceChild(const std::function<void(DependencyObject&)>& fn) override {
    for (auto& c : children) fn(*c);
  }
};

struct Change {
  double old_value, new_value;
};
// Null while no test is recording. The property and its callback live on in a static, so a test
// points this at its own vector and must reset it before that vector goes away.
std::vector<Change>* g_changes = nullptr;

// Registered once, on the first call, and then shared by the tests, since the static keeps the
// same property. Its default is 1.0.
const Ref<DependencyProperty>& ValueProperty() {
  static auto dp = DependencyProperty::Register(
      u"Value", {u"Double"}, {u"Test.Node"}, PropertyMetadata::Create(box(1.0), [](auto& d, auto& e) {
        (void)d;
        if (g_changes) g_changes->push_back({unbox<double>(e->OldValue()), unbox<double>(e->NewValue())});
      }));
  return dp;
}

int g_echo_calls = 0;
const Ref<DependencyProperty>& EchoProperty() {
  static auto dp = DependencyProperty::Register(
      u"Echo", {u"Double"}, {u"Test.Node"}, PropertyMetadata::Create(box(0.0), [](auto& d, auto& e) {
        ++g_echo_calls;
        // A callback that sets the same value again must not recurse.
        d->SetValue(e->Property(), e->NewValue());
      }));
  return dp;
}

// The first set changes 0 to 3 and runs the callback. The set inside it finds 3 already there and
// stops, so the count stays at 1.
TEST(DependencyPropertyTest, CallbackSettingTheSameValueAgainDoesNotRecurse) {
  auto n = make<Node>();
  n->SetValue(EchoProperty(), box(3.0));
  EXPECT_EQ(g_echo_calls, 1);
}

// Inherits, with null as its default, so a node without a value of its own takes the one from
// above.
const Ref<DependencyProperty>& ContextProperty() {
  static auto dp = DependencyProperty::RegisterInternal(u"Context", u"Object", u"Test.Node", nullptr,
                                                        {.inherits = true}, nullptr);
  return dp;
}

TEST(DependencyPropertyTest, PrecedenceOfTheLayers) {
  auto n = make<Node>();
  const auto& dp = ValueProperty();
  // The steps run in order on one node, and each builds on the layers left by those before it.
  struct Step {
    const char* what;
    std::function<void()> act;
    double expect;
  };
  // Hidden layers are kept and not overwritten: when the animation goes the local 3 shows again,
  // then the style's 2, and at last the default 1.
  const Step steps[] = {
      {"default", [] {}, 1.0},
      {"style", [&] { n->SetStyleValue(dp, box(2.0)); }, 2.0},
      {"local over style", [&] { n->SetValue(dp, box(3.0)); }, 3.0},
      {"animation over local", [&] { n->SetAnimatedValue(dp, box(4.0)); }, 4.0},
      {"animation gone", [&] { n->ClearAnimatedValue(dp); }, 3.0},
      {"local cleared", [&] { n->ClearValue(dp); }, 2.0},
      {"style cleared", [&] { n->ClearStyleValue(dp); }, 1.0},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(unbox<double>(n->GetValue(dp)), s.expect) << s.what;
  }
  // With the local value cleared this gives the unset marker, not the default that GetValue would
  // return.
  EXPECT_EQ(n->ReadLocalValue(dp), DependencyProperty::UnsetValue());
  n->SetValue(dp, box(5.0));
  n->SetAnimatedValue(dp, box(9.0));
  EXPECT_EQ(unbox<double>(n->ReadLocalValue(dp)), 5.0);
  // The animated 9 covers the local 5 without replacing it, so both reads below the animation
  // still give 5.
  EXPECT_EQ(unbox<double>(n->GetAnimationBaseValue(dp)), 5.0);
}

TEST(DependencyPropertyTest, ChangeCallbackSeesOldAndNewAndEqualValuesRaiseNothing) {
  std::vector<Change> changes;
  g_changes = &changes;
  auto n = make<Node>();
  const auto& dp = ValueProperty();
  n->SetValue(dp, box(1.0));  // equal to the default: nothing
  n->SetValue(dp, box(2.0));
  n->SetValue(dp, box(2.0));  // equal: nothing
  n->SetStyleValue(dp, box(7.0));  // hidden below the local value: nothing
  n->ClearValue(dp);               // now the style's 7
  // Recording stops before the checks, as a failed ASSERT leaves the test at once and the vector
  // with it.
  g_changes = nullptr;
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].old_value, 1.0);
  EXPECT_EQ(changes[0].new_value, 2.0);
  EXPECT_EQ(changes[1].old_value, 2.0);
  // Clearing the local value reports the effective change from 2 to the style's 7, not a return to
  // the default 1.
  EXPECT_EQ(changes[1].new_value, 7.0);
}

TEST(DependencyPropertyTest, AttachedPropertyLivesOnAnyObject) {
  static auto row = DependencyProperty::RegisterAttached(u"Row", {u"Int32"}, {u"Test.Layout"},
                                                         PropertyMetadata::Create(box(0)));
  auto a = make<Node>(), b = make<Node>();
  a->SetValue(row, box(3));
  EXPECT_EQ(unbox<int>(a->GetValue(row)), 3);
  EXPECT_EQ(unbox<int>(b->GetValue(row)), 0);
  EXPECT_TRUE(row->IsAttached());
  // The property is found by the short owner name "Layout", although it was registered under
  // "Test.Layout".
  EXPECT_EQ(DependencyProperty::Find(a.get(), u"Layout", u"Row"), row);
}

TEST(DependencyPropertyTest, InheritedValueFlowsDownUntilALocalValueStopsIt) {
  const auto& dp = ContextProperty();
  auto root = make<Node>(), mid = make<Node>(), leaf = make<Node>();
  root->Add(mid);
  mid->Add(leaf);
  auto first = make<Object>(), second = make<Object>(), own = make<Object>();
  root->SetValue(dp, first);
  EXPECT_EQ(leaf->GetValue(dp), first);
  // The value set at mid shields leaf as well, so the change at the root below does not reach it.
  mid->SetValue(dp, own);
  root->SetValue(dp, second);
  EXPECT_EQ(leaf->GetValue(dp), own);
  mid->ClearValue(dp);
  // The second value was set while mid blocked it, so clearing must fetch the root's current value
  // and pass it on down.
  EXPECT_EQ(leaf->GetValue(dp), second);
  auto late = make<Node>();
  leaf->Add(late);
  EXPECT_EQ(late->GetValue(dp), second);
}

TEST(DependencyPropertyTest, ListenersRunAfterTheCallbackAndMayUnregister) {
  auto n = make<Node>();
  const auto& dp = ValueProperty();
  int calls = 0;
  // Captured by reference, because the token is known only after registration returns, while the
  // listener first runs later.
  std::int64_t token = 0;
  token = n->RegisterPropertyChangedCallback(dp, [&](DependencyObject& d, const Ref<DependencyProperty>& p) {
    ++calls;
    // The listener removes itself while it is being called, so the second set finds nobody to
    // notify and the count stays at 1.
    d.UnregisterPropertyChangedCallback(p, token);
  });
  n->SetValue(dp, box(10.0));
  n->SetValue(dp, box(11.0));
  EXPECT_EQ(calls, 1);
}

TEST(DependencyPropertyTest, RuntimeClassNames) {
  // Node gives no class name of its own and so reports that of its base class.
  EXPECT_EQ(make<Node>()->GetRuntimeClassName(), u"Windows.UI.Xaml.DependencyObject");
  EXPECT_EQ(ValueProperty()->GetRuntimeClassName(), u"Windows.UI.Xaml.DependencyProperty");
}

}  // namespace
}  // namespace platform::xaml
