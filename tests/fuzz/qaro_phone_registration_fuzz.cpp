// libFuzzer target: arbitrary bytes as the JSON answers of the three steps
// of the phone-number registration. The request's stop event is set, so a
// normalisation answer that would chain the next step sends nothing.
// links: core_tazu core_ft
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/tazu/requests/qaro_phone_registration.h"
#include "platform/core/string.h"
#include "platform/threading/sync.h"

namespace {

class Host : public IQaroPhoneRegistrationHost {
 public:
  std::shared_ptr<XOBRA_CIMLoginData> GetPhoneRegistrationLogin() override { return login; }
  void OnPhoneRegistrationSmsRequested(std::shared_ptr<XOBRA_PhoneRegistrationData>) override {}
  void OnPhoneLogin(std::shared_ptr<XOBRA_CTazuLogin>) override {}
  std::shared_ptr<XOBRA_CIMLoginData> login = std::make_shared<XOBRA_CTazuLogin>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::u16string text = platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  const XOBRA_CString body{std::u16string_view(text)};
  auto stop = platform::sync::Event::Create(true, false);
  stop->Set();
  Host host;
  XOBRA_PhoneRegistrationData record(platform::Guid{});
  CQaroPhoneRegistration request(stop, &host, &record);
  (void)request.ParseNormalizeAnswer(body);
  (void)request.ParseValidationAnswer(body);
  (void)request.ParseLoginAnswer(body);
  return 0;
}
