// The dependency properties of the GUI's controls, registered together.
//
// Ten classes publish eighteen properties to views: ContactNameControl
// (ContactName, AlwaysVisible, AlwaysInvisible, BackgroundColor),
// BooleanToVisibilityConverter (Invert), BigAvatar (Avatar),
// AuthMessageProposeTextBlock (AuthText), AppbarButton (LabelText,
// NormalIconSource, PressedIconSource, CheckBoxStyle), HistoryRichTextBlock
// (RichText, TextColor), TemplatedListView (ScrollOffset),
// UnreadMessageFlagControl (UnreadMessage), SmallAvatar (Avatar) and the
// attached IsTiltEnabled and SuppressTilt of CTiltEffect. Each has a
// process-wide slot holding its handle; the owners' static accessors
// answer it. Metadata carries no default value and the owner's static
// change handler.
//
// RegisterGuiControlProperties runs the eighteen registrations in that
// order, once per process: while the program's libraries initialise, and
// again (doing nothing) from StartApplication before the application object
// exists. An accessor asked before that registers them all first. The
// slots are released at exit in the reverse order of registration.
// Threading: registration on the start-up thread; the slots are only read
// afterwards (UI thread). Failures: a failing registration throws and ends
// start-up.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/xaml/dependency_object.h"

namespace GUI {

// The eighteen properties, in registration order.
enum class ControlProperty : std::size_t {
  ContactName,
  AlwaysVisible,
  AlwaysInvisible,
  BackgroundColor,
  Invert,
  BigAvatarAvatar,
  AuthText,
  LabelText,
  NormalIconSource,
  PressedIconSource,
  CheckBoxStyle,
  RichText,
  TextColor,
  ScrollOffset,
  UnreadMessage,
  SmallAvatarAvatar,
  IsTiltEnabled,
  SuppressTilt,
};
inline constexpr std::size_t kControlPropertyCount = 18;

void RegisterGuiControlProperties();

// The property's handle (null once the exit hooks released it).
const platform::Ref<platform::xaml::DependencyProperty>& ControlPropertyHandle(ControlProperty property);

// The exit hook: releases the slots, last registered first. Each release
// is recorded (owner and name) in ReleasedControlProperties.
void ReleaseGuiControlProperties();
const std::vector<platform::String>& ReleasedControlProperties();

}  // namespace GUI
