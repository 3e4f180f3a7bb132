/*
 * Describes the call controls to the XAML type system, so that markup can refer to them by name
 * and bind to their members. A static object at the end of the file hands over the registering
 * function, which adds each type with its bindable members and, where markup may create it, a
 * maker. GetSet makes a member readable and writable, while Get gives it a getter alone. Member
 * and type names are plain strings, so they must be kept in step with the classes by hand.
 */
#include "GUI/calls/call_controls_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/calls/call_indicator.h"
#include "GUI/calls/call_switch_buttons.h"
#include "GUI/calls/settings_button.h"
#include "GUI/calls/settings_page_av.h"
#include "GUI/calls/video_block.h"
#include "GUI/calls/video_padding_button.h"
#include "GUI/calls/video_page.h"
#include "GUI/calls/volume_bar.h"
#include "GUI/xaml/xaml_type_info.h"

namespace GUI {

void RegisterCallControlsTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  constexpr char16_t kUserControl[] = u"Windows.UI.Xaml.Controls.UserControl";
  constexpr char16_t kVisibility[] = u"Windows.UI.Xaml.Visibility";
  registry.Add(CallIndicator::kTypeName, kUserControl, Maker<CallIndicator>());
  {
    using M = MicButton;
    // Enabled is overloaded as getter and setter, so the bare name would be ambiguous as a
    // template argument; the typed pointers pick the overload. The same pattern serves the other
    // read-write members below.
    bool (M::*get)() const = &M::Enabled;
    void (M::*set)(bool) = &M::Enabled;
    registry.Add(M::kTypeName, kUserControl, Maker<M>()).Member(GetSet<M>(u"Enabled", u"Boolean", get, set));
  }
  {
    using V = VideoButton;
    // The getter returns a Ref by value while the setter takes a const reference; the pointer
    // types must match these signatures or the lines do not compile.
    platform::Ref<CCall> (V::*call_get)() const = &V::Call;
    void (V::*call_set)(const platform::Ref<CCall>&) = &V::Call;
    bool (V::*get)() const = &V::Enabled;
    void (V::*set)(bool) = &V::Enabled;
    registry.Add(V::kTypeName, kUserControl, Maker<V>())
        .Member(GetSet<V>(u"Call", u"GUI.CCall", call_get, call_set))
        .Member(GetSet<V>(u"Enabled", u"Boolean", get, set));
  }
  // CropEnabled is registered without a setter, so markup can read it but not assign it.
  registry.Add(VideoPaddingButton::kTypeName, kUserControl, Maker<VideoPaddingButton>())
      .Member(Get<VideoPaddingButton>(u"CropEnabled", u"Boolean", &VideoPaddingButton::CropEnabled));
  {
    using B = VolumeBar;
    double (B::*volume_get)() const = &B::Volume;
    void (B::*volume_set)(double) = &B::Volume;
    bool (B::*active_get)() const = &B::IsActive;
    void (B::*active_set)(bool) = &B::IsActive;
    registry.Add(B::kTypeName, kUserControl, Maker<B>())
        .Member(GetSet<B>(u"Volume", u"Double", volume_get, volume_set))
        .Member(GetSet<B>(u"IsActive", u"Boolean", active_get, active_set));
  }
  registry.Add(SettingsButton::kTypeName, kUserControl, Maker<SettingsButton>());
  {
    using P = SettingsPageAV;
    bool (P::*tracing_get)() const = &P::Tracing;
    void (P::*tracing_set)(bool) = &P::Tracing;
    bool (P::*signaling_get)() const = &P::TraceSignaling;
    void (P::*signaling_set)(bool) = &P::TraceSignaling;
    // The mode is a plain 32-bit integer to XAML, hence Int32 as its type name below, where the
    // two tracing switches use Boolean.
    std::int32_t (P::*mode_get)() const = &P::VideoMode;
    void (P::*mode_set)(std::int32_t) = &P::VideoMode;
    registry.Add(P::kTypeName, kUserControl, Maker<P>())
        .Member(GetSet<P>(u"Tracing", u"Boolean", tracing_get, tracing_set))
        .Member(GetSet<P>(u"TraceSignaling", u"Boolean", signaling_get, signaling_set))
        .Member(GetSet<P>(u"VideoMode", u"Int32", mode_get, mode_set))
        .Member(Get<P>(u"TraceCallsVisibility", kVisibility, &P::TraceCallsVisibility))
        .Member(Get<P>(u"TraceSignalingDataVisibility", kVisibility, &P::TraceSignalingDataVisibility));
  }
  {
    using V = VideoPage;
    platform::Ref<CCall> (V::*call_get)() const = &V::Call;
    void (V::*call_set)(const platform::Ref<CCall>&) = &V::Call;
    bool (V::*remote_get)() const = &V::RemoteVideoEnabled;
    void (V::*remote_set)(bool) = &V::RemoteVideoEnabled;
    // Based on Page, unlike the user controls around it. Contact and AppBarHeight are read-only
    // here, while Call can be assigned; its type name is the one CCall reports as its runtime
    // class.
    registry.Add(V::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<V>())
        .Member(GetSet<V>(u"Call", u"GUI.CCall", call_get, call_set))
        .Member(Get<V>(u"Contact", u"GUI.CContact", &V::Contact))
        .Member(GetSet<V>(u"RemoteVideoEnabled", u"Boolean", remote_get, remote_set))
        .Member(Get<V>(u"AppBarHeight", u"Int32", &V::AppBarHeight));
  }
  // The block is made with its contact, by the contact's active controls only.
  registry.Add(VideoBlock::kTypeName, kUserControl)
      .Member(Get<VideoBlock>(u"Contact", u"GUI.CContact", &VideoBlock::Contact))
      .Member(Get<VideoBlock>(u"Call", u"GUI.CCall", &VideoBlock::Call));
}

// The controls' entries join the GUI's type table wherever they are linked,
// so their layouts bind before the program's table lists them.
static const XamlTypeRegistration kCallControlsTypesRegistered(&RegisterCallControlsTypes);

}  // namespace GUI
