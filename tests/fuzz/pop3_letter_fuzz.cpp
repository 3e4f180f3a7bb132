// libFuzzer target: arbitrary bytes read as a MIME letter of an offline
// message (code page 1251, CR LF made LF), and whatever parses converted
// into an incoming message body and read back.
// links: core_dwex
#include <cstddef>
#include <cstdint>

#include "core/dwex/message_packets.h"
#include "core/dwex/pop3_letter.h"
#include "platform/text/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  XOBRA_CString text = DwexTextFromBytes(data, size, platform::text::CP_1251);
  text.Replace(u"\r\n", u"\n");
  XOBRA_CPop3Letter letter;
  if (!letter.Parse(text)) return 0;
  for (const auto& part : letter.GetParts()) (void)part->m_text.GetLength();
  XOBRA_CBufferOutputStream body;
  if (!DwexMessageOfflineMessageAck::ConvertLetter(letter, body)) return 0;
  DwexMessageOfflineMessageAck packet(std::make_shared<dwex_packet_header_t>());
  DwexInputStream in(body.GetData(), static_cast<std::size_t>(body.GetSize()));
  (void)packet.ReadIncoming(in);
  return 0;
}
