// What the add-contact and contact permissions pages share: the first
// account (null without one, or once it is disposed), the root frame, going
// back when the frame can (or when snapped and on show), following the view
// state, whether a page is the one on show, the login page's background
// pictures, fitting a borrowed control to a panel, and taking a borrowed
// control out of the panel that holds it (so a control never has two
// parents). UI thread only; nothing throws but the platform.
#pragma once

#include "GUI/login/login_screen_support.h"
#include "GUI/model/base_im.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI::account_page {

platform::Ref<CBaseIM> FirstAccount();
using login_screen::FollowViewState;
using login_screen::GoBackWhenPossible;
using login_screen::GoBackWhenSnapped;
using login_screen::RootFrame;
// Whether `page` is the root frame's content.
bool IsShown(const platform::xaml::controls::Page* page);
void ShowSkin(const platform::Ref<platform::xaml::controls::Image>& left,
              const platform::Ref<platform::xaml::controls::Image>& right);
void FitTo(const platform::Ref<platform::xaml::FrameworkElement>& control, double width, double height);
// Appends `control` to `panel` after taking it out of any panel it is in.
void Host(const platform::Ref<platform::xaml::controls::Panel>& panel, const platform::Ref<platform::xaml::UIElement>& control);

}  // namespace GUI::account_page
