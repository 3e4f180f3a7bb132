// The status line of a recent-calls row (CRecentCallDataItem::GetStatusText).
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/call_timer.h"
#include "GUI/calls/recent_call_data_item.h"
#include "core/runtime/text/text_functions.h"

namespace GUI {
namespace {

XOBRA_CString Capitalized(const platform::String& key) {
  return XOBRA_CapitalizeFirst(XOBRA_CString(std::u16string_view(LoadResourceString(key).Str())));
}

// A null dispatcher or call manager counts as not listed, so GetStatusText then falls back to the
// direction word with 00:00 for a call that has not ended.
bool IsListed(const platform::Guid& call_id) {
  auto gui = GetGUIDispatcher();
  platform::Ref<CCallManager> manager = gui ? gui->GetCallManager() : nullptr;
  return manager && manager->FindCall(call_id);
}

}  // namespace

platform::String CRecentCallDataItem::GetStatusText(const platform::String& state_key, std::uint32_t seconds,
                                                    const platform::String& end_reason_key, bool outgoing,
                                                    const platform::Guid& call_id) {
  const platform::String direction_key(outgoing ? u"call_direction_outgoing" : u"call_direction_incoming");
  if (state_key.Str() == u"call_state_terminated") {
    XOBRA_CString text = Capitalized(direction_key);
    // A length above zero wins over the end reason: with 65 seconds and a reason key, the text is
    // the direction word followed by CallDurationText(65), and the reason is not even looked up.
    if (seconds > 0) {
      text += u",  ";
      text += XOBRA_CString(std::u16string_view(CallDurationText(seconds).Str()));
      return text.ToPlatformString();
    }
    if (!end_reason_key.IsEmpty()) {
      XOBRA_CString reason(std::u16string_view(LoadResourceString(end_reason_key).Str()));
      // A key whose text loads empty adds nothing, so no comma is left hanging after the direction
      // word. The reason is lower-cased because it continues the line that the capitalized
      // direction word begins.
      if (!reason.IsEmpty()) {
        reason.MakeLower();
        text += u", ";
        text += reason;
      }
    }
    return text.ToPlatformString();
  }
  if (!IsListed(call_id)) {
    XOBRA_CString text = Capitalized(direction_key);
    text += u", 00:00";
    return text.ToPlatformString();
  }
  if (state_key.IsEmpty()) return platform::String();
  return Capitalized(state_key).ToPlatformString();
}

}  // namespace GUI
