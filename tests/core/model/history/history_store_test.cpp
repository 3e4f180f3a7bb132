// The history store: frames on disk, paging, lookups, in-place updates,
// recovery from damaged files, previews, logins that must stay inside the
// data root.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/model/history/history.h"
#include "core/model/history/history_file_messages.h"
#include "core/model/history/history_messages.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "history_test_support.h"
#include "platform/core/box.h"
#include "platform/storage/application_data.h"
#include "platform/storage/future_access_list.h"

using namespace history_test;
using platform::Guid;
using platform::Ref;

namespace {

// Default conversation of the helpers below. FilePath() repeats both names as plain strings, so
// they must change together, and a login containing characters that get escaped on disk would no
// longer match its path there.
const XOBRA_CString kAccount(u"me@velkin");
const XOBRA_CString kContact(u"you@velkin");

// The id is left at -1, which means "never stored", until AddMessage writes the frame's offset
// into it. With sender and time fixed, two texts of equal length between the same logins give
// records of equal length, which the update and damage tests rely on.
std::shared_ptr<XOBRA_CHistoryMessageRtf> Text(const std::u16string& rtf, const XOBRA_CString& account = kAccount,
                                               const XOBRA_CString& contact = kContact) {
  auto r = std::make_shared<XOBRA_CHistoryMessageRtf>();
  r->m_header.m_account = account;
  r->m_header.m_contact = contact;
  r->m_header.m_time = 1000;
  r->m_header.m_from = u"me";
  r->m_rtf = XOBRA_CString(std::u16string_view(rtf));
  return r;
}

// No file is attached, only a path that fits its field. An update can therefore put another
// fitting path in its place without changing the record's length.
std::shared_ptr<XOBRA_CHistoryMessageFileTransfer> Transfer(const Guid& guid, std::int32_t state) {
  auto r = std::make_shared<XOBRA_CHistoryMessageFileTransfer>();
  r->m_header.m_account = kAccount;
  r->m_header.m_contact = kContact;
  r->m_operationGuid = guid;
  r->m_messageState = state;
  r->m_filePath = u"/nowhere/file.bin";
  return r;
}

// A null pointer or a record of another class yields the marker text, since the cast of either
// gives null. A failed lookup then shows up as a readable mismatch instead of a crash.
std::u16string RtfOf(const std::shared_ptr<XOBRA_CHistoryMessage>& record) {
  auto text = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(record);
  return text ? std::u16string(text->m_rtf.View()) : u"<not text>";
}

std::vector<std::u16string> Texts(const XOBRA_CHistoryMessagesList& list) {
  std::vector<std::u16string> out;
  for (const auto& r : list) out.push_back(RtfOf(r));
  return out;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  // Takes names as they stand on disk, so a login that is escaped there has to be passed in its
  // escaped form.
  std::filesystem::path FilePath(const std::string& account = "me@velkin", const std::string& contact = "you@velkin") {
    return root_.HistoryFolder() / account / contact;
  }
  // Adds texts "m0", "m1", ... and answers their ids.
  std::vector<std::int64_t> AddTexts(int count, int from = 0) {
    // Ids are byte offsets of frames, taken from the record after AddMessage has filled them in. A
    // second batch passes `from` to go on numbering, so that each text stays unique in the file.
    std::vector<std::int64_t> ids;
    for (int i = from; i < from + count; ++i) {
      auto r = Text(u"m" + platform::Utf8ToUtf16(std::to_string(i)));
      history_.AddMessage(r);
      ids.push_back(r->m_header.m_messageId);
    }
    return ids;
  }
  // A start of -1 reads the newest records; any other start reads those before it, without the
  // record at start itself. GetMessages must answer true even when the page comes back empty, as
  // it does for a conversation with no file.
  XOBRA_CHistoryMessagesList Page(std::int64_t start, int count = XOBRA_CHistory::kFirstPageSize) {
    XOBRA_CHistoryMessagesList list;
    EXPECT_TRUE(history_.GetMessages(start, kAccount, kContact, count, list));
    return list;
  }

  TempDataRoot root_;
  ScopedSettings scoped_;
  // Member order matters: the data root exists before the settings and outlives them, and this
  // reference can be bound only once scoped_ is built. Calls through history_ skip the lock and
  // counters of FakeSettings; calls through scoped_.settings pass through them.
  XOBRA_CHistory& history_ = *scoped_.settings->history;
};

}  // namespace

TEST_F(HistoryStoreTest, FirstRecordCreatesTheFileAndFramesAreByteExact) {
  auto first = Text(u"hi");
  history_.AddMessage(first);
  EXPECT_EQ(first->m_header.m_messageId, 0);
  const Bytes record = Serialize(*first);
  // A frame is the record's size twice, the record, then the size twice again, each size being
  // four big-endian bytes. The copies let a reader walk the file from either end and notice
  // damage. A record of 100 bytes takes 8 + 100 + 8 = 116.
  Bytes frame = BE32(static_cast<std::uint32_t>(record.size()));
  Append(frame, BE32(static_cast<std::uint32_t>(record.size())));
  Append(frame, record);
  Append(frame, BE32(static_cast<std::uint32_t>(record.size())));
  Append(frame, BE32(static_cast<std::uint32_t>(record.size())));
  EXPECT_EQ(ReadFileBytes(FilePath()), frame);

  auto second = Text(u"there");
  history_.AddMessage(second);
  // The id is the offset at which the frame starts, so the second record's id is the whole length
  // of the first frame: the record plus 16 bytes of sizes.
  EXPECT_EQ(second->m_header.m_messageId, static_cast<std::int64_t>(record.size()) + 16);
  EXPECT_EQ(ReadFileBytes(FilePath()).size(), frame.size() + Serialize(*second).size() + 16);
  EXPECT_TRUE(std::filesystem::is_directory(root_.HistoryFolder() / "me@velkin"));

  history_.AddMessage(nullptr);  // ignored
}

TEST_F(HistoryStoreTest, ThreeRecordsComeBackOldestFirstWithTheirIds) {
  const auto ids = AddTexts(3);
  auto page = Page(-1);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(Texts(page), (std::vector<std::u16string>{u"m0", u"m1", u"m2"}));
  std::size_t i = 0;
  for (const auto& r : page) {
    EXPECT_EQ(r->m_header.m_messageId, ids[i++]);
    EXPECT_EQ(r->m_header.m_account, kAccount);
    EXPECT_EQ(r->m_header.m_contact, kContact);
    EXPECT_EQ(r->m_header.m_from, XOBRA_CString(u"me"));
  }

  // The start is exclusive: reading back from m1's offset gives m0 alone, which is why the id of a
  // page's oldest record can serve as the start of the next page.
  page = Page(ids[1]);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page.front()->m_header.m_messageId, 0);

  // Nothing lies before the first record; a page of 2 takes the newest two.
  EXPECT_TRUE(Page(0).empty());
  EXPECT_EQ(Texts(Page(-1, 2)), (std::vector<std::u16string>{u"m1", u"m2"}));

  // Records go in front of what the list holds.
  XOBRA_CHistoryMessagesList list;
  list.push_back(Text(u"later"));
  history_.GetMessages(ids[2], kAccount, kContact, 20, list);
  EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"m0", u"m1", u"later"}));
}

TEST_F(HistoryStoreTest, ManyRecordsPageBackTwentyThenFifty) {
  const int total = 130;
  const auto ids = AddTexts(total);
  auto& settings = *scoped_.settings;
  std::vector<std::u16string> seen;
  std::vector<std::size_t> pageSizes;
  std::int64_t position = -1;
  for (;;) {
    XOBRA_CHistoryMessagesList page;
    // LoadHistoryMessages picks the page size from the position: 20 for -1, 50 for anything else.
    // The 130 records thus arrive as 20 + 50 + 50 + 10.
    EXPECT_TRUE(settings.LoadHistoryMessages(position, kAccount, kContact, page));
    if (page.empty()) break;
    pageSizes.push_back(page.size());
    auto texts = Texts(page);
    // Pages come newest first, but each is ordered oldest first inside, so every page goes in
    // front of what was gathered before.
    seen.insert(seen.begin(), texts.begin(), texts.end());
    position = page.front()->m_header.m_messageId;
    // Offset 0 is the first frame, so nothing older can follow and the loop ends without one more,
    // empty read.
    if (position == 0) break;
  }
  EXPECT_EQ(pageSizes, (std::vector<std::size_t>{20, 50, 50, 10}));
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) EXPECT_EQ(seen[i], u"m" + platform::Utf8ToUtf16(std::to_string(i)));
}

TEST_F(HistoryStoreTest, ForwardReadsFindOneRecordById) {
  const auto ids = AddTexts(3);
  auto& settings = *scoped_.settings;
  EXPECT_EQ(RtfOf(settings.GetHistoryMessage(ids[1], kAccount, kContact)), u"m1");
  EXPECT_EQ(settings.GetHistoryMessage(ids[2], kAccount, kContact)->m_header.m_messageId, ids[2]);
  // A negative position reads from the start of the file. UpdateMessage and SetStateAt must not
  // share this leniency, or an unsaved record with id -1 would hit m0.
  EXPECT_EQ(RtfOf(settings.GetHistoryMessage(-5, kAccount, kContact)), u"m0");
  EXPECT_FALSE(settings.GetHistoryMessage(ids[1] + 3, kAccount, kContact));   // not a frame start
  EXPECT_FALSE(settings.GetHistoryMessage(1 << 20, kAccount, kContact));      // past the end
  EXPECT_FALSE(settings.GetHistoryMessage(0, kAccount, u"nobody"));

  XOBRA_CHistoryMessagesList list;
  history_.GetMessage(0, kAccount, kContact, 3, list);
  // Forward reads also put each record in front of the list, so several of them come back newest
  // first, the reverse of what GetMessages gives.
  EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"m2", u"m1", u"m0"}));
}

TEST_F(HistoryStoreTest, MissingConversationReadsNothing) {
  EXPECT_TRUE(Page(-1).empty());
  // Reading must leave no trace: looking at a conversation that has no file creates no folder.
  EXPECT_FALSE(std::filesystem::exists(root_.HistoryFolder()));
  EXPECT_FALSE(history_.UpdateMessage(Text(u"x")));
  EXPECT_FALSE(history_.SetStateAt(kAccount, kContact, 1, 0));
  EXPECT_FALSE(history_.SetStateByGuid(kAccount, kContact, 1, XOBRA_NewGuid()));
  EXPECT_FALSE(history_.OpenPreview(kAccount, kContact, u"{x}"));
}

TEST_F(HistoryStoreTest, UpdateInPlaceWithTheSameLengthOnly) {
  const auto ids = AddTexts(3);
  const Bytes before = ReadFileBytes(FilePath());

  // "M1" is as long as "m1", so the new record fits the old frame exactly. A longer one would run
  // into m2's frame or shift the offsets that serve as ids, and is refused.
  auto changed = Text(u"M1");
  changed->m_header.m_messageId = ids[1];
  EXPECT_TRUE(scoped_.settings->RewriteHistoryMessage(changed));
  EXPECT_EQ(ReadFileBytes(FilePath()).size(), before.size());
  EXPECT_EQ(Texts(Page(-1)), (std::vector<std::u16string>{u"m0", u"M1", u"m2"}));

  const Bytes afterSame = ReadFileBytes(FilePath());
  auto longer = Text(u"much longer");
  longer->m_header.m_messageId = ids[1];
  EXPECT_FALSE(history_.UpdateMessage(longer));
  EXPECT_EQ(ReadFileBytes(FilePath()), afterSame);

  // A record that was never stored does not overwrite the first one.
  auto unsaved = Text(u"XX");
  // "XX" has the length of "m0", so the length check alone would let it through; it is the id of
  // -1 that has to stop the write.
  ASSERT_EQ(unsaved->m_header.m_messageId, -1);
  EXPECT_FALSE(history_.UpdateMessage(unsaved));
  EXPECT_EQ(ReadFileBytes(FilePath()), afterSame);
  EXPECT_EQ(Texts(Page(-1)).front(), u"m0");

  // An id that is not a frame start changes nothing either.
  auto misplaced = Text(u"m9");
  // Again the length matches m1, which leaves the frame check as the only ground for refusing.
  misplaced->m_header.m_messageId = ids[1] + 1;
  EXPECT_FALSE(history_.UpdateMessage(misplaced));
  EXPECT_EQ(ReadFileBytes(FilePath()), afterSame);
}

TEST_F(HistoryStoreTest, StateUpdatesAtAnIdAndByContainer) {
  // The text takes offset 0, so the transfer gets an id above 0 and position 0 can stand for a
  // record that has no state.
  AddTexts(1);
  auto transfer = Transfer(XOBRA_NewGuid(), 1);
  history_.AddMessage(transfer);
  const std::int64_t id = transfer->m_header.m_messageId;
  auto& settings = *scoped_.settings;

  EXPECT_TRUE(settings.SetHistoryMessageState(kAccount, kContact, 5, id));
  auto stored = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileTransfer>(settings.GetHistoryMessage(id, kAccount, kContact));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->m_messageState, 5);
  // The answer tells whether the stored record changed, not whether it was found: setting 5 over 5
  // gives false.
  EXPECT_FALSE(settings.SetHistoryMessageState(kAccount, kContact, 5, id));  // nothing changes
  EXPECT_FALSE(settings.SetHistoryMessageState(kAccount, kContact, 6, 0));   // a text record
  EXPECT_FALSE(settings.SetHistoryMessageState(kAccount, kContact, 6, -1));

  auto local = platform::storage::ApplicationData::Current()->LocalFolder();
  auto file = local->CreateFile(u"sent.bin");
  auto values = platform::make<GUI::CValueContainer>();
  values->SetValue(u"operation_contact_upload_file", Ref<platform::Object>(file));
  values->SetValue(u"message_state", platform::box(std::int32_t{7}));
  // One call changes state, path and access token together. It succeeds although path and token
  // differ from the stored ones, because texts that fit their fields leave the record's length as
  // it was.
  EXPECT_TRUE(settings.UpdateHistoryMessage(kAccount, kContact, values, id));
  stored = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileTransfer>(settings.GetHistoryMessage(id, kAccount, kContact));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->m_messageState, 7);
  EXPECT_EQ(stored->m_filePath.ToPlatformString(), file->Path());
  EXPECT_FALSE(stored->m_accessToken.IsEmpty());
  ASSERT_TRUE(stored->m_file);
  EXPECT_EQ(stored->m_file->FsPath(), file->FsPath());

  // A path too long for its field took more room; the file's own shorter
  // path would change the record's length, so the update is refused.
  auto longPath = Transfer(XOBRA_NewGuid(), 1);
  longPath->m_filePath = XOBRA_CString(std::u16string_view(std::u16string(600, u'p')));
  history_.AddMessage(longPath);
  const Bytes before = ReadFileBytes(FilePath());
  values->SetValue(u"message_state", platform::box(std::int32_t{8}));
  EXPECT_FALSE(settings.UpdateHistoryMessage(kAccount, kContact, values, longPath->m_header.m_messageId));
  // The container also carried a new state, 8, which would have fitted. The whole update is
  // refused, with no part of it written.
  EXPECT_EQ(ReadFileBytes(FilePath()), before);
  EXPECT_FALSE(settings.UpdateHistoryMessage(kAccount, kContact, values, -1));
}

TEST_F(HistoryStoreTest, StateByGuidFindsTheNewestMatchBeyondAnyPage) {
  // The file holds 1 + 60 + 1 + 60 + 1 + 3 = 126 records. The oldest transfer has 125 records
  // after it, more than the pages of 20 and 50 together, so a search limited to pages would miss
  // it.
  const Guid old = XOBRA_NewGuid();
  const Guid shared = XOBRA_NewGuid();
  auto oldest = Transfer(old, 1);
  history_.AddMessage(oldest);
  AddTexts(60);
  auto olderTwin = Transfer(shared, 1);
  history_.AddMessage(olderTwin);
  AddTexts(60, 60);
  auto newerTwin = Transfer(shared, 1);
  history_.AddMessage(newerTwin);
  AddTexts(3, 120);
  auto& settings = *scoped_.settings;

  EXPECT_TRUE(settings.SetHistoryMessageStateById(kAccount, kContact, 9, shared));
  // Reads the state back from disk, since the objects held by the test keep their old value. -100
  // marks a failed lookup and equals no state used here.
  auto state = [&](const std::shared_ptr<XOBRA_CHistoryMessageFileTransfer>& r) {
    auto s = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileTransfer>(
        settings.GetHistoryMessage(r->m_header.m_messageId, kAccount, kContact));
    return s ? s->m_messageState : -100;
  };
  // Both twins carry the same guid. The search runs from the newest record and stops at the first
  // match, so the older twin keeps its 1.
  EXPECT_EQ(state(newerTwin), 9);
  EXPECT_EQ(state(olderTwin), 1);

  EXPECT_TRUE(settings.SetHistoryMessageStateById(kAccount, kContact, 4, old));
  EXPECT_EQ(state(oldest), 4);
  EXPECT_FALSE(settings.SetHistoryMessageStateById(kAccount, kContact, 4, old));  // already 4
  EXPECT_FALSE(settings.SetHistoryMessageStateById(kAccount, kContact, 4, XOBRA_NewGuid()));
  EXPECT_EQ(Page(-1, 200).size(), 126u);
}

TEST_F(HistoryStoreTest, TornTailIsCutOffAndTheRestKept) {
  AddTexts(3);
  const Bytes intact = ReadFileBytes(FilePath());
  // A frame whose writing stopped part way.
  Bytes torn = intact;
  // The sizes promise a frame of 8 + 40 + 8 = 56 bytes, but only 20 are written: the leading pair
  // and 12 bytes of record, with no trailing pair.
  Append(torn, BE32(40));
  Append(torn, BE32(40));
  Append(torn, Bytes(12, 0x55));
  WriteFileBytes(FilePath(), torn);

  EXPECT_EQ(Texts(Page(-1)), (std::vector<std::u16string>{u"m0", u"m1", u"m2"}));
  // A plain read does the mending: it cuts the file back to the end of the last whole frame.
  EXPECT_EQ(ReadFileBytes(FilePath()), intact);

  // Adding after a torn tail puts the new frame where the tail began.
  WriteFileBytes(FilePath(), torn);
  auto next = Text(u"m3");
  history_.AddMessage(next);
  // The id equals the intact length, so the tail was cut before the frame was written. Appending
  // behind the torn bytes would have left them between two good frames.
  EXPECT_EQ(next->m_header.m_messageId, static_cast<std::int64_t>(intact.size()));
  EXPECT_EQ(Texts(Page(-1)), (std::vector<std::u16string>{u"m0", u"m1", u"m2", u"m3"}));

  // A few stray bytes are a torn tail as well.
  Bytes stray = ReadFileBytes(FilePath());
  const std::size_t good = stray.size();
  // Three bytes are fewer than one size field, so this tail cannot even be read as the beginning
  // of a frame.
  Append(stray, {0x00, 0x01, 0x02});
  WriteFileBytes(FilePath(), stray);
  EXPECT_EQ(Page(-1).size(), 4u);
  EXPECT_EQ(ReadFileBytes(FilePath()).size(), good);
}

TEST_F(HistoryStoreTest, DamagedFrameIsDroppedAndTheOthersKeepTheirIds) {
  const auto ids = AddTexts(5);
  const std::size_t size = ReadFileBytes(FilePath()).size();
  struct Damage {
    const char* what;
    // `start` is the first byte of m1's frame and `end` is one past its last. The first two cases
    // alter the lowest byte of one size, so the copies in that pair disagree. The third fills the
    // frame with 0xAA: its copies agree again, but on a size far beyond the file, so agreement
    // alone proves nothing.
    std::function<void(Bytes&, std::size_t start, std::size_t end)> apply;
  };
  const std::vector<Damage> damages = {
      {"leading pair", [](Bytes& b, std::size_t s, std::size_t) { b[s + 3] ^= 0x01; }},
      {"trailing pair", [](Bytes& b, std::size_t, std::size_t e) { b[e - 1] ^= 0x01; }},
      {"both pairs", [](Bytes& b, std::size_t s, std::size_t e) { std::fill(b.begin() + s, b.begin() + e, 0xAA); }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::filesystem::remove(FilePath());
    // Each case starts from a rebuilt file. The same texts in the same order land on the same
    // offsets, so the ids taken before the loop still hold.
    AddTexts(5);
    Bytes bytes = ReadFileBytes(FilePath());
    damage.apply(bytes, static_cast<std::size_t>(ids[1]), static_cast<std::size_t>(ids[2]));
    WriteFileBytes(FilePath(), bytes);

    auto page = Page(-1);
    EXPECT_EQ(Texts(page), (std::vector<std::u16string>{u"m0", u"m2", u"m3", u"m4"}));
    std::vector<std::int64_t> kept;
    for (const auto& r : page) kept.push_back(r->m_header.m_messageId);
    EXPECT_EQ(kept, (std::vector<std::int64_t>{ids[0], ids[2], ids[3], ids[4]}));
    // The damaged frame's room stays in the file. Closing the gap would move m2 and those after
    // it, and ids held elsewhere would then point to the wrong places.
    EXPECT_EQ(ReadFileBytes(FilePath()).size(), size);
    // Mended: later reads and updates work without further repair.
    const Bytes mended = ReadFileBytes(FilePath());
    EXPECT_EQ(Page(-1).size(), 4u);
    EXPECT_EQ(ReadFileBytes(FilePath()), mended);
    auto changed = Text(u"M3");
    changed->m_header.m_messageId = ids[3];
    EXPECT_TRUE(history_.UpdateMessage(changed));
  }
}

TEST_F(HistoryStoreTest, TwoDamagedFramesLoseOnlyThemselves) {
  const auto ids = AddTexts(6);
  Bytes bytes = ReadFileBytes(FilePath());
  // Each damaged frame keeps one good pair, the leading one for m1 and the trailing one for m4.
  // The records m2 and m3 lie between the two, so they survive only if the repair of one frame
  // does not swallow its neighbours.
  bytes[static_cast<std::size_t>(ids[2]) - 1] ^= 0x01;  // trailing pair of m1
  bytes[static_cast<std::size_t>(ids[4]) + 2] ^= 0x01;  // leading pair of m4
  WriteFileBytes(FilePath(), bytes);
  EXPECT_EQ(Texts(Page(-1)), (std::vector<std::u16string>{u"m0", u"m2", u"m3", u"m5"}));
}

TEST_F(HistoryStoreTest, RecordThatDoesNotParseIsSkippedWithoutRepair) {
  const auto ids = AddTexts(3);
  Bytes bytes = ReadFileBytes(FilePath());
  // The type code of m1 (header offset 18 in the record) becomes 99.
  bytes[static_cast<std::size_t>(ids[1]) + 8 + 18] = 99;
  WriteFileBytes(FilePath(), bytes);
  EXPECT_EQ(Texts(Page(-1)), (std::vector<std::u16string>{u"m0", u"m2"}));
  // All four sizes of m1's frame are still right, so the frame counts as whole and its bytes stay
  // in place. Only damage to the framing makes a read change the file.
  EXPECT_EQ(ReadFileBytes(FilePath()), bytes);
  // A skipped record still uses up its place in the page.
  EXPECT_EQ(Texts(Page(-1, 2)), (std::vector<std::u16string>{u"m2"}));
}

TEST_F(HistoryStoreTest, PositionsThatAreNoFrameStartChangeNothing) {
  const auto ids = AddTexts(3);
  const Bytes bytes = ReadFileBytes(FilePath());
  EXPECT_TRUE(Page(ids[1] + 5).empty());
  EXPECT_TRUE(Page(static_cast<std::int64_t>(bytes.size()) + 100).empty());
  // Four bytes before m2 stand the last size of m1's frame and then the first size of m2's. The
  // texts are equally long, so these two agree and look like a leading pair; the position must
  // still be refused as no frame start.
  EXPECT_FALSE(history_.SetStateAt(kAccount, kContact, 3, ids[2] - 4));
  EXPECT_FALSE(history_.UpdateAt(kAccount, kContact, platform::make<GUI::CValueContainer>(), ids[1] + 1));
  EXPECT_EQ(ReadFileBytes(FilePath()), bytes);
}

TEST_F(HistoryStoreTest, PreviewIsSavedWhileTheRecordIsStoredAndOpensAgain) {
  auto& settings = *scoped_.settings;
  auto upload = std::make_shared<XOBRA_CHistoryMessageFileUpload>();
  upload->m_header.m_account = kAccount;
  upload->m_header.m_contact = kContact;
  upload->m_previewId = XOBRA_NewGuid();
  upload->m_uploadType = 2;
  const Bytes image = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5};
  upload->m_previewStream = platform::make<platform::storage::InMemoryRandomAccessStream>(image);

  // AddMessage runs under the settings' lock and, while storing the record, calls back into
  // SaveHistoryFile on the same thread. The lock has to be recursive, or this call would never
  // return.
  settings.AppendHistoryMessage(upload);
  EXPECT_EQ(upload->m_header.m_messageId, 0);
  EXPECT_GE(settings.saveFileCalls, 1);
  EXPECT_GE(settings.maxDepth, 2);  // the store was entered again while it held its lock

  const XOBRA_CString name(upload->m_previewId.ToString().View());
  // Previews sit beside the conversation's file, in a folder named after the contact with
  // "##preview" added, one file per preview id.
  const auto previewFile = root_.HistoryFolder() / "me@velkin" / "you@velkin##preview" /
                           upload->m_previewId.ToString().ToUtf8();
  EXPECT_EQ(ReadFileBytes(previewFile), image);
  auto opened = settings.OpenHistoryFile(kAccount, kContact, name);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->ReadAll(), image);
  EXPECT_FALSE(opened->CanWrite());

  // A shorter preview under the same name replaces it whole.
  auto small = platform::make<platform::storage::InMemoryRandomAccessStream>(Bytes{7, 7});
  EXPECT_TRUE(settings.SaveHistoryFile(kAccount, kContact, name, small));
  // The first image had 9 bytes. Overwriting without truncating would leave its last 7 behind the
  // new 2.
  EXPECT_EQ(ReadFileBytes(previewFile), (Bytes{7, 7}));
  EXPECT_FALSE(history_.SavePreview(kAccount, kContact, name, nullptr));
  EXPECT_FALSE(settings.OpenHistoryFile(kAccount, kContact, u"{missing}"));

  // The record itself reads back.
  auto page = Page(-1);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(page.front())->m_previewId,
            upload->m_previewId);
}

TEST_F(HistoryStoreTest, FileKeptThroughTheFutureAccessListAfterARestart) {
  auto local = platform::storage::ApplicationData::Current()->LocalFolder();
  auto docs = local->CreateFolder(u"docs");
  auto file = docs->CreateFile(u"report.pdf");
  {
    auto upload = std::make_shared<XOBRA_CHistoryMessageFileUpload>();
    upload->m_header.m_account = kAccount;
    upload->m_header.m_contact = kContact;
    upload->m_uploadType = 2;
    upload->m_file = file;
    // This has to come before AddMessage: the token is part of the stored record, and a token
    // obtained later would not reach the file.
    ASSERT_TRUE(upload->RememberFile());
    history_.AddMessage(upload);
  }
  // The file moves on disk and its entry follows it: the record finds it by
  // token, not by the path it was stored with.
  const auto moved = local->FsPath() / "report-moved.pdf";
  std::filesystem::rename(file->FsPath(), moved);
  auto list = platform::storage::StorageApplicationPermissions::FutureAccessList();
  // Taking the front entry relies on the upload's file being the only one in the list. Reusing its
  // token below keeps the stored record valid while the entry points to the new place.
  const platform::String token = list->Entries().front().Token;
  list->AddOrReplace(token, Ref<platform::storage::IStorageItem>(platform::storage::StorageFile::GetFileFromFsPath(moved)));

  // A new store object shares no memory with the one that wrote the record, so everything found
  // below comes from the file and the access list.
  XOBRA_CHistory restarted;
  XOBRA_CHistoryMessagesList page;
  restarted.GetMessages(-1, kAccount, kContact, 20, page);
  ASSERT_EQ(page.size(), 1u);
  auto back = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(page.front());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_accessToken.ToPlatformString(), token);
  ASSERT_TRUE(back->m_file);
  EXPECT_EQ(back->m_file->FsPath(), moved);
}

TEST_F(HistoryStoreTest, HostileLoginsStayInsideTheDataRoot) {
  const std::vector<std::u16string> logins = {u"../x", u"a/b", u"..\\x", u"", u"..", u".", u"../../../../x",
                                              u"x##preview", u"C:\\Windows", u"/etc/passwd"};
  for (const auto& account : logins) {
    for (const auto& contact : logins) {
      const XOBRA_CString a{std::u16string_view(account)};
      const XOBRA_CString c{std::u16string_view(contact)};
      auto r = Text(u"t", a, c);
      history_.AddMessage(r);
      ASSERT_GE(r->m_header.m_messageId, 0) << platform::Utf16ToUtf8(account) << " / " << platform::Utf16ToUtf8(contact);
      // The preview name tries to climb out of its folder too, so names need the same escaping as
      // logins.
      EXPECT_TRUE(history_.SavePreview(a, c, u"../../p", platform::make<platform::storage::InMemoryRandomAccessStream>(Bytes{1})));
      XOBRA_CHistoryMessagesList page;
      history_.GetMessages(-1, a, c, 20, page);
      // Each pair of logins is used once, so exactly one record also proves that no two pairs
      // ended up in the same file; a clash would show two.
      ASSERT_EQ(page.size(), 1u);
      EXPECT_TRUE(history_.OpenPreview(a, c, u"../../p"));
    }
  }
  // Nothing outside the data root, and below the local folder nothing
  // outside "History"; one file per pair of logins.
  auto outside = [](const std::filesystem::path& path, const std::filesystem::path& folder) {
    // A path below the folder has a relative form that does not begin with "..". Only a whole
    // first component counts, so an escaped name that merely contains dots passes.
    const auto rel = std::filesystem::relative(path, folder);
    return rel.empty() || *rel.begin() == "..";
  };
  for (auto it = std::filesystem::recursive_directory_iterator(root_.Base());
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    EXPECT_FALSE(outside(it->path(), root_.Root())) << it->path();
  }
  std::size_t files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root_.Root() / "local");
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->path() == root_.HistoryFolder()) continue;
    EXPECT_FALSE(outside(it->path(), root_.HistoryFolder())) << it->path();
    const auto rel = std::filesystem::relative(it->path(), root_.HistoryFolder());
    // Two components mean account/contact, the conversation files. Previews lie one level deeper
    // and are not counted. With 10 logins on each side the total must be 100.
    if (it->is_regular_file() && std::distance(rel.begin(), rel.end()) == 2) ++files;
  }
  EXPECT_EQ(files, logins.size() * logins.size());
  // Escapes are a percent sign and the character's hex code: 2E is the dot, 2F the slash. In
  // "../x" the leading dot and the slash are escaped and the second dot is kept, which is enough
  // to stop the name from meaning a parent folder.
  EXPECT_TRUE(std::filesystem::exists(root_.HistoryFolder() / "%2E.%2Fx"));
  EXPECT_TRUE(std::filesystem::exists(root_.HistoryFolder() / "a%2Fb"));
  EXPECT_TRUE(std::filesystem::exists(root_.HistoryFolder() / "%"));

  for (const auto& account : logins) {
    for (const auto& contact : logins) {
      EXPECT_TRUE(history_.DeleteConversation(XOBRA_CString{std::u16string_view(account)},
                                              XOBRA_CString{std::u16string_view(contact)}));
    }
  }
  for (auto it = std::filesystem::recursive_directory_iterator(root_.HistoryFolder());
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    EXPECT_TRUE(it->is_directory()) << it->path();  // only the account folders remain
  }
}

TEST_F(HistoryStoreTest, DeleteConversationRemovesFileAndPreviews) {
  AddTexts(2);
  history_.SavePreview(kAccount, kContact, u"{p}", platform::make<platform::storage::InMemoryRandomAccessStream>(Bytes{1}));
  // A second contact under the same account: deleting one conversation must leave the account
  // folder and its other files alone.
  auto other = Text(u"o", kAccount, u"other");
  history_.AddMessage(other);
  auto& settings = *scoped_.settings;

  EXPECT_TRUE(settings.DeleteHistory(kAccount, kContact));
  EXPECT_FALSE(std::filesystem::exists(FilePath()));
  EXPECT_FALSE(std::filesystem::exists(root_.HistoryFolder() / "me@velkin" / "you@velkin##preview"));
  EXPECT_TRUE(Page(-1).empty());
  EXPECT_TRUE(std::filesystem::exists(FilePath("me@velkin", "other")));

  // Nothing stored: the preview folder is made and removed again.
  EXPECT_TRUE(settings.DeleteHistory(u"new@velkin", u"nobody"));
  EXPECT_FALSE(std::filesystem::exists(root_.HistoryFolder() / "new@velkin" / "nobody##preview"));
}

// Random damage to a history file never crashes the store, and after one
// pass the file walks cleanly from its end to its start.
TEST_F(HistoryStoreTest, RandomlyDamagedFilesAreMendedOnce) {
  // Eight records in all, with a transfer between the texts so that the damage also meets a second
  // record class and the search by guid has something to compare.
  AddTexts(4);
  history_.AddMessage(Transfer(XOBRA_NewGuid(), 1));
  AddTexts(3, 4);
  const Bytes pristine = ReadFileBytes(FilePath());
  // The fixed seed gives the same sequence of numbers on each run, so the round shown by a failure
  // leads back to the same kind and place of damage. The transfer's guid is new each time.
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very short cycles, the lowest simply
    // alternating. Dropping eight of them keeps the small remainders taken below from falling into
    // a pattern.
    return seed >> 8;
  };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    Bytes damaged = pristine;
    switch (next() % 3) {
      case 0:  // a few bytes changed anywhere
        for (int i = 0, n = 1 + static_cast<int>(next() % 3); i < n; ++i) {
          damaged[next() % damaged.size()] = static_cast<std::uint8_t>(next());
        }
        break;
      case 1:  // cut short
        // The new length runs from 0 to one less than the old, so at least one byte goes and an
        // empty file is possible.
        damaged.resize(next() % damaged.size());
        break;
      default:  // a run of bytes overwritten
        // Overwrites 1 to 64 bytes and stops early at the end of the file, so the length never
        // changes here.
        for (std::size_t at = next() % damaged.size(), n = 1 + next() % 64; n > 0 && at < damaged.size(); --n, ++at) {
          damaged[at] = static_cast<std::uint8_t>(next());
        }
        break;
    }
    WriteFileBytes(FilePath(), damaged);
    const std::size_t read = Page(-1, 100).size();
    // Only an upper bound can be checked: a changed byte may receive its old value or fall inside
    // a text, losing nothing, while other damage costs several records. More than 8 would mean
    // records made up from debris.
    EXPECT_LE(read, 8u);
    const Bytes mended = ReadFileBytes(FilePath());
    EXPECT_EQ(Page(-1, 100).size(), read);
    EXPECT_EQ(ReadFileBytes(FilePath()), mended);  // nothing left to mend
    XOBRA_CHistoryMessagesList forward;
    history_.GetMessage(0, kAccount, kContact, 100, forward);
    // Reading forward from the start must find as many records as reading back from the end, so
    // the mended frames link up in both directions.
    EXPECT_EQ(forward.size(), read);
    // A guid that no record has drives the search through the whole mended file. The answer is not
    // checked; the point is that the walk ends and the following append still works.
    history_.SetStateByGuid(kAccount, kContact, 3, XOBRA_NewGuid());
    auto added = Text(u"new");
    history_.AddMessage(added);
    auto last = Page(-1, 1);
    ASSERT_EQ(last.size(), 1u);
    // The appended record must be the newest one found, even when the damage cut the file short or
    // emptied it.
    EXPECT_EQ(RtfOf(last.front()), u"new");
  }
}
