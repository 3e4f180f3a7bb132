// The welcome view: its view and parts, the window's view state at
// construction and at every change for each live instance (none kept
// alive by the subscription), the LabelText notice, and its two texts.
#include <gtest/gtest.h>

#include <vector>

#include "GUI/Controls/welcome_control.h"
#include "GUI/app/resource_texts.h"
#include "tests/GUI/main/main_screen_fixture.h"

namespace main_screen_test {
namespace {

using GUI::WelcomeControl;
using platform::ui::viewmanagement::ApplicationViewState;

// Adds one helper to the main screen fixture, so that the tests can compare a control's visual
// state by name.
class WelcomeControlTest : public MainScreenTest {
 protected:
  static String State(const Ref<WelcomeControl>& w) {
    auto groups = xaml::VisualStateManager::GetVisualStateGroups(
        platform::safe_cast<xaml::FrameworkElement>(w->Content()));
    if (!groups || groups->Size() == 0) return u"<none>";
    auto current = groups->GetAt(0)->CurrentState();
    return current ? current->Name() : String(u"<none>");
  }
};

// The four state members are checked by name because swapped bindings would still be non-null. The
// label text stays empty until someone sets it.
TEST_F(WelcomeControlTest, BindsItsParts) {
  auto w = make<WelcomeControl>();
  EXPECT_TRUE(w->IsLoadedComponent());
  EXPECT_TRUE(w->mpWelcomeImg);
  EXPECT_TRUE(w->mpLabel);
  ASSERT_TRUE(w->Snapped);
  EXPECT_EQ(w->FullScreenLandscape->Name(), u"FullScreenLandscape");
  EXPECT_EQ(w->Filled->Name(), u"Filled");
  EXPECT_EQ(w->FullScreenPortrait->Name(), u"FullScreenPortrait");
  EXPECT_EQ(w->Snapped->Name(), u"Snapped");
  EXPECT_TRUE(w->LabelText().IsEmpty());
}

// Covers both ways a control learns the state: read at construction, since the window is snapped
// before the first one is made, and followed afterwards through the subscription.
TEST_F(WelcomeControlTest, FollowsTheViewStateOfTheWindow) {
  Frame();  // the frame follows the window from now on
  driver_.SetViewState(ApplicationViewState::Snapped);
  auto first = make<WelcomeControl>();
  EXPECT_EQ(State(first), u"Snapped");
  EXPECT_EQ(first->mpWelcomeImg->Visibility(), xaml::Visibility::Collapsed);

  auto second = make<WelcomeControl>();
  // The temporary holds the only strong reference, so the control should be gone by the end of
  // this statement unless its subscription owns it.
  platform::WeakRef<WelcomeControl> dropped(make<WelcomeControl>());
  EXPECT_FALSE(dropped.Resolve());  // the subscription does not keep it

  driver_.SetViewState(ApplicationViewState::FullScreenPortrait);
  // Both live controls have to change, which fails if a later control replaces the handler of an
  // earlier one.
  for (const auto& w : {first, second}) {
    EXPECT_EQ(State(w), u"FullScreenPortrait");
    EXPECT_EQ(w->mpWelcomeImg->Visibility(), xaml::Visibility::Visible);
    // The image is 240 wide in portrait and 320 in landscape, so the width shows that the state's
    // setters ran and not just that its name changed.
    EXPECT_EQ(w->mpWelcomeImg->Width(), 240);
  }
  driver_.SetViewState(ApplicationViewState::FullScreenLandscape);
  EXPECT_EQ(State(second), u"FullScreenLandscape");
  EXPECT_EQ(second->mpWelcomeImg->Width(), 320);
  // The dead instance's handler went at the first raise after it died.
  EXPECT_EQ(dispatcher_->GetActivePages()->ViewStateChanged.size(), 2u);
}

// Setting the same text twice must raise two notices. The two sets of the chat text, the set to
// empty and the direct call for "Other" make the four entries expected in the list.
TEST_F(WelcomeControlTest, LabelTextIsShownAndAnnouncedOnEverySet) {
  auto w = make<WelcomeControl>();
  std::vector<std::pair<platform::Object*, String>> seen;
  // Keeps the sender as a bare pointer, since it is only compared by address below.
  w->PropertyChanged.add([&](const Ref<platform::Object>& sender, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
    seen.emplace_back(sender.get(), e->PropertyName());
  });
  const String chat = LoadResourceString(u"WelcomeControl_Text/Text");
  const String call = LoadResourceString(u"WelcomeControlCallPage_Text/Text");
  EXPECT_FALSE(chat.IsEmpty());
  EXPECT_FALSE(call.IsEmpty());
  // The chat and call pages have their own texts, so a shared or missing resource shows up here.
  EXPECT_NE(chat, call);

  w->LabelText(chat);
  w->LabelText(chat);
  EXPECT_EQ(w->LabelText(), chat);
  EXPECT_EQ(w->mpLabel->Text(), chat);
  w->LabelText(String());
  EXPECT_TRUE(w->LabelText().IsEmpty());
  w->NotifyPropertyChanged(u"Other");
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i].second, u"LabelText") << i;
  EXPECT_EQ(seen[3].second, u"Other");
  // The cast goes through DependencyObject to name the Object base whose address the sender must
  // have.
  EXPECT_EQ(seen[0].first, static_cast<platform::Object*>(static_cast<xaml::DependencyObject*>(w.get())));
}

}  // namespace
}  // namespace main_screen_test
