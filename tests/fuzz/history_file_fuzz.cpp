// libFuzzer target: arbitrary bytes as a whole conversation file of the
// history store, read from its end (paging back) and from its start (reading
// forward), each of which may mend it, then appended to. The appended record
// must read back as the newest one, with the id the append gave it, and a
// second read must find nothing more to mend.
// links: core_model
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/model/history/history.h"
#include "core/model/history/history_messages.h"
#include "tests/support/temp_data_root.h"

namespace {

const XOBRA_CString kAccount(u"me@velkin");
const XOBRA_CString kContact(u"you@velkin");

// Records asked for per read: more than the largest input can hold (a frame
// takes at least 16 bytes).
constexpr int kAll = 1 << 16;
constexpr std::size_t kMaxInput = 256 * 1024;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  static velkin_test::TempDataRoot* root = new velkin_test::TempDataRoot();
  const std::filesystem::path folder = root->Local() / "History" / "me@velkin";
  const std::filesystem::path file = folder / "you@velkin";
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  XOBRA_CHistory history;
  XOBRA_CHistoryMessagesList backward;
  history.GetMessages(-1, kAccount, kContact, kAll, backward);
  XOBRA_CHistoryMessagesList forward;
  history.GetMessage(0, kAccount, kContact, kAll, forward);

  // Once mended, the file reads the same number of records both ways and
  // stays as it is.
  const std::string mended = ReadAll(file);
  XOBRA_CHistoryMessagesList backwardAgain;
  history.GetMessages(-1, kAccount, kContact, kAll, backwardAgain);
  XOBRA_CHistoryMessagesList forwardAgain;
  history.GetMessage(0, kAccount, kContact, kAll, forwardAgain);
  Check(backwardAgain.size() == forwardAgain.size());
  Check(ReadAll(file) == mended);

  auto added = std::make_shared<XOBRA_CHistoryMessageRtf>();
  added->m_header.m_account = kAccount;
  added->m_header.m_contact = kContact;
  added->m_header.m_time = 1000;
  added->m_header.m_from = u"me";
  added->m_rtf = XOBRA_CString(u"appended");
  history.AddMessage(added);
  Check(added->m_header.m_messageId >= 0);

  XOBRA_CHistoryMessagesList newest;
  history.GetMessages(-1, kAccount, kContact, 1, newest);
  Check(newest.size() == 1);
  auto text = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(newest.front());
  Check(text != nullptr && text->m_rtf.View() == u"appended");
  Check(newest.front()->m_header.m_messageId == added->m_header.m_messageId);
  return 0;
}
