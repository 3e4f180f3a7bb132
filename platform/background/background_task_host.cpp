/*
 * Matches fired triggers against the stored registrations, runs the tasks they name and tracks
 * each instance until its last hold ends. A fired trigger goes through Fire, which either latches
 * the registration as pending or passes it to RunOne; RunOne looks up the factory, asks the gate
 * and calls RunNow on this thread or a new one. SetCondition sends latched registrations down the
 * same path. The shared state sits behind one non-recursive mutex, so factories, gates, tasks and
 * cancel handlers are called with it released, since they may call back into the host.
 */
#include "platform/background/background_task_host.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <new>
#include <thread>

#include "platform/background/registration_store.h"
#include "platform/core/exception.h"

namespace platform::background {

namespace detail {

// The instance class befriends this struct, which lets the file-local functions below reach its
// private EndHold and CancelRun.
struct InstanceAccess {
  static void EndHold(BackgroundTaskInstance& i) { i.EndHold(); }
  static void Cancel(BackgroundTaskInstance& i, BackgroundTaskCancellationReason r) { i.CancelRun(r); }
};

}  // namespace detail

namespace {

struct HostState {
  std::mutex lock;
  std::map<String, BackgroundTaskHost::Factory> factories;
  // Opposite conditions share one flag, so UserPresent and UserNotPresent can never both hold.
  bool user_present = true;
  bool internet = true;
  bool session_connected = true;
  bool free_network = true;
  bool work_cost_not_high = true;
  std::vector<Guid> pending;  // fired while their conditions did not hold
  std::vector<Ref<BackgroundTaskInstance>> running;
  BackgroundTaskHost::RunGate gate;
  bool own_threads = false;
  struct Runner {
    std::thread thread;
    // Shared between the list entry and the running thread, so the flag stays valid while entries
    // are moved about in the vector.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Runner> threads;
  std::deque<BackgroundTaskRun> finished;
  std::uint64_t failed = 0;
};

constexpr std::size_t kMaxFinishedRuns = 256;

HostState& State() {
  static HostState* s = new HostState();  // lives as long as the process: tasks may outlive statics
  return *s;
}

bool Holds(const HostState& s, SystemConditionType c) {
  switch (c) {
    case SystemConditionType::UserPresent: return s.user_present;
    case SystemConditionType::UserNotPresent: return !s.user_present;
    case SystemConditionType::InternetAvailable: return s.internet;
    case SystemConditionType::InternetNotAvailable: return !s.internet;
    case SystemConditionType::SessionConnected: return s.session_connected;
    case SystemConditionType::SessionDisconnected: return !s.session_connected;
    case SystemConditionType::FreeNetworkAvailable: return s.free_network;
    case SystemConditionType::BackgroundWorkCostNotHigh: return s.work_cost_not_high;
    // A condition number not listed above never holds, so a registration that carries one stays
    // pending and does not run.
    default: return false;
  }
}

bool AllHold(const HostState& s, const std::vector<std::int32_t>& conditions) {
  // An empty list of conditions counts as holding, so an unconditional task runs as soon as its
  // trigger fires.
  return std::all_of(conditions.begin(), conditions.end(),
                     [&s](std::int32_t c) { return Holds(s, static_cast<SystemConditionType>(c)); });
}

bool AllHold(const HostState& s, const std::vector<SystemConditionType>& conditions) {
  return std::all_of(conditions.begin(), conditions.end(), [&s](SystemConditionType c) { return Holds(s, c); });
}

void MarkSpent(const Guid& id) {
  detail::UpdateRecords([&id](std::vector<detail::TaskRecord>& records) {
    for (auto& r : records) {
      // The callback returns true only when it changed a record; an id that is gone or already
      // spent changes nothing.
      if (r.id == id && !r.spent) {
        r.spent = true;
        return true;
      }
    }
    return false;
  });
}

void RecordRun(const detail::TaskRecord& record, HRESULT result) {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.finished.push_back(BackgroundTaskRun{record.name, record.entry_point, result});
  // Only the list is trimmed: the 257th run pushes out the first, while the failure count goes on
  // counting runs that have left the list.
  if (s.finished.size() > kMaxFinishedRuns) s.finished.pop_front();
  if (result < 0) ++s.failed;
}

// What a run's failure reports: the platform's code, E_FAIL for anything
// else. An allocation failure goes on (it ends the process).
template <class F>
HRESULT ResultOf(F&& f) {
  try {
    f();
    return S_OK;
  } catch (const Exception& e) {
    // A thrown exception must not look like success, so a code that is not negative is replaced by
    // E_FAIL.
    return e.HResult() < 0 ? e.HResult() : E_FAIL;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return E_FAIL;
  }
}

void RunNow(const detail::TaskRecord& record, const BackgroundTaskHost::Factory& factory, const Ref<Object>& details) {
  HostState& s = State();
  Ref<IBackgroundTask> task;
  HRESULT result = ResultOf([&] {
    task = factory();
    // A factory that returns null is treated like one that throws: the run is recorded as failed
    // and no instance is made.
    if (!task) ThrowHResult(E_NOINTERFACE);
  });
  if (result < 0) {
    RecordRun(record, result);
    return;
  }
  auto instance = make<BackgroundTaskInstance>(detail::ToRegistration(record), details);
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Listed before Run is called, so that a cancellation or a lost condition can reach the
    // instance while Run is still working.
    s.running.push_back(instance);
  }
  // A failing task ends; the others still run.
  result = ResultOf([&] { task->Run(instance); });
  task = nullptr;  // the host releases the task object when Run returns
  detail::InstanceAccess::EndHold(*instance);  // Run's own hold; a deferral keeps it running
  // Recorded when Run returns, even if a deferral is open; such an instance is in the finished
  // runs and in the running list at once.
  RecordRun(record, result);
}

// Runs one registration now (or starts it on a thread of its own); false
// when its entry point is unknown or the gate refuses it.
bool RunOne(const detail::TaskRecord& record, const Ref<Object>& details) {
  HostState& s = State();
  BackgroundTaskHost::Factory factory;
  BackgroundTaskHost::RunGate gate;
  bool own_thread = false;
  {
    // The factory and the gate are copied under the lock and called after it, so they may use the
    // host themselves, and unregistering the entry point meanwhile does not disturb this run.
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.factories.find(record.entry_point);
    if (it == s.factories.end()) return false;
    factory = it->second;
    gate = s.gate;
    own_thread = s.own_threads;
  }
  if (gate && !gate(record.entry_point)) return false;
  // Marked only after the entry point was found and the gate agreed, so a refused one-shot is not
  // used up. It is marked before the run, so a trigger fired from inside the task does not start
  // it again.
  if (record.one_shot) MarkSpent(record.id);
  if (!own_thread) {
    RunNow(record, factory, details);
    return true;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Everything is captured by value because the thread can outlive this call and the caller's
  // record.
  std::thread runner([record, factory = std::move(factory), details, done] {
    RunNow(record, factory, details);
    // Set as the last step of the thread, so joining a runner whose flag is set waits only for the
    // thread to exit.
    done->store(true);
  });
  std::vector<HostState::Runner> ended;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Threads of runs that ended are joined as new ones start.
    for (auto it = s.threads.begin(); it != s.threads.end();) {
      if (it->done->load()) {
        ended.push_back(std::move(*it));
        it = s.threads.erase(it);
      } else {
        ++it;
      }
    }
    s.threads.push_back(HostState::Runner{std::move(runner), std::move(done)});
  }
  // A joinable std::thread must not be destroyed, as that ends the process, so each runner taken
  // from the list is joined here, outside the lock.
  for (auto& r : ended) r.thread.join();
  return true;
}

}  // namespace

// ---------------------------------------------------------------- instance and deferral

BackgroundTaskInstance::BackgroundTaskInstance(Ref<BackgroundTaskRegistration> task, Ref<Object> triggerDetails)
    : id_(Guid::NewGuid()), task_(std::move(task)), details_(std::move(triggerDetails)) {}

std::uint32_t BackgroundTaskInstance::Progress() const {
  std::lock_guard<std::mutex> g(lock_);
  return progress_;
}

void BackgroundTaskInstance::Progress(std::uint32_t value) {
  std::lock_guard<std::mutex> g(lock_);
  progress_ = value;
}

Ref<BackgroundTaskDeferral> BackgroundTaskInstance::GetDeferral() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // With no holds left the instance has finished and has been taken off the running list, so it
    // cannot be revived by a late deferral.
    if (holds_ == 0) throw COMException(E_ILLEGAL_METHOD_CALL, "the background task has completed");
    ++holds_;
  }
  return make<BackgroundTaskDeferral>(Ref<BackgroundTaskInstance>(this));
}

bool BackgroundTaskInstance::IsRunning() const {
  std::lock_guard<std::mutex> g(lock_);
  return holds_ > 0;
}

bool BackgroundTaskInstance::IsCanceled() const {
  std::lock_guard<std::mutex> g(lock_);
  return canceled_;
}

void BackgroundTaskInstance::EndHold() {
  bool finished = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Run owns the first hold. With one deferral the count is 2; Run's return makes it 1 and
    // Complete makes it 0, and only that last step goes on to remove the instance. The order of
    // the two does not matter.
    if (holds_ > 0 && --holds_ == 0) finished = true;
  }
  if (!finished) return;
  HostState& s = State();
  // Declared before the guard, so it is released after it: if this is the last reference, the
  // instance is destroyed with the host lock free.
  Ref<BackgroundTaskInstance> keep(this);  // the list may hold the last reference
  std::lock_guard<std::mutex> g(s.lock);
  std::erase_if(s.running, [this](const Ref<BackgroundTaskInstance>& i) { return i.get() == this; });
}

void BackgroundTaskInstance::CancelRun(BackgroundTaskCancellationReason reason) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Testing and setting the flag under one lock lets a single caller through, so the event is
    // raised at most once and not for an instance that has finished.
    if (canceled_ || holds_ == 0) return;
    canceled_ = true;
  }
  // Raised with lock_ released, because a handler may ask for IsCanceled or complete a deferral,
  // and both take that lock.
  Canceled.invoke(Ref<BackgroundTaskInstance>(this), reason);
}

void BackgroundTaskDeferral::Complete() {
  // A repeated call must not give up a hold that belongs to Run or to another deferral. Releasing
  // the deferral object without calling this does not end its hold.
  if (done_) return;
  done_ = true;
  instance_->EndHold();
}

// ---------------------------------------------------------------- host

void BackgroundTaskHost::RegisterEntryPoint(const String& entryPoint, Factory factory) {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Registering a name again replaces its factory; runs that already copied the old one keep it.
  s.factories[entryPoint] = std::move(factory);
}

void BackgroundTaskHost::UnregisterEntryPoint(const String& entryPoint) {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.factories.erase(entryPoint);
}

void BackgroundTaskHost::ClearEntryPoints() {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.factories.clear();
}

bool BackgroundTaskHost::ConditionHolds(SystemConditionType condition) {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return Holds(s, condition);
}

int BackgroundTaskHost::SetCondition(SystemConditionType condition, bool holds) {
  HostState& s = State();
  std::vector<Guid> ready;
  std::vector<Ref<BackgroundTaskInstance>> lost;
  {
    std::lock_guard<std::mutex> g(s.lock);
    switch (condition) {
      case SystemConditionType::UserPresent: s.user_present = holds; break;
      // The negative conditions write the inverse into the shared flag: UserNotPresent set to true
      // stores user_present = false.
      case SystemConditionType::UserNotPresent: s.user_present = !holds; break;
      case SystemConditionType::InternetAvailable: s.internet = holds; break;
      case SystemConditionType::InternetNotAvailable: s.internet = !holds; break;
      case SystemConditionType::SessionConnected: s.session_connected = holds; break;
      case SystemConditionType::SessionDisconnected: s.session_connected = !holds; break;
      case SystemConditionType::FreeNetworkAvailable: s.free_network = holds; break;
      case SystemConditionType::BackgroundWorkCostNotHigh: s.work_cost_not_high = holds; break;
      default: throw InvalidArgumentException("unknown system condition");
    }
    for (const auto& i : s.running) {
      // The new state is already in place here, so a task is cancelled only if it asked for that
      // and its full set of conditions no longer holds.
      if (i->Task()->CancelOnConditionLoss() && !AllHold(s, i->Task()->Conditions())) lost.push_back(i);
    }
    ready = s.pending;
  }
  // Cancelling waits until the lock is released: a handler that completes its deferral ends up in
  // EndHold, which takes the same mutex and would deadlock.
  for (const auto& i : lost) detail::InstanceAccess::Cancel(*i, BackgroundTaskCancellationReason::ConditionLoss);

  // Pending tasks whose conditions hold now run, if still registered.
  int ran = 0;
  for (const detail::TaskRecord& r : detail::ReadRecords()) {
    if (std::find(ready.begin(), ready.end(), r.id) == ready.end()) continue;
    {
      std::lock_guard<std::mutex> g(s.lock);
      // Checked again for each record, as an earlier task in this loop or another thread may have
      // changed a condition since the snapshot.
      if (!AllHold(s, r.conditions)) continue;
      // Removed before the run starts, so a trigger that fires during the run and finds a
      // condition missing can latch the task anew.
      std::erase(s.pending, r.id);
    }
    if (!r.spent && RunOne(r, nullptr)) ++ran;
  }
  // Pending ids of registrations that are gone are dropped.
  std::lock_guard<std::mutex> g(s.lock);
  const auto records = detail::ReadRecords();
  std::erase_if(s.pending, [&records](const Guid& id) {
    return std::none_of(records.begin(), records.end(), [&id](const detail::TaskRecord& r) { return r.id == id; });
  });
  return ran;
}

namespace {

int Fire(const std::function<bool(const detail::TaskRecord&)>& matches, const Ref<Object>& details) {
  HostState& s = State();
  int ran = 0;
  for (const detail::TaskRecord& r : detail::ReadRecords()) {
    if (r.spent || !matches(r)) continue;
    {
      std::lock_guard<std::mutex> g(s.lock);
      if (!AllHold(s, r.conditions)) {
        // Latched at most once: three firings while a condition is missing lead to one run when it
        // holds again.
        if (std::find(s.pending.begin(), s.pending.end(), r.id) == s.pending.end()) s.pending.push_back(r.id);
        continue;
      }
    }
    // Called after the guard's scope has ended, because RunOne takes the same mutex.
    if (RunOne(r, details)) ++ran;
  }
  return ran;
}

}  // namespace

int BackgroundTaskHost::FireSystemTrigger(SystemTriggerType type) {
  const auto t = static_cast<std::int32_t>(type);
  return Fire([t](const detail::TaskRecord& r) { return r.kind == TriggerKind::System && r.system_type == t; }, nullptr);
}

int BackgroundTaskHost::FireTimeTriggers() {
  // Matches on the kind of trigger alone; no interval or due time is looked at, so the caller
  // decides when to fire.
  return Fire([](const detail::TaskRecord& r) { return r.kind == TriggerKind::Time; }, nullptr);
}

int BackgroundTaskHost::FireMaintenanceTriggers() {
  return Fire([](const detail::TaskRecord& r) { return r.kind == TriggerKind::Maintenance; }, nullptr);
}

int BackgroundTaskHost::FirePushNotification(const String& content) {
  return Fire([](const detail::TaskRecord& r) { return r.kind == TriggerKind::PushNotification; },
              make<RawNotification>(content));
}

std::vector<Ref<BackgroundTaskInstance>> BackgroundTaskHost::RunningInstances() {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.running;
}

void BackgroundTaskHost::CancelInstancesOf(const Guid& taskId, BackgroundTaskCancellationReason reason) {
  std::vector<Ref<BackgroundTaskInstance>> hit;
  {
    HostState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    for (const auto& i : s.running) {
      // Several instances of one registration can be running at once, for example with open
      // deferrals, so the search does not stop at the first hit.
      if (i->Task()->TaskId() == taskId) hit.push_back(i);
    }
  }
  for (const auto& i : hit) detail::InstanceAccess::Cancel(*i, reason);
}

void BackgroundTaskHost::SetRunOnOwnThreads(bool own) {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.own_threads = own;
}

void BackgroundTaskHost::WaitForRuns() {
  HostState& s = State();
  for (;;) {
    std::vector<HostState::Runner> threads;
    {
      std::lock_guard<std::mutex> g(s.lock);
      threads.swap(s.threads);
    }
    // The list is taken and checked again until it is empty, because a run being joined may itself
    // have started others.
    if (threads.empty()) return;
    // Joined without the lock, which the runs need in order to record their results. Must not be
    // called from one of these threads, as it would join itself.
    for (auto& t : threads) t.thread.join();
  }
}

void BackgroundTaskHost::SetRunGate(RunGate gate) {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.gate = std::move(gate);
}

std::vector<BackgroundTaskRun> BackgroundTaskHost::FinishedRuns() {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return {s.finished.begin(), s.finished.end()};
}

std::uint64_t BackgroundTaskHost::FailedRunCount() {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.failed;
}

void BackgroundTaskHost::ResetForTest() {
  // Comes first, so that no run on its own thread is left to add a result or an instance after the
  // state below is cleared.
  WaitForRuns();
  HostState& s = State();
  std::vector<Ref<BackgroundTaskInstance>> running;
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.gate = nullptr;
    s.own_threads = false;
    s.finished.clear();
    s.failed = 0;
    s.factories.clear();
    s.pending.clear();
    // Swapped into a local declared outside the locked block, so the instances are released, and
    // perhaps destroyed, after the mutex is free.
    running.swap(s.running);
    s.user_present = s.internet = s.session_connected = s.free_network = s.work_cost_not_high = true;
  }
}

}  // namespace platform::background
