// XOBRA_CNotifier: an XOBRA_CObject with a many-to-many listener relation
// between notifiers, a broadcast of events to listeners, and a non-owning
// owner link. Queues, messages and data loaders are notifiers.
//
// The relation is mutual: B is in A's listeners exactly when A is in B's
// sources; AddListener/RemoveListener keep both sides in step (the notifier
// calls AddSource/RemoveSource on the other side itself). Destroying a
// notifier detaches it from both sides and tells its owner chain.
//
// No lock guards the lists, Notify or NotifySafe: a notifier and its
// listeners are used from one thread at a time, or their users take Lock
// around the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/concurrency/xobra_object.h"

class XOBRA_CNotifier : public XOBRA_CObject {
 public:
  XOBRA_CNotifier() noexcept = default;
  // A copy takes the tag only: no listeners, no sources, no owner.
  XOBRA_CNotifier(const XOBRA_CNotifier& other) noexcept;
  // Copies the tag only; the target keeps its relations and owner.
  XOBRA_CNotifier& operator=(const XOBRA_CNotifier& other) noexcept;
  ~XOBRA_CNotifier() override;

  // The mirror pair: adds or removes `source` in this notifier's sources and
  // then calls AddListener / RemoveListener on it with this notifier.
  virtual void AddSource(XOBRA_CNotifier* source);
  virtual void RemoveSource(XOBRA_CNotifier* source);
  // Adds or removes `listener` (each at most once, in insertion order) and
  // then calls AddSource / RemoveSource on it with this notifier. Null is
  // ignored.
  virtual void AddListener(XOBRA_CNotifier* listener);
  virtual void RemoveListener(XOBRA_CNotifier* listener);

  // Calls OnNotify on each listener of a copy of the list taken first:
  // listeners may attach or detach during the pass; one attached during the
  // pass is first called by the next notification, and one detached (or
  // destroyed) before its turn is not called.
  virtual void NotifySafe(std::uint32_t event, std::uint32_t param1, std::uint32_t param2);
  // Calls OnNotify on each listener walking the live list; a listener must
  // not add or remove listeners of this notifier from inside OnNotify.
  virtual void Notify(std::uint32_t event, std::uint32_t param1, std::uint32_t param2);
  // The listener's callback; the base does nothing.
  virtual void OnNotify(XOBRA_CNotifier* sender, std::uint32_t event, std::uint32_t param1, std::uint32_t param2);

  virtual void SetOwner(XOBRA_CNotifier* owner);
  virtual XOBRA_CNotifier* GetOwner() const;
  // Passes `subject` up the owner chain; a class that owns notifiers
  // overrides it to learn of events (such as destruction) below it.
  virtual void ForwardToOwner(XOBRA_CNotifier* subject);

  // Inspection.
  bool HasListener(const XOBRA_CNotifier* listener) const;
  bool HasSource(const XOBRA_CNotifier* source) const;
  std::size_t ListenerCount() const { return m_listeners ? m_listeners->size() : 0; }
  std::size_t SourceCount() const { return m_sources ? m_sources->size() : 0; }

 private:
  using List = std::vector<XOBRA_CNotifier*>;

  std::unique_ptr<List> m_listeners;  // created by the first AddListener
  std::unique_ptr<List> m_sources;    // created by the first AddSource
  XOBRA_CNotifier* m_owner = nullptr;
  // Created by the first notification pass and dropped first thing by the
  // destructor: a pass watches it to learn that a listener destroyed the
  // notifier, and then stops without touching it again.
  std::shared_ptr<int> m_alive;
};
