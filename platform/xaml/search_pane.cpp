/*
 * Keeps the query text and visibility of a per-thread pane and raises events when the person's
 * side changes them.
 */
#include "platform/xaml/search_pane.h"

#include "platform/core/exception.h"

namespace platform::applicationmodel::search {

Ref<SearchPane> SearchPane::GetForCurrentView() {
  thread_local Ref<SearchPane> pane;
  if (!pane) pane = make<SearchPane>();
  return pane;
}

bool SearchPane::TrySetQueryText(const String& text) {
  if (fail_set_) throw COMException(E_FAIL, "the search pane cannot take a query now");
  text_ = text;
  return true;
}

void SearchPane::Show() {
  if (visible_) return;
  visible_ = true;
  VisibilityChanged.invoke(Ref<SearchPane>(this), make<SearchPaneVisibilityChangedEventArgs>(true));
}

void SearchPane::HideForTest() {
  if (!visible_) return;
  visible_ = false;
  VisibilityChanged.invoke(Ref<SearchPane>(this), make<SearchPaneVisibilityChangedEventArgs>(false));
}

void SearchPane::TypeForTest(const String& text) {
  Show();
  // Each unit is appended to the current text: with "x" in the box, typing "ab" raises "xa" and
  // then "xab". Text that a handler sets in between is built upon.
  for (char16_t c : text.Str()) {
    text_ = String(text_.Str() + c);
    QueryChanged.invoke(Ref<SearchPane>(this), make<SearchPaneQueryChangedEventArgs>(text_));
  }
}

}  // namespace platform::applicationmodel::search
