// Helpers of the GUI request suites: a UI loop with the fake GUI dispatcher,
// contacts bound to accounts made from stored logins, reading the values of
// a serialised request and building the core's answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GUI/app/gui_request.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "platform/core/box.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace requests_test {

using platform::Guid;
using platform::Ref;
using platform::String;
using Container = Ref<GUI::CValueContainer>;
using Arg = Ref<platform::Object>;

inline Ref<GUI::CBaseIM> VelkinAccount(const char16_t* login = u"user@velkin.net") {
  auto data = platform::make<GUI::CVelkinLoginData>();
  data->Login(login);
  return data->CreateIM();
}

inline Ref<GUI::CBaseIM> TazuAccount(const char16_t* login = u"123456") {
  auto data = platform::make<GUI::CTazuLoginData>();
  data->Login(login);
  return data->CreateIM();
}

template <class ContactClass = GUI::CVelkinContact>
Ref<GUI::CContact> MakeContact(const Ref<GUI::CBaseIM>& account, const char16_t* login, const char16_t* nick = u"") {
  auto c = platform::make<ContactClass>();
  c->Login(login);
  c->Nick(nick);
  c->IM(account);
  return c;
}

// The text under `key`, or "<none>" (absent or null) / "<not a text>".
inline std::string Text(const Container& c, const char16_t* key) {
  if (!c) return "<no container>";
  auto v = c->GetValue(key);
  if (!v) return "<none>";
  auto s = platform::try_unbox<String>(v);
  return s ? s->ToUtf8() : "<not a text>";
}

inline Container Sub(const Container& c, const char16_t* key) {
  return c ? platform::as<GUI::CValueContainer>(c->GetValue(key)) : nullptr;
}

// "login/protocol" of the data's "im_login_data", or "<none>".
inline std::string Account(const Container& data) {
  auto login = Sub(data, u"im_login_data");
  if (!login) return "<none>";
  return Text(login, u"login") + "/" + Text(login, u"protocol");
}

// The keys a container holds, sorted.
inline std::vector<std::string> Keys(const Container& c) {
  std::vector<std::string> keys;
  if (!c) return keys;
  for (auto pair = c->First(); pair; pair = c->Next()) keys.push_back(pair->Key().ToUtf8());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// An answer for the request `id` with the given text values (a null text
// is a present but null value).
inline Container Answer(const Guid& id, std::vector<std::pair<const char16_t*, std::optional<String>>> values = {}) {
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(GUI::kGuiRequestId, platform::box(id));
  for (const auto& [key, value] : values) {
    if (value) {
      c->SetValue(key, platform::box(*value));
    } else {
      c->SetValue(key, nullptr);
    }
  }
  return c;
}

// Records the events of one request as "Started", "Failed:<arg>",
// "Succeeded:<arg>", "Progress:<arg>", where <arg> is "null", "contact",
// "group", a text or the class name of the argument.
class EventLog {
 public:
  EventLog(GUI::CGUIBaseRequest& request, std::vector<std::string>& log, const Ref<platform::Object>& target = nullptr)
      : log_(log), target_(target) {
    Hook(request.Started, "Started");
    Hook(request.Failed, "Failed");
    Hook(request.Succeeded, "Succeeded");
    Hook(request.Progress, "Progress");
  }

 private:
  void Hook(GUI::TypedEvent<Arg>& event, std::string name) {
    auto* log = &log_;
    Ref<platform::Object> target = target_;
    event.add([log, name, target](const Ref<platform::Object>&, const Arg& arg) {
      std::string what;
      if (!arg) {
        what = "null";
      } else if (target && arg.get() == target.get()) {
        what = "target";
      } else if (auto s = platform::try_unbox<String>(arg)) {
        what = s->ToUtf8();
      } else if (auto d = platform::try_unbox<double>(arg)) {
        what = std::to_string(*d);
      } else {
        what = arg->GetRuntimeClassName().ToUtf8();
      }
      log->push_back(name == "Started" ? name : name + ":" + what);
    });
  }
  std::vector<std::string>& log_;
  Ref<platform::Object> target_;
};

// A UI loop with the fake GUI dispatcher and its recording core.
class RequestTest : public ::testing::Test {
 protected:
  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;

  GUI::CRequestList& List() { return *gui_->GetRequestList(); }
  // Sends the request as its creators do (queued on the UI thread) and
  // answers the containers that reached the core since the last call.
  std::vector<Container> Send(const Ref<GUI::CGUIBaseRequest>& r) {
    gui_->Execute([r] { GUI::GetGUIDispatcher()->SendRequest(r); });
    driver_.RunIdle();
    return Posted();
  }
  std::vector<Container> Posted() {
    gui_->root.RunPosted();
    auto sent = gui_->root.Of("OnGuiRequest");
    gui_->root.calls.clear();
    return sent;
  }
  void Answer(const Container& answer) { GUI::RouteGuiRequestResult(List(), answer); }
  void Cancel(const Ref<GUI::CGUIBaseRequest>& r) { GUI::CancelGuiRequest(List(), r->Id(), gui_->GetRootDispatcher()); }
  void AdvanceSeconds(std::int64_t s) { driver_.AdvanceClockTicks(s * platform::Clock::kTicksPerSecond); }
  // A container serialised directly (no list, nothing posted).
  static Container Serialized(GUI::CGUIBaseRequest& r) {
    auto c = platform::make<GUI::CValueContainer>();
    r.Serialize(c);
    return c;
  }
};

}  // namespace requests_test
