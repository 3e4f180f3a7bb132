/*
 * Keeps the two halves of a listener link in step through mutual calls: each side changes its own
 * list first and then calls the mirror method on the other, and the recursion ends once the entry
 * is already present or already gone. Notification passes run over the same listener list and
 * watch m_alive, so a callback may destroy the sender. Destruction unlinks both lists, then
 * reports up the owner chain.
 */
#include "core/runtime/concurrency/xobra_notifier.h"

#include <algorithm>

namespace {

bool Contains(const std::vector<XOBRA_CNotifier*>* list, const XOBRA_CNotifier* n) {
  return list != nullptr && std::find(list->begin(), list->end(), n) != list->end();
}

}  // namespace

XOBRA_CNotifier::XOBRA_CNotifier(const XOBRA_CNotifier& other) noexcept : XOBRA_CObject(other) {}

XOBRA_CNotifier& XOBRA_CNotifier::operator=(const XOBRA_CNotifier& other) noexcept {
  XOBRA_CObject::operator=(other);
  return *this;
}

XOBRA_CNotifier::~XOBRA_CNotifier() {
  m_alive.reset();  // running notification passes stop here

  if (m_listeners) {
    while (!m_listeners->empty()) {
      XOBRA_CNotifier* first = m_listeners->front();
      first->RemoveSource(this);  // erases `first` here through the mirror call
      // Normally the mirror call has already erased the entry. If the other side did not list this
      // notifier, RemoveSource returns early, and erasing here is what lets the loop end.
      if (!m_listeners->empty() && m_listeners->front() == first) m_listeners->erase(m_listeners->begin());
    }
    m_listeners.reset();
  }
  if (m_sources) {
    while (!m_sources->empty()) {
      XOBRA_CNotifier* first = m_sources->front();
      first->RemoveListener(this);
      if (!m_sources->empty() && m_sources->front() == first) m_sources->erase(m_sources->begin());
    }
    m_sources.reset();
  }
  // Inside the destructor this resolves to the base version, and the derived part of the object is
  // already gone: an owner may use the pointer to identify the subject, not as the derived type.
  ForwardToOwner(this);
}

void XOBRA_CNotifier::AddListener(XOBRA_CNotifier* listener) {
  if (listener == nullptr) return;
  if (!m_listeners) m_listeners = std::make_unique<List>();
  // Ends the recursion: A.AddListener(B) calls B.AddSource(A), which calls A.AddListener(B) again
  // and returns here.
  if (Contains(m_listeners.get(), listener)) return;
  m_listeners->push_back(listener);
  listener->AddSource(this);
}

void XOBRA_CNotifier::AddSource(XOBRA_CNotifier* source) {
  if (source == nullptr) return;
  if (!m_sources) m_sources = std::make_unique<List>();
  if (Contains(m_sources.get(), source)) return;
  m_sources->push_back(source);
  source->AddListener(this);
}

void XOBRA_CNotifier::RemoveListener(XOBRA_CNotifier* listener) {
  if (!m_listeners || m_listeners->empty()) return;
  auto it = std::find(m_listeners->begin(), m_listeners->end(), listener);
  if (it == m_listeners->end()) return;
  // Erased before the mirror call, so the call that comes back finds nothing and stops.
  m_listeners->erase(it);
  listener->RemoveSource(this);
}

void XOBRA_CNotifier::RemoveSource(XOBRA_CNotifier* source) {
  if (!m_sources || m_sources->empty()) return;
  auto it = std::find(m_sources->begin(), m_sources->end(), source);
  if (it == m_sources->end()) return;
  m_sources->erase(it);
  source->RemoveListener(this);
}

void XOBRA_CNotifier::NotifySafe(std::uint32_t event, std::uint32_t param1, std::uint32_t param2) {
  if (!m_listeners) return;
  const List copy = *m_listeners;
  if (!m_alive) m_alive = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = m_alive;
  for (XOBRA_CNotifier* listener : copy) {
    if (alive.expired()) return;
    // Detached or destroyed since the copy was taken: not called.
    if (!Contains(m_listeners.get(), listener)) continue;
    listener->OnNotify(this, event, param1, param2);
  }
}

void XOBRA_CNotifier::Notify(std::uint32_t event, std::uint32_t param1, std::uint32_t param2) {
  if (!m_listeners) return;
  if (!m_alive) m_alive = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = m_alive;
  // By index, so a listener that breaks the rule and changes the list
  // cannot make the walk read freed memory.
  for (std::size_t i = 0;; ++i) {
    // The liveness test must come first, because m_listeners is gone once the notifier is
    // destroyed. The size is read again at each step; if the first of three listeners removes
    // itself, the second moves to index 0 and is skipped.
    if (alive.expired() || i >= m_listeners->size()) return;
    (*m_listeners)[i]->OnNotify(this, event, param1, param2);
  }
}

void XOBRA_CNotifier::OnNotify(XOBRA_CNotifier*, std::uint32_t, std::uint32_t, std::uint32_t) {}

void XOBRA_CNotifier::SetOwner(XOBRA_CNotifier* owner) { m_owner = owner; }

XOBRA_CNotifier* XOBRA_CNotifier::GetOwner() const { return m_owner; }

void XOBRA_CNotifier::ForwardToOwner(XOBRA_CNotifier* subject) {
  if (m_owner != nullptr) m_owner->ForwardToOwner(subject);
}

bool XOBRA_CNotifier::HasListener(const XOBRA_CNotifier* listener) const {
  return Contains(m_listeners.get(), listener);
}

bool XOBRA_CNotifier::HasSource(const XOBRA_CNotifier* source) const { return Contains(m_sources.get(), source); }
