/*
 * Checks the two-way links between notifiers, where adding or removing a listener on one side
 * updates the source list of the other. It also covers the order of notification, changes made to
 * the links in the middle of a NotifySafe pass, and the way a destroyed notifier unlinks itself
 * and is reported up its chain of owners. A probe subclass records the calls it gets and can run a
 * callback from inside a notification, which is how the tests change the lists while a pass is
 * under way.
 */
#include "core/runtime/concurrency/xobra_notifier.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Records what is done to it.
class Probe : public XOBRA_CNotifier {
 public:
  // Several probes can share one log, which then shows the order of calls across them; the log
  // must outlive the notifications.
  explicit Probe(std::string name, std::vector<std::string>* log = nullptr) : name_(std::move(name)), log_(log) {}

  void AddSource(XOBRA_CNotifier* source) override {
    ++add_source_calls;
    // The base call does the linking, so the override counts calls without changing the behaviour.
    XOBRA_CNotifier::AddSource(source);
  }
  void RemoveSource(XOBRA_CNotifier* source) override {
    ++remove_source_calls;
    XOBRA_CNotifier::RemoveSource(source);
  }
  void OnNotify(XOBRA_CNotifier* sender, std::uint32_t event, std::uint32_t p1, std::uint32_t p2) override {
    notifications.emplace_back(sender, event, p1, p2);
    if (log_ != nullptr) log_->push_back(name_);
    // Runs last, so the call is already recorded when the callback detaches, attaches or deletes
    // notifiers.
    if (on_notify) on_notify(sender);
  }
  void ForwardToOwner(XOBRA_CNotifier* subject) override {
    forwarded.push_back(subject);
    // The base passes the subject on to the next owner; without this call the chain would end at
    // this probe.
    XOBRA_CNotifier::ForwardToOwner(subject);
  }

  int add_source_calls = 0;
  int remove_source_calls = 0;
  std::vector<std::tuple<XOBRA_CNotifier*, std::uint32_t, std::uint32_t, std::uint32_t>> notifications;
  std::vector<XOBRA_CNotifier*> forwarded;
  std::function<void(XOBRA_CNotifier*)> on_notify;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(XobraNotifierTest, AddListenerIsMutualAndKeepsOneEntry) {
  Probe a("a"), b("b");
  a.AddListener(&b);
  a.AddListener(&b);
  EXPECT_EQ(a.ListenerCount(), 1u);
  EXPECT_TRUE(a.HasListener(&b));
  EXPECT_TRUE(b.HasSource(&a));
  EXPECT_EQ(b.add_source_calls, 1);  // the second add stopped early
  EXPECT_EQ(a.SourceCount(), 0u);
  EXPECT_EQ(b.ListenerCount(), 0u);
}

TEST(XobraNotifierTest, AddSourceIsTheMirror) {
  Probe a("a"), b("b");
  b.AddSource(&a);
  EXPECT_TRUE(a.HasListener(&b));
  EXPECT_TRUE(b.HasSource(&a));
}

TEST(XobraNotifierTest, RemovingEitherSideDetachesBoth) {
  Probe a("a"), b("b");
  a.AddListener(&b);
  // Removed from the listener's side first, then below from the source's side; either call has to
  // clear both lists.
  b.RemoveSource(&a);
  EXPECT_FALSE(a.HasListener(&b));
  EXPECT_FALSE(b.HasSource(&a));
  a.AddListener(&b);
  a.RemoveListener(&b);
  EXPECT_FALSE(a.HasListener(&b));
  EXPECT_FALSE(b.HasSource(&a));
}

TEST(XobraNotifierTest, RemovingWhatIsNotThereCallsNothing) {
  Probe a("a"), b("b"), c("c");
  a.RemoveListener(&b);  // no list yet
  EXPECT_EQ(b.remove_source_calls, 0);
  a.AddListener(&c);
  a.RemoveListener(&b);  // never added
  EXPECT_EQ(b.remove_source_calls, 0);
  EXPECT_TRUE(a.HasListener(&c));
  // A null listener is ignored, so the count stays at the one entry for c.
  a.AddListener(nullptr);
  a.RemoveListener(nullptr);
  EXPECT_EQ(a.ListenerCount(), 1u);
}

TEST(XobraNotifierTest, NotifyCallsListenersInInsertionOrder) {
  std::vector<std::string> log;
  Probe source("s"), one("1", &log), two("2", &log), three("3", &log);
  // Added as two, one, three, so that insertion order differs from the order in which the probes
  // are declared.
  source.AddListener(&two);
  source.AddListener(&one);
  source.AddListener(&three);
  source.Notify(5, 6, 7);
  EXPECT_EQ(log, (std::vector<std::string>{"2", "1", "3"}));
  ASSERT_EQ(one.notifications.size(), 1u);
  EXPECT_EQ(one.notifications[0], std::make_tuple(static_cast<XOBRA_CNotifier*>(&source), 5u, 6u, 7u));
  log.clear();
  source.NotifySafe(8, 9, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"2", "1", "3"}));
  Probe lonely("x");
  lonely.Notify(1, 2, 3);  // no list: nothing
  lonely.NotifySafe(1, 2, 3);
}

TEST(XobraNotifierTest, ListenerDetachingItselfDuringNotifySafeDisturbsNothing) {
  std::vector<std::string> log;
  Probe source("s"), a("a", &log), b("b", &log), c("c", &log);
  source.AddListener(&a);
  source.AddListener(&b);
  source.AddListener(&c);
  // b leaves the list during its own call. A plain walk by index would then skip c, which moves
  // from position 2 to 1, so the log must still show c.
  b.on_notify = [&](XOBRA_CNotifier* sender) { sender->RemoveListener(&b); };
  source.NotifySafe(1, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(source.HasListener(&b));
  log.clear();
  source.NotifySafe(2, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

TEST(XobraNotifierTest, ListenerAttachedDuringNotifySafeIsCalledFromTheNextPass) {
  std::vector<std::string> log;
  Probe source("s"), a("a", &log), late("late", &log);
  source.AddListener(&a);
  a.on_notify = [&](XOBRA_CNotifier* sender) { sender->AddListener(&late); };
  source.NotifySafe(1, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  a.on_notify = nullptr;
  source.NotifySafe(2, 0, 0);
  // The log was not cleared: the first "a" comes from the first pass, "a" and "late" from the
  // second.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "late"}));
}

TEST(XobraNotifierTest, ListenerDestroyedDuringNotifySafeIsNotCalled) {
  std::vector<std::string> log;
  Probe source("s"), a("a", &log);
  auto* doomed = new Probe("doomed", &log);
  source.AddListener(&a);
  source.AddListener(doomed);
  // a comes first in the list, so doomed is deleted before its turn and the pass has to notice
  // that it is gone.
  a.on_notify = [&](XOBRA_CNotifier*) {
    delete doomed;
    doomed = nullptr;
  };
  source.NotifySafe(1, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  // The destructor of doomed took it off the source's list, leaving only a.
  EXPECT_EQ(source.ListenerCount(), 1u);
}

TEST(XobraNotifierTest, SourceDestroyedByItsListenerEndsThePass) {
  std::vector<std::string> log;
  auto* source = new Probe("s");
  Probe a("a", &log), b("b", &log);
  source->AddListener(&a);
  source->AddListener(&b);
  // The source is deleted while its own NotifySafe is still running, so after this callback
  // returns the pass must not touch the source again, nor go on to b.
  a.on_notify = [&](XOBRA_CNotifier*) { delete source; };
  source->NotifySafe(1, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  EXPECT_EQ(a.SourceCount(), 0u);
  EXPECT_EQ(b.SourceCount(), 0u);
}

TEST(XobraNotifierTest, DestructionDetachesFromListenersAndSources) {
  Probe listener("l"), source("s");
  {
    // The middle probe is a source for one neighbour and a listener of the other, so its
    // destructor has to unlink in both directions.
    Probe middle("m");
    middle.AddListener(&listener);
    source.AddListener(&middle);
    EXPECT_TRUE(listener.HasSource(&middle));
    EXPECT_TRUE(source.HasListener(&middle));
  }
  EXPECT_EQ(listener.SourceCount(), 0u);
  EXPECT_EQ(source.ListenerCount(), 0u);
  source.Notify(1, 2, 3);  // would touch the destroyed notifier otherwise
  source.NotifySafe(1, 2, 3);
}

TEST(XobraNotifierTest, DestructionIsForwardedUpTheOwnerChain) {
  // The root is declared first and so destroyed last: parent also reports its destruction to its
  // owner, which must still exist then.
  Probe root("root"), parent("parent");
  parent.SetOwner(&root);
  XOBRA_CNotifier* gone = nullptr;
  {
    Probe child("child");
    child.SetOwner(&parent);
    EXPECT_EQ(child.GetOwner(), &parent);
    // Kept only to compare addresses; it is not dereferenced once child is gone.
    gone = &child;
  }
  ASSERT_EQ(parent.forwarded.size(), 1u);
  EXPECT_EQ(parent.forwarded[0], gone);
  // The root gets the address of child, not of parent: the subject stays the same at each step up.
  ASSERT_EQ(root.forwarded.size(), 1u);
  EXPECT_EQ(root.forwarded[0], gone);
}

TEST(XobraNotifierTest, ForwardToOwnerWithoutOwnerDoesNothing) {
  XOBRA_CNotifier n;
  EXPECT_EQ(n.GetOwner(), nullptr);
  n.ForwardToOwner(&n);
}

TEST(XobraNotifierTest, CopyTakesTheTagOnly) {
  Probe owner("o"), listener("l");
  XOBRA_CNotifier n;
  n.SetTag(3);
  n.SetOwner(&owner);
  n.AddListener(&listener);
  XOBRA_CNotifier copy(n);
  EXPECT_EQ(copy.GetTag(), 3u);
  EXPECT_EQ(copy.ListenerCount(), 0u);
  EXPECT_EQ(copy.GetOwner(), nullptr);
  XOBRA_CNotifier other;
  // Assignment follows the same rule as the copy constructor: the tag is taken, the links are not.
  other = n;
  EXPECT_EQ(other.GetTag(), 3u);
  EXPECT_EQ(other.ListenerCount(), 0u);
  // Only n is registered as a source; a copied listener list would have left the listener unaware
  // of the copies.
  EXPECT_EQ(listener.SourceCount(), 1u);
}

}  // namespace
