// The search pane of the current view: an in-window search box. The person
// opens it (Show, or the window's search key), types into it (each change of
// the text raises QueryChanged), and closes it (VisibilityChanged with
// Visible false). The program may set its text (TrySetQueryText), which
// raises nothing. SearchHistoryEnabled is kept as a record.
//
// One pane per UI thread, made on first use. Test control: ShowForTest,
// HideForTest, TypeForTest (one QueryChanged per character, as a person
// types), and FailSetQueryTextForTest (TrySetQueryText then throws, as the
// system's call does when the pane is gone). UI thread only.
#pragma once

#include "platform/core/event.h"
#include "platform/core/object.h"

namespace platform::applicationmodel::search {

class SearchPaneQueryChangedEventArgs : public Object {
 public:
  explicit SearchPaneQueryChangedEventArgs(String text) : text_(std::move(text)) {}
  const String& QueryText() const { return text_; }
  String GetRuntimeClassName() const override { return u"Windows.ApplicationModel.Search.SearchPaneQueryChangedEventArgs"; }

 private:
  String text_;
};

class SearchPaneVisibilityChangedEventArgs : public Object {
 public:
  explicit SearchPaneVisibilityChangedEventArgs(bool visible) : visible_(visible) {}
  bool Visible() const { return visible_; }
  String GetRuntimeClassName() const override {
    return u"Windows.ApplicationModel.Search.SearchPaneVisibilityChangedEventArgs";
  }

 private:
  bool visible_;
};

class SearchPane : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.ApplicationModel.Search.SearchPane"; }
  static Ref<SearchPane> GetForCurrentView();

  const String& QueryText() const { return text_; }
  bool Visible() const { return visible_; }
  bool SearchHistoryEnabled() const { return history_; }
  void SearchHistoryEnabled(bool on) { history_ = on; }
  // Sets the box's text without raising QueryChanged; true when it was set.
  bool TrySetQueryText(const String& text);
  // Opens the pane.
  void Show();

  Event<Ref<SearchPane>, Ref<SearchPaneQueryChangedEventArgs>> QueryChanged;
  Event<Ref<SearchPane>, Ref<SearchPaneVisibilityChangedEventArgs>> VisibilityChanged;

  void ShowForTest() { Show(); }
  void HideForTest();
  void TypeForTest(const String& text);
  void FailSetQueryTextForTest(bool fail) { fail_set_ = fail; }

 private:
  String text_;
  bool visible_ = false;
  bool history_ = false;
  bool fail_set_ = false;
};

}  // namespace platform::applicationmodel::search
