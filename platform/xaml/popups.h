// Message dialogs, popup menus and the Settings charm (Windows.UI.Popups and
// Windows.UI.ApplicationSettings).
//
// MessageDialog::ShowAsync shows the dialog and answers the chosen command
// when the user (the test driver, later the window) picks one: the command's
// Invoked handler runs first, then the operation completes with it. A dialog
// without commands gets one "Close" command. Only one dialog shows at a
// time: a second ShowAsync throws AccessDeniedException. Dismissing (Escape)
// chooses the cancel command, or none when CancelCommandIndex is out of
// range. SettingsPane::Show is recorded; opening the charm raises
// CommandsRequested and answers the commands the program added. UI thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/platform.h"
#include "platform/threading/async_operation.h"
#include "platform/xaml/value_types.h"

namespace platform::ui::popups {

class IUICommand;
using UICommandInvokedHandler = std::function<void(const Ref<IUICommand>&)>;

class IUICommand : public Object {
 public:
  virtual String Label() const = 0;
  virtual Ref<Object> Id() const = 0;
  virtual const UICommandInvokedHandler& Invoked() const = 0;
};

class UICommand : public IUICommand {
 public:
  UICommand() = default;
  explicit UICommand(String label, UICommandInvokedHandler invoked = {}, Ref<Object> id = nullptr)
      : label_(std::move(label)), invoked_(std::move(invoked)), id_(std::move(id)) {}
  String GetRuntimeClassName() const override { return u"Windows.UI.Popups.UICommand"; }
  String Label() const override { return label_; }
  void Label(String l) { label_ = std::move(l); }
  Ref<Object> Id() const override { return id_; }
  void Id(Ref<Object> id) { id_ = std::move(id); }
  const UICommandInvokedHandler& Invoked() const override { return invoked_; }
  void Invoked(UICommandInvokedHandler h) { invoked_ = std::move(h); }

 private:
  String label_;
  UICommandInvokedHandler invoked_;
  Ref<Object> id_;
};

class MessageDialog : public Object {
 public:
  explicit MessageDialog(String content, String title = {});
  String GetRuntimeClassName() const override { return u"Windows.UI.Popups.MessageDialog"; }
  const String& Content() const { return content_; }
  void Content(String c) { content_ = std::move(c); }
  const String& Title() const { return title_; }
  void Title(String t) { title_ = std::move(t); }
  const Ref<Vector<Ref<IUICommand>>>& Commands() const { return commands_; }
  std::uint32_t DefaultCommandIndex() const { return default_index_; }
  void DefaultCommandIndex(std::uint32_t i) { default_index_ = i; }
  std::uint32_t CancelCommandIndex() const { return cancel_index_; }
  void CancelCommandIndex(std::uint32_t i) { cancel_index_ = i; }

  Ref<AsyncOperation<Ref<IUICommand>>> ShowAsync();

  // The dialog showing now (null when none).
  static Ref<MessageDialog> Showing();
  // The user picks command `index` (false when no dialog shows or the index
  // is out of range).
  static bool Choose(std::uint32_t index);
  // The user dismisses the dialog (Escape): the cancel command.
  static bool Dismiss();

 private:
  void Finish(const Ref<IUICommand>& chosen);
  String content_, title_;
  Ref<Vector<Ref<IUICommand>>> commands_ = make<Vector<Ref<IUICommand>>>();
  std::uint32_t default_index_ = 0;
  std::uint32_t cancel_index_ = 0xFFFFFFFFu;
  Ref<AsyncOperation<Ref<IUICommand>>> op_;
};

// A context menu of commands shown next to a point or a selection.
class PopupMenu : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Popups.PopupMenu"; }
  const Ref<Vector<Ref<IUICommand>>>& Commands() const { return commands_; }
  Ref<AsyncOperation<Ref<IUICommand>>> ShowAsync(xaml::Point invocation_point);
  Ref<AsyncOperation<Ref<IUICommand>>> ShowForSelectionAsync(xaml::Rect selection);
  xaml::Rect ShownAt() const { return shown_at_; }
  static Ref<PopupMenu> Showing();
  // The user picks command `index`, or (out of range) dismisses the menu: null.
  static bool Choose(std::uint32_t index);

 private:
  Ref<Vector<Ref<IUICommand>>> commands_ = make<Vector<Ref<IUICommand>>>();
  Ref<AsyncOperation<Ref<IUICommand>>> op_;
  xaml::Rect shown_at_;
};

}  // namespace platform::ui::popups

namespace platform::ui::applicationsettings {

class SettingsCommand : public popups::UICommand {
 public:
  SettingsCommand(Ref<Object> id, String label, popups::UICommandInvokedHandler handler)
      : UICommand(std::move(label), std::move(handler), std::move(id)) {}
  String GetRuntimeClassName() const override { return u"Windows.UI.ApplicationSettings.SettingsCommand"; }
};

class SettingsPaneCommandsRequest : public Object {
 public:
  const Ref<Vector<Ref<SettingsCommand>>>& ApplicationCommands() const { return commands_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.ApplicationSettings.SettingsPaneCommandsRequest"; }

 private:
  Ref<Vector<Ref<SettingsCommand>>> commands_ = make<Vector<Ref<SettingsCommand>>>();
};

class SettingsPaneCommandsRequestedEventArgs : public Object {
 public:
  const Ref<SettingsPaneCommandsRequest>& Request() const { return request_; }
  String GetRuntimeClassName() const override {
    return u"Windows.UI.ApplicationSettings.SettingsPaneCommandsRequestedEventArgs";
  }

 private:
  Ref<SettingsPaneCommandsRequest> request_ = make<SettingsPaneCommandsRequest>();
};

enum class SettingsEdgeLocation : std::int32_t { Right = 0, Left = 1 };

class SettingsPane : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.ApplicationSettings.SettingsPane"; }
  static Ref<SettingsPane> GetForCurrentView();
  // Opens the charm (recorded).
  static void Show();
  static int ShowCount();
  static SettingsEdgeLocation Edge() { return SettingsEdgeLocation::Right; }
  Event<Ref<SettingsPane>, Ref<SettingsPaneCommandsRequestedEventArgs>> CommandsRequested;
  // The user opens the charm: raises CommandsRequested, answers the commands.
  std::vector<Ref<SettingsCommand>> OpenForTest();
};

}  // namespace platform::ui::applicationsettings
