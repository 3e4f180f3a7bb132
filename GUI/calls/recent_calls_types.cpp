#include "GUI/calls/recent_calls_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/calls/call.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/calls/recent_calls_list.h"
#include "GUI/xaml/xaml_type_info.h"

namespace GUI {

void RegisterRecentCallsTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  // A call is made by the call manager only.
  registry.Add(u"GUI.CCall", u"Object");
  {
    // Made with the account's login by the account's controls: no activator.
    using L = RecentCallsList;
    bool (L::*animation_get)() const = &L::EnableNewItemsAnimation;
    void (L::*animation_set)(bool) = &L::EnableNewItemsAnimation;
    registry.Add(L::kTypeName, u"Windows.UI.Xaml.Controls.UserControl")
        .Member(Get<L>(u"ItemsCount", u"Int32", &L::ItemsCount))
        .Member(Get<L>(u"LastCall", u"GUI.CContactDataItem", &L::LastCall))
        .Member(GetSet<L>(u"EnableNewItemsAnimation", u"Boolean", animation_get, animation_set));
  }
  {
    // Made by the account from its history or by the list for a new call.
    using R = CRecentCallDataItem;
    platform::Ref<CCall> (R::*call_get)() const = &R::Call;
    void (R::*call_set)(const platform::Ref<CCall>&) = &R::Call;
    registry.Add(R::kTypeName, u"GUI.CContactDataItem")
        .Member(GetSet<R>(u"Call", u"GUI.CCall", call_get, call_set))
        .Member(Get<R>(u"CallTypeImage", u"Windows.UI.Xaml.Media.Imaging.BitmapImage", &R::CallTypeImage))
        .Member(Get<R>(u"CallStatusText", u"String", &R::CallStatusText))
        .Member(Get<R>(u"CallStartTime", u"Windows.Foundation.DateTime", &R::CallStartTime));
  }
}

// The entries join the GUI's type table wherever the call screens are linked.
static const XamlTypeRegistration kRecentCallsTypesRegistered(&RegisterRecentCallsTypes);

}  // namespace GUI
