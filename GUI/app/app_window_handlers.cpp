// The Search pane, search activation, on-screen keyboard and window
// visibility handlers of the application object.
#include <utility>

#include "GUI/app/app.h"
#include "GUI/app/notification_manager.h"
#include "GUI/model/event_args.h"
#include "platform/xaml/dispatcher_timer.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace search = platform::applicationmodel::search;
namespace viewmanagement = platform::ui::viewmanagement;

namespace {

// How long after the Search pane closes its empty query is raised.
constexpr std::int64_t kEmptyQueryDelayTicks = 10'000'000;

}  // namespace

// All handlers are added with add_weak, and their lambdas capture nothing and get the application
// as an argument, so no subscription holds a strong reference of its own. Nothing here checks for
// an earlier call: a second one would subscribe everything again, so it belongs to the first start
// alone.
void App::AttachPaneHandlers() {
  Ref<App> self(this);
  auto pane = search::SearchPane::GetForCurrentView();
  pane->QueryChanged.add_weak<App>(
      self, [](const Ref<App>& app, Ref<search::SearchPane> sender, Ref<search::SearchPaneQueryChangedEventArgs> args) {
        app->OnSearchQueryChanged(sender, args);
      });
  pane->VisibilityChanged.add_weak<App>(self, [](const Ref<App>& app, Ref<search::SearchPane> sender,
                                                 Ref<search::SearchPaneVisibilityChangedEventArgs> args) {
    app->OnSearchPaneVisibilityChanged(sender, args);
  });
  pane->SearchHistoryEnabled(true);

  auto input = viewmanagement::InputPane::GetForCurrentView();
  input->Showing.add_weak<App>(self, [](const Ref<App>& app, Ref<viewmanagement::InputPane> sender,
                                        Ref<viewmanagement::InputPaneVisibilityEventArgs> args) {
    app->OnKeyboardShowing(sender, args);
  });
  input->Hiding.add_weak<App>(self, [](const Ref<App>& app, Ref<viewmanagement::InputPane> sender,
                                       Ref<viewmanagement::InputPaneVisibilityEventArgs> args) {
    app->OnKeyboardHiding(sender, args);
  });

  auto window = platform::xaml::Window::Current();
  window->VisibilityChanged.add_weak<App>(
      self, [](const Ref<App>& app, Ref<platform::Object> sender, Ref<platform::xaml::VisibilityChangedEventArgs> args) {
        app->OnWindowVisibilityChanged(sender, args);
      });
  // The window is shown by the launch that runs this first start: the flag
  // follows it from now on, not only from its first change.
  if (auto gui = GetGUIDispatcher()) gui->SetWindowVisible(window->Visible());

  // A search that started the program becomes the first query once the
  // main page is there to take it.
  if (auto hub = GetGUINotificationManager()) {
    // The handler is added on every first start, with or without a waiting search;
    // cold_search_pending_ decides in DeliverColdSearch whether there is something to raise.
    hub->MainControlLoaded.add_weak<App>(
        self, [](const Ref<App>& app, const Ref<platform::Object>&, const Ref<CMainControlLoadedArgs>&) {
          app->DeliverColdSearch();
        });
  }
}

// Typed queries, the delayed empty query and search activations all leave through here. The hub is
// looked up on each call, and a query raised while there is none is dropped, not kept for later.
void App::RaiseSearchQuery(const Ref<CSearchQueryChangedArgs>& args) {
  if (auto hub = GetGUINotificationManager()) hub->Raise(hub->SearchQueryChanged, args);
}

// Works at most once per cold search: the flag falls before the event is raised, so a later or
// nested MainControlLoaded finds nothing to deliver.
void App::DeliverColdSearch() {
  if (!cold_search_pending_) return;
  cold_search_pending_ = false;
  auto args = platform::make<CSearchQueryChangedArgs>();
  args->IsSubmitted(true);
  args->QueryText(std::exchange(cold_search_, String()));
  RaiseSearchQuery(args);
}

// IsSubmitted is left as a new argument object has it; the two activation paths set it to true,
// which lets listeners tell typing from a submitted search.
void App::OnSearchQueryChanged(const Ref<search::SearchPane>&,
                               const Ref<search::SearchPaneQueryChangedEventArgs>& args) {
  auto query = platform::make<CSearchQueryChangedArgs>();
  query->QueryText(args->QueryText());
  RaiseSearchQuery(query);
}

// Only closing the pane has an effect. Its text is cleared at once, while listeners get the empty
// query after the delay, from a timer made for this one closing.
void App::OnSearchPaneVisibilityChanged(const Ref<search::SearchPane>&,
                                        const Ref<search::SearchPaneVisibilityChangedEventArgs>& args) {
  if (args->Visible()) return;
  auto query = platform::make<CSearchQueryChangedArgs>();
  query->QueryText(String());
  try {
    search::SearchPane::GetForCurrentView()->TrySetQueryText(String());
  } catch (...) {
    // The empty query still follows.
  }
  auto timer = platform::make<platform::xaml::DispatcherTimer>();
  timer->Interval(platform::xaml::TimeSpan{kEmptyQueryDelayTicks});
  platform::WeakRef<App> weak(Ref<App>(this));
  // The running timer is kept by the UI thread; the handler holds it only
  // weakly (no cycle) and stops it at the first tick.
  platform::WeakRef<platform::xaml::DispatcherTimer> weak_timer(timer);
  timer->Tick.add([weak, weak_timer, query](Ref<platform::Object>, Ref<platform::Object>) {
    // The strong reference keeps the timer, and with it this lambda and its captures, alive to the
    // end of the handler even if Stop ends the UI thread's hold on it. A tick that still arrives
    // after Stop fails the IsEnabled test and raises nothing.
    auto keep = weak_timer.Resolve();
    if (!keep || !keep->IsEnabled()) return;
    keep->Stop();
    if (auto app = weak.Resolve()) app->RaiseSearchQuery(query);
  });
  timer->Start();
}

// A cold start cannot raise the query yet, so it is stored for DeliverColdSearch; a running or
// suspended program gets it at once, even when it is empty.
void App::OnSearchActivated(const Ref<platform::applicationmodel::activation::SearchActivatedEventArgs>& args) {
  if (!args) return;
  switch (args->PreviousExecutionState()) {
    case ExecutionState::NotRunning:
    case ExecutionState::Terminated:
    case ExecutionState::ClosedByUser: {
      auto info = platform::make<CActivationInfo>();
      info->aimId = args->QueryText();
      // Must be set before AppFirstStart, which attaches the MainControlLoaded handler, so that
      // the query is ready whenever that event comes. An empty query starts the program but leaves
      // nothing pending.
      cold_search_ = args->QueryText();
      cold_search_pending_ = !cold_search_.IsEmpty();
      AppFirstStart(info);
      return;
    }
    case ExecutionState::Running:
    case ExecutionState::Suspended: {
      auto query = platform::make<CSearchQueryChangedArgs>();
      query->IsSubmitted(true);
      query->QueryText(args->QueryText());
      RaiseSearchQuery(query);
      return;
    }
  }
}

void App::OnKeyboardShowing(const Ref<viewmanagement::InputPane>&,
                            const Ref<viewmanagement::InputPaneVisibilityEventArgs>& args) {
  // Stored before the hub is looked up, so KeyboardHeight is right without a hub too, and
  // KeyboardShowed handlers already read the new value.
  if (args) keyboard_height_ = args->OccludedRect().Height;
  auto hub = GetGUINotificationManager();
  if (!hub || !args) return;
  // The listeners' answer goes back to the input pane: true means the application keeps the
  // focused element in view itself.
  args->EnsuredFocusedElementInView(
      hub->RaiseKeyboardShowed(true, static_cast<float>(args->OccludedRect().Height)));
}

void App::OnKeyboardHiding(const Ref<viewmanagement::InputPane>&,
                           const Ref<viewmanagement::InputPaneVisibilityEventArgs>& args) {
  // Reset even without arguments or a hub. The event below still carries the height of the
  // rectangle in the arguments, so during hiding the two values can differ.
  keyboard_height_ = 0;
  auto hub = GetGUINotificationManager();
  if (!hub || !args) return;
  args->EnsuredFocusedElementInView(
      hub->RaiseKeyboardShowed(false, static_cast<float>(args->OccludedRect().Height)));
}

// Keeps the dispatcher's flag current after AttachPaneHandlers has given it its first value;
// without a dispatcher the change is dropped.
void App::OnWindowVisibilityChanged(const Ref<platform::Object>&,
                                    const Ref<platform::xaml::VisibilityChangedEventArgs>& args) {
  if (auto gui = GetGUIDispatcher()) gui->SetWindowVisible(args->Visible());
}

}  // namespace GUI
