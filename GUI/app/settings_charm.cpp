// The Settings charm's commands and the settings flyout: a light-dismiss
// popup 360 wide on the window's right edge whose page slides in from the
// right.
#include <utility>

#include "GUI/app/app.h"
#include "GUI/app/flyout_slide.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace applicationsettings = platform::ui::applicationsettings;
using platform::xaml::controls::UserControl;
using platform::xaml::controls::primitives::Popup;

namespace {

// Width of the flyout and of its page, in view units.
constexpr double kFlyoutWidth = 360.0;
constexpr double kFlyoutSpeedRatio = 3.0;

struct CharmCommand {
  const char16_t* title_key;
  const char16_t* id;
  bool needs_account;
};

// In the order the charm lists them.
constexpr CharmCommand kCommands[] = {
    {u"settings_page_general", u"general_settings", false},
    {u"settings_page_connectivity", u"connect_settings", false},
    {u"settings_page_audio_video", u"av_settings", false},
    {u"settings_page_filetransfer", u"file_transfer", false},
    {u"settings_page_visible_list", u"vis_list_settings", true},
    {u"settings_page_profile", u"profile_settings", true},
    {u"settings_page_about", u"about_settings", false},
    {u"settings_bug_report", u"bug_report", false},
};

constexpr char16_t kPermissionsPage[] = u"GUI.ContactPermitionsPage";

// The open flyouts, which follow the window's size. The layer keeps open
// popups only weakly, so the flyouts are held here while they are open and
// let go when they close (a light dismiss). One size handler per window
// serves all of them.
struct FlyoutTracker {
  std::vector<Ref<Popup>> open;
  platform::WeakRef<platform::xaml::Window> window;  // the window whose SizeChanged is watched
};
FlyoutTracker& Tracker() {
  thread_local FlyoutTracker tracker;
  return tracker;
}

void Reposition() {
  const auto bounds = platform::xaml::Window::Current()->Bounds();
  for (const auto& popup : std::vector<Ref<Popup>>(Tracker().open)) {
    if (!popup->IsOpen()) continue;
    const double width = popup->ActualWidth() > 0 ? popup->ActualWidth() : popup->Width();
    popup->HorizontalOffset(bounds.Width - width);
    popup->Height(bounds.Height);
    if (auto page = platform::as<UserControl>(popup->Child())) page->Height(bounds.Height);
  }
}

void Follow(const Ref<Popup>& popup) {
  auto& tracker = Tracker();
  auto window = platform::xaml::Window::Current();
  if (tracker.window.Resolve() != window) {
    // Once per window, however many flyouts open.
    tracker.window = platform::WeakRef<platform::xaml::Window>(window);
    tracker.open.clear();
    window->SizeChanged.add([](Ref<platform::Object>, Ref<platform::xaml::WindowSizeChangedEventArgs>) { Reposition(); });
  }
  tracker.open.push_back(popup);
  Popup* raw = popup.get();
  popup->Closed.add([raw](Ref<platform::Object>, Ref<platform::Object>) {
    // Let go of the flyout once it is dismissed (after this raise).
    std::erase_if(Tracker().open, [raw](const Ref<Popup>& p) { return p.get() == raw; });
  });
}

}  // namespace

void App::OnSettingsCommandsRequested(const Ref<applicationsettings::SettingsPane>&,
                                      const Ref<applicationsettings::SettingsPaneCommandsRequestedEventArgs>& args) {
  auto list = args->Request()->ApplicationCommands();
  list->Clear();
  auto gui = GetGUIDispatcher();
  const bool account = gui && services_ && services_->GetRootIM(*gui);
  platform::WeakRef<App> weak(Ref<App>(this));
  for (const auto& row : kCommands) {
    if (row.needs_account && !account) continue;
    auto command = platform::make<applicationsettings::SettingsCommand>(
        platform::box(String(row.id)), LoadResourceString(String(row.title_key)),
        [weak](const Ref<platform::ui::popups::IUICommand>& invoked) {
          if (auto app = weak.Resolve()) app->ShowSettingsFlyout(invoked);
        });
    list->Append(command);
  }
}

void App::ShowFileTransferSettings() {
  const auto& row = kCommands[3];
  platform::WeakRef<App> weak(Ref<App>(this));
  auto command = platform::make<applicationsettings::SettingsCommand>(
      platform::box(String(row.id)), LoadResourceString(String(row.title_key)),
      [weak](const Ref<platform::ui::popups::IUICommand>& invoked) {
        if (auto app = weak.Resolve()) app->ShowSettingsFlyout(invoked);
      });
  ShowSettingsFlyout(command);
}

void App::ShowSettingsFlyout(const Ref<platform::ui::popups::IUICommand>& command) {
  if (!command || !services_) return;
  // An id that is no text is no command of ours.
  auto text = platform::try_unbox<String>(command->Id());
  if (!text) return;
  const String id = *text;
  auto gui = GetGUIDispatcher();
  if (id == String(u"vis_list_settings")) {
    EnsureRootFrameIsContent();
    if (!gui) return;
    if (auto frame = services_->GetRootFrame(*gui)) frame->Navigate(String(kPermissionsPage));
    return;
  }
  if (id == String(u"profile_settings")) {
    if (!gui) return;
    if (auto im = services_->GetRootIM(*gui)) im->OpenProfilePage();
    return;
  }
  bool page_command = false;
  for (const auto& row : kCommands) page_command = page_command || (id == String(row.id) && !row.needs_account);
  if (!page_command) return;
  auto page = services_->CreateSettingsPage(id);
  if (!page) return;
  OpenFlyout(page);
}

void App::OpenFlyout(const Ref<UserControl>& page) {
  auto window = platform::xaml::Window::Current();
  const auto bounds = window->Bounds();
  auto popup = platform::make<Popup>();
  popup->IsLightDismissEnabled(true);
  popup->Width(kFlyoutWidth);
  popup->Height(bounds.Height);
  auto storyboard = MakeFlyoutSlide(page, kFlyoutWidth, kFlyoutSpeedRatio);

  popup->HorizontalOffset(bounds.Width - kFlyoutWidth);
  popup->VerticalOffset(0);
  page->Width(kFlyoutWidth);
  page->Height(bounds.Height);
  popup->Child(page);
  popup->IsOpen(true);

  Follow(popup);

  storyboard->Begin();
}

void App::EnsureRootFrameIsContent() {
  auto gui = GetGUIDispatcher();
  if (!gui || !services_) return;
  auto frame = services_->GetRootFrame(*gui);
  if (!frame) return;
  auto window = platform::xaml::Window::Current();
  if (window->Content() != Ref<platform::xaml::UIElement>(frame)) window->Content(frame);
}

}  // namespace GUI
