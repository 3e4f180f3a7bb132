/*
 * Drives the statistics collector through changes, saves, loads, resets and reports, mainly
 * against a file held in memory. A test typically changes one Stat, saves it through the callbacks
 * of FakeFiles, then loads the bytes into a second Stat and compares. A null session addresses the
 * global values, a session with a login those of its account, under a key such as alice###velkin.
 * The changed flag ties the steps together: a change sets it, Save writes only while it is set,
 * and a failed write leaves it set. One test near the end uses the real settings store on disk
 * instead.
 */
#include "core/dispatcher/stat/stat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/stat/stat_tags.h"
#include "platform/storage/data_root.h"
#include "stat_test_util.h"
#include "tests/support/temp_data_root.h"

namespace {

using IMStat::Stat;
using namespace stat_test;
namespace Tag = IMStat::Tag;

// The statistics file kept in memory, as serialised record bytes.
struct FakeFiles {
  // Replaced by a successful save, or filled by a test that wants to load bytes of its own.
  Bytes stored;
  // Load fails until this is set, so a test that plants bytes in stored has to set it too.
  bool present = false;
  // Checked before stored is touched, so a failed save keeps the earlier bytes.
  bool failSave = false;
  // Counts successful saves only, whereas loads also counts attempts that find no file.
  int saves = 0;
  int loads = 0;
  // Runs inside the save callback, before the record is turned into bytes and even when the save
  // is about to fail. Tests use it to change the collector in the middle of a write.
  std::function<void()> duringSave;

  // Both callbacks capture this, so the object must stay in place and outlive each Stat that uses
  // them. The tests meet this by making their collectors locals of the test body, which go before
  // the fixture's members.
  IMStat::StatFileAccess Access() {
    IMStat::StatFileAccess files;
    files.save = [this](const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) {
      EXPECT_EQ(path, XOBRA_CString(u"stat/stat.tlv"));
      if (duringSave) duringSave();
      if (failSave) return false;
      stored = BytesOf(record);
      present = true;
      ++saves;
      return true;
    };
    files.load = [this](const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) {
      EXPECT_EQ(path, XOBRA_CString(u"stat/stat.tlv"));
      ++loads;
      if (!present) return false;
      // A new reader for each load starts at the first byte again, so several collectors can load
      // the same file.
      platform::storage::DataReader reader(stored);
      return record->ReadFrom(reader);
    };
    return files;
  }
};

// alice_ and aliceAgain_ are two sessions with the same login and must share one account. The
// third argument for bob_, b-1, is what the tests expect back as his ProtocolUid.
class StatCollectorTest : public ::testing::Test {
 protected:
  ScopedSessionResolver resolver_;
  FakeFiles files_;
  FakeSession alice_{MakeLogin(u"velkin", u"alice")};
  FakeSession aliceAgain_{MakeLogin(u"velkin", u"alice")};
  FakeSession bob_{MakeLogin(u"tazu", u"bob", u"b-1")};
};

// Gives -999 for a missing value, which keeps it apart from the 0 that a reset counter holds. The
// copy stays in a local variable so that the iterator into it is valid until the return.
std::int32_t GlobalInt(const Stat& stat, const char16_t* name) {
  IMStat::StatValues values = stat.CopyValues();
  auto it = values.IntValues.find(XOBRA_CString(name));
  return it == values.IntValues.end() ? -999 : it->second->Value;
}

// Here -999 stands for a missing account as well as for a missing value, so tests that care about
// the account itself call CopyAccount or GetAccountKeys.
std::int32_t AccountInt(const Stat& stat, const char16_t* key, const char16_t* name) {
  auto account = stat.CopyAccount(XOBRA_CString(key));
  if (!account) return -999;
  auto it = account->Values.IntValues.find(XOBRA_CString(name));
  return it == account->Values.IntValues.end() ? -999 : it->second->Value;
}

TEST_F(StatCollectorTest, GlobalAndAccountValues) {
  Stat stat(files_.Access());
  stat.IncrementCounter(nullptr, u"LaunchCount");
  stat.IncrementTotal(nullptr, u"LaunchCountIncremental");
  stat.IncrementCounter(&alice_, u"51");
  // Through the second session of the same login the count reaches 2, in one account and not in
  // two.
  stat.IncrementCounter(&aliceAgain_, u"51");
  stat.SetInt(&bob_, u"57", 31);
  stat.SetString(nullptr, u"44", u"device");
  stat.SetString(&bob_, u"x", u"y");
  EXPECT_EQ(GlobalInt(stat, u"LaunchCount"), 1);
  EXPECT_EQ(GlobalInt(stat, u"LaunchCountIncremental"), 1);
  // A value counted for an account does not show up among the global ones.
  EXPECT_EQ(GlobalInt(stat, u"51"), -999);
  EXPECT_EQ(AccountInt(stat, u"alice###velkin", u"51"), 2);
  EXPECT_EQ(AccountInt(stat, u"bob###tazu", u"57"), 31);
  EXPECT_EQ(stat.CopyValues().StringValues.at(XOBRA_CString(u"44"))->Text, XOBRA_CString(u"device"));
  EXPECT_EQ(stat.CopyAccount(XOBRA_CString(u"bob###tazu"))->Values.StringValues.size(), 1u);
  std::vector<XOBRA_CString> keys = stat.GetAccountKeys();
  // Sorted first, so the test does not depend on the order in which the keys are returned.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<XOBRA_CString>{XOBRA_CString(u"alice###velkin"), XOBRA_CString(u"bob###tazu")}));
}

TEST_F(StatCollectorTest, ChangedFlagRules) {
  Stat stat(files_.Access());
  EXPECT_FALSE(stat.IsChanged());

  // Calls that must be ignored: a talk or a file sharing without a session, an error or a file
  // sharing that is null, and a session without a login.
  IMStat::TalkSuccess talk;
  stat.AddTalk(nullptr, talk);
  stat.AddError(nullptr, nullptr);
  stat.AddError(&alice_, nullptr);
  stat.AddFileSharing(nullptr, std::make_shared<IMStat::FileSharingSuccess>());
  stat.AddFileSharing(&alice_, nullptr);
  FakeSession noLogin(nullptr);
  stat.IncrementCounter(&noLogin, u"51");
  EXPECT_FALSE(stat.IsChanged());
  // Ignored calls must not leave an empty account behind either, though two of them passed alice_.
  EXPECT_TRUE(stat.GetAccountKeys().empty());

  // UpdateProtocolUid answers true and marks only a real change.
  auto login = MakeLogin(u"tazu", u"carol");
  FakeSession carol(login);
  EXPECT_TRUE(stat.UpdateProtocolUid(&carol));
  EXPECT_FALSE(stat.IsChanged());
  // The session was built from this same login object, so the next UpdateProtocolUid sees the new
  // identifier.
  login->SetInternalLogin(XOBRA_CString(u"c-9"));
  EXPECT_TRUE(stat.UpdateProtocolUid(&carol));
  EXPECT_TRUE(stat.IsChanged());
  EXPECT_EQ(stat.CopyAccount(XOBRA_CString(u"carol###tazu"))->ProtocolUid, XOBRA_CString(u"c-9"));

  // One entry for each kind of change. Setting a new value to 0 or to empty text counts as a
  // change, and so does resetting a collector that holds nothing.
  struct Case {
    const char* title;
    std::function<void(Stat&)> change;
  } changing[] = {
      {"counter", [](Stat& s) { s.IncrementCounter(nullptr, u"c"); }},
      {"total", [](Stat& s) { s.IncrementTotal(nullptr, u"t"); }},
      {"set", [](Stat& s) { s.SetInt(nullptr, u"s", 0); }},
      {"text", [](Stat& s) { s.SetString(nullptr, u"x", u""); }},
      {"talk", [this](Stat& s) { s.AddTalk(&alice_, IMStat::TalkSuccess()); }},
      {"global error", [](Stat& s) { s.AddError(nullptr, std::make_shared<IMStat::QaroError>()); }},
      {"account error", [this](Stat& s) { s.AddError(&bob_, std::make_shared<IMStat::QaroError>()); }},
      {"file sharing",
       [this](Stat& s) { s.AddFileSharing(&bob_, std::make_shared<IMStat::FileSharingSuccess>()); }},
      {"reset", [](Stat& s) { s.ResetAfterReport(); }},
  };
  for (const Case& c : changing) {
    SCOPED_TRACE(c.title);
    // A new collector for each case, so that the flag can only come from the one call under test.
    Stat fresh(files_.Access());
    c.change(fresh);
    EXPECT_TRUE(fresh.IsChanged());
  }
}

// Three calls of Save lead to one write: the first finds nothing changed, the second writes and
// clears the flag, the third finds it clear.
TEST_F(StatCollectorTest, SaveWritesOnlyWhenChanged) {
  Stat stat(files_.Access());
  stat.Save();
  EXPECT_EQ(files_.saves, 0);
  stat.IncrementCounter(nullptr, u"c");
  stat.Save();
  EXPECT_EQ(files_.saves, 1);
  EXPECT_FALSE(stat.IsChanged());
  stat.Save();
  EXPECT_EQ(files_.saves, 1);
}

TEST_F(StatCollectorTest, SaveOfNoDataBytes) {
  Stat stat(files_.Access());
  stat.ResetAfterReport();  // changed, but holds nothing
  stat.Save();
  ASSERT_EQ(files_.saves, 1);
  // The root has tag 0x1C and length 0x1E, which is 30. Its first group takes 6 header bytes plus
  // 12 for two empty records, and the two empty groups after it take 6 each: 18 + 6 + 6 = 30.
  // Empty groups are thus written and not left out.
  EXPECT_EQ(files_.stored, Hex("00 1C 00 00 00 1E"
                               " 00 2F 00 00 00 0C 00 21 00 00 00 00 00 30 00 00 00 00"
                               " 00 1D 00 00 00 00"
                               " 00 38 00 00 00 00"));
}

TEST_F(StatCollectorTest, FailedWriteIsTriedAgain) {
  Stat stat(files_.Access());
  stat.IncrementCounter(nullptr, u"c");
  files_.failSave = true;
  stat.Save();
  // The flag is still set after the failure, so the next Save tries again without needing another
  // change.
  EXPECT_TRUE(stat.IsChanged());
  EXPECT_FALSE(files_.present);
  files_.failSave = false;
  stat.Save();
  EXPECT_FALSE(stat.IsChanged());
  ASSERT_TRUE(files_.present);
  // A second collector reads the file, which shows that the retry wrote the data and did not just
  // clear the flag.
  Stat back(files_.Access());
  back.Load();
  EXPECT_EQ(GlobalInt(back, u"c"), 1);

  // No settings store to write through: the data stays changed as well.
  Stat orphan(IMStat::StatFileAccess{});
  orphan.IncrementCounter(nullptr, u"c");
  orphan.Save();
  EXPECT_TRUE(orphan.IsChanged());
}

TEST_F(StatCollectorTest, ChangeDuringTheWriteIsSavedNextTime) {
  Stat stat(files_.Access());
  stat.IncrementCounter(nullptr, u"c");
  // The second increment arrives while Save is inside the callback. Were the flag cleared after
  // the callback returned, this change would look saved, and the next Save would skip it.
  files_.duringSave = [&stat] { stat.IncrementCounter(nullptr, u"c"); };
  stat.Save();
  // With the hook still in place the second Save would count once more and leave the flag set
  // again.
  files_.duringSave = nullptr;
  EXPECT_TRUE(stat.IsChanged());
  stat.Save();
  EXPECT_FALSE(stat.IsChanged());
  Stat back(files_.Access());
  back.Load();
  EXPECT_EQ(GlobalInt(back, u"c"), 2);
}

TEST_F(StatCollectorTest, SaveAndLoadEverything) {
  Stat stat(files_.Access());
  stat.IncrementCounter(nullptr, u"LaunchCount");
  stat.IncrementTotal(nullptr, u"LaunchCountIncremental");
  stat.SetString(nullptr, u"68", u"Arm");
  auto error = std::make_shared<IMStat::QaroError>();
  error->Type = 2;
  error->Url = XOBRA_CString(u"https://x");
  stat.AddError(nullptr, error);
  stat.IncrementCounter(&alice_, u"51");
  IMStat::TalkSuccess talk;
  // All 32 bits are set, so a narrower field would show in the loaded value. The file size below,
  // 2 to the power of 40, does the same for a field of 32 bits.
  talk.Flags = 0xFFFFFFFFu;
  stat.AddTalk(&bob_, talk);
  auto sharing = std::make_shared<IMStat::FileSharingSuccess>();
  sharing->FileSize = 1ULL << 40;
  stat.AddFileSharing(&bob_, sharing);
  stat.AddError(&bob_, std::make_shared<IMStat::QaroError>());
  stat.Save();

  Stat back(files_.Access());
  back.SetInt(nullptr, u"already", 5);  // loading merges into what is there
  back.Load();
  EXPECT_EQ(files_.loads, 1);
  EXPECT_TRUE(back.IsChanged());  // from the SetInt before; Load itself marks nothing
  EXPECT_EQ(GlobalInt(back, u"already"), 5);
  EXPECT_EQ(GlobalInt(back, u"LaunchCount"), 1);
  EXPECT_EQ(GlobalInt(back, u"LaunchCountIncremental"), 1);
  EXPECT_EQ(back.CopyValues().StringValues.at(XOBRA_CString(u"68"))->Text, XOBRA_CString(u"Arm"));
  // The size check ends the test before the first element of an empty list is read.
  ASSERT_EQ(back.CopyErrors().size(), 1u);
  EXPECT_EQ(back.CopyErrors()[0]->Url, XOBRA_CString(u"https://x"));
  EXPECT_EQ(AccountInt(back, u"alice###velkin", u"51"), 1);
  // This collector has never seen the session of bob_, so the account and its identifier must come
  // from the file.
  auto bob = back.CopyAccount(XOBRA_CString(u"bob###tazu"));
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->ProtocolUid, XOBRA_CString(u"b-1"));
  ASSERT_EQ(bob->Talks.size(), 1u);
  EXPECT_EQ(bob->Talks[0]->Flags, 0xFFFFFFFFu);
  ASSERT_EQ(bob->FileSharings.size(), 1u);
  EXPECT_EQ(bob->FileSharings[0]->FileSize, 1ULL << 40);
  EXPECT_EQ(bob->Errors.size(), 1u);

  // The collector above was already changed before its load, so a third one is needed to show that
  // Load leaves the flag clear.
  Stat loadedOnly(files_.Access());
  loadedOnly.Load();
  EXPECT_FALSE(loadedOnly.IsChanged());
}

TEST_F(StatCollectorTest, LoadSkipsUnknownAndDamagedRecords) {
  // Built from the inside out, each Record call wrapping its content in a tag and a length: an
  // entry named v with value 4, in the integer group, in the values group.
  const Bytes values = Record(Tag::kValues, Record(Tag::kIntValues,
                                                   Record(Tag::kIntEntry, Concat({TextField(Tag::kIntName, u"v"),
                                                                                  Int32Field(Tag::kValueType, 1),
                                                                                  Int32Field(Tag::kIntValue, 4)}))));
  const Bytes errors = Record(Tag::kErrors, Record(Tag::kError, Int32Field(Tag::kErrorType, 1)));
  // A record of an unknown tag between them, and an account group whose
  // declared length runs past the end of the file.
  files_.stored = Record(Tag::kRoot, Concat({Record(-5, Hex("01 02 03")), values, errors, Record(1000, {}),
                                              Header(Tag::kAccounts, 1000), Hex("00 1E 00")}));
  files_.present = true;
  Stat stat(files_.Access());
  stat.Load();
  // The records before the damage are kept. The account group claims 1000 bytes but only three
  // follow, so no account comes out of it.
  EXPECT_EQ(GlobalInt(stat, u"v"), 4);
  ASSERT_EQ(stat.CopyErrors().size(), 1u);
  EXPECT_EQ(stat.CopyErrors()[0]->Type, 1);
  EXPECT_TRUE(stat.GetAccountKeys().empty());

  // A file that is not a record at all changes nothing.
  files_.stored = Hex("00 1C 00 00");
  // Those four bytes end inside the root header, which takes 6: 2 for the tag and 4 for the
  // length.
  Stat other(files_.Access());
  other.Load();
  EXPECT_TRUE(other.CopyValues().IntValues.empty());

  // Every cut of a full file loads without fault.
  Stat full(files_.Access());
  // The full file has one global counter, one error and two accounts, so the cuts fall inside
  // different kinds of records.
  full.IncrementCounter(nullptr, u"c");
  full.IncrementCounter(&alice_, u"51");
  full.AddTalk(&bob_, IMStat::TalkSuccess());
  full.AddError(nullptr, std::make_shared<IMStat::QaroError>());
  auto root = full.BuildTlv();
  const Bytes whole = BytesOf(root);
  // The first 6 bytes are the root header, so the cuts run from an empty body to the whole file,
  // one byte at a time. Each part gets a new root header with a matching length, which puts the
  // damage in the nested records and not in the root.
  for (std::size_t n = 6; n <= whole.size(); ++n) {
    Bytes part = Record(Tag::kRoot, Bytes(whole.begin() + 6, whole.begin() + static_cast<std::ptrdiff_t>(n)));
    Stat cut(IMStat::StatFileAccess{});
    cut.ReadTlv(FromBytes(part));
    // Only an upper bound, since a cut may end before one or both accounts. The point is that
    // ReadTlv returns for each length.
    EXPECT_LE(cut.GetAccountKeys().size(), 2u);
  }
}

TEST_F(StatCollectorTest, LoadWithoutFileLeavesEverything) {
  Stat stat(files_.Access());
  stat.IncrementCounter(nullptr, u"c");
  stat.Load();
  // The file was asked for once and reported missing, and the counter set before is untouched.
  EXPECT_EQ(files_.loads, 1);
  EXPECT_EQ(GlobalInt(stat, u"c"), 1);
}

TEST_F(StatCollectorTest, ResetAfterReportKeepsWhatStays) {
  Stat stat(files_.Access());
  stat.IncrementCounter(nullptr, u"LaunchCount");
  stat.IncrementTotal(nullptr, u"LaunchCountIncremental");
  stat.SetInt(nullptr, u"g", 3);
  stat.SetString(nullptr, u"44", u"dev");
  stat.AddError(nullptr, std::make_shared<IMStat::QaroError>());
  stat.IncrementCounter(&bob_, u"52");
  stat.SetInt(&bob_, u"57", 8);
  stat.AddTalk(&bob_, IMStat::TalkSuccess());
  stat.AddError(&bob_, std::make_shared<IMStat::QaroError>());
  stat.AddFileSharing(&bob_, std::make_shared<IMStat::FileSharingSuccess>());
  // Saving clears the flag, so the check after the reset sees only what ResetAfterReport itself
  // marks.
  stat.Save();
  stat.ResetAfterReport();
  EXPECT_TRUE(stat.IsChanged());

  // A counter goes back to 0 but keeps its entry, otherwise GlobalInt would give -999. Totals,
  // values from SetInt and texts stay as they are.
  EXPECT_EQ(GlobalInt(stat, u"LaunchCount"), 0);
  EXPECT_EQ(GlobalInt(stat, u"LaunchCountIncremental"), 1);
  EXPECT_EQ(GlobalInt(stat, u"g"), 3);
  EXPECT_EQ(stat.CopyValues().StringValues.at(XOBRA_CString(u"44"))->Text, XOBRA_CString(u"dev"));
  EXPECT_TRUE(stat.CopyErrors().empty());
  auto bob = stat.CopyAccount(XOBRA_CString(u"bob###tazu"));
  // The account outlives the reset with its login and identifier; its talks, errors and file
  // sharings are dropped, and its counters follow the same rule as the global ones.
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->Login, XOBRA_CString(u"bob"));
  EXPECT_EQ(bob->ProtocolUid, XOBRA_CString(u"b-1"));
  EXPECT_EQ(AccountInt(stat, u"bob###tazu", u"52"), 0);
  EXPECT_EQ(AccountInt(stat, u"bob###tazu", u"57"), 8);
  EXPECT_TRUE(bob->Talks.empty());
  EXPECT_TRUE(bob->Errors.empty());
  EXPECT_TRUE(bob->FileSharings.empty());

  // The next save writes the reduced data.
  stat.Save();
  Stat back(files_.Access());
  back.Load();
  EXPECT_EQ(GlobalInt(back, u"LaunchCount"), 0);
  EXPECT_TRUE(back.CopyErrors().empty());
  EXPECT_TRUE(back.CopyAccount(XOBRA_CString(u"bob###tazu"))->Talks.empty());
}

TEST_F(StatCollectorTest, ReportXmlOrder) {
  Stat stat(files_.Access());
  // The account value is set first and the error last, yet the report puts the errors first, then
  // the global values, then the accounts. The order of calls does not decide the order of
  // elements.
  stat.IncrementCounter(&alice_, u"51");
  stat.IncrementCounter(nullptr, u"LaunchCount");
  stat.AddError(nullptr, std::make_shared<IMStat::QaroError>());
  XmlTarget xml;
  stat.WriteReportXml(xml.root);
  // Compared as one string, so the order, the attributes and the empty elements all count. The
  // default error carries no time of its own and prints as 1 January 1601, the zero point of
  // Windows file time.
  EXPECT_EQ(xml.Inner(),
            R"(<g id="Error"><p id="Type">Http</p><p id="Time">Mon, 01 Jan 1601 00:00:00 GMT</p><p id="URL"/>)"
            R"(<p id="HttpError"/></g><l id="2"><p id="LaunchCount">1</p></l>)"
            R"(<a login="alice" protocol_uid="alice" main="1" server="dwex" account_type="dwex">)"
            R"(<l id="1"><p id="51">1</p></l></a>)");
}

// Stands in for the real reporter: it counts its runs and keeps the XML that the collector
// produces while Send is running.
class RecordingReporter : public IMStat::IStatReporter {
 public:
  void Report(Stat& stat, const XOBRA_EVENT&) override {
    ++calls;
    // The collector's lock is re-entrant: the report sets its values and
    // reads the data while Send holds it.
    stat.SetString(nullptr, u"44", u"device-id");
    // Written after the text was set above, so the kept report must already contain it.
    XmlTarget xml;
    stat.WriteReportXml(xml.root);
    report = xml.Inner();
  }
  int calls = 0;
  std::string report;
};

TEST_F(StatCollectorTest, SendRunsTheReporter) {
  Stat stat(files_.Access());
  stat.Send(XOBRA_EVENT());  // nothing installed: nothing happens
  EXPECT_FALSE(stat.IsChanged());
  auto reporter = std::make_shared<RecordingReporter>();
  stat.SetReporter(reporter);
  stat.Send(XOBRA_EVENT());
  EXPECT_EQ(reporter->calls, 1);
  // The collector held nothing before, so the text set by the reporter is all there is to report.
  EXPECT_EQ(reporter->report, R"(<l id="1"><p id="44">device-id</p></l>)");
  // Null removes the reporter, and the next Send leaves the count at 1.
  stat.SetReporter(nullptr);
  stat.Send(XOBRA_EVENT());
  EXPECT_EQ(reporter->calls, 1);
}

TEST_F(StatCollectorTest, FactoryMakesACollector) {
  // Installed before CreateStat is called; the cast below then checks that the object made is this
  // collector and not some other IStat.
  IMStat::InstallStatFactory();
  std::shared_ptr<IMStat::IStat> made = IMStat::CreateStat();
  ASSERT_TRUE(made);
  EXPECT_TRUE(std::dynamic_pointer_cast<Stat>(made));
}

// ---- the real record files of the settings store ----

TEST_F(StatCollectorTest, FileThroughTheSettingsStore) {
  // Declared first and therefore destroyed last, after the store and the collectors that work in
  // its folder.
  velkin_test::TempDataRoot root;
  // The store needs a collector of its own. This one has no file access, so the file checked below
  // can only come from the collector under test.
  auto store = std::make_shared<XOBRA_CSettings>(std::make_shared<Stat>(IMStat::StatFileAccess{}));
  IMStat::StatFileAccess files;
  // The callbacks hold the store by shared pointer, so it lives as long as any collector that can
  // still call them.
  files.save = [store](const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) {
    return store->SaveTLVFile(path, record);
  };
  files.load = [store](const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) {
    return store->LoadTLVFile(path, record);
  };
  Stat stat(files);
  stat.Load();  // no file yet
  stat.IncrementTotal(nullptr, u"LaunchCountIncremental");
  auto sharing = std::make_shared<IMStat::FileSharingSuccess>();
  // This is 12884901889: 3 in the upper 32 bits and 1 in the lower, so a lost or swapped half
  // would show.
  sharing->FileSize = 4294967296ULL * 3 + 1;
  stat.AddFileSharing(&bob_, sharing);
  stat.Save();
  EXPECT_FALSE(stat.IsChanged());
  const std::filesystem::path file = platform::storage::LocalFolderPath() / "stat" / "stat.tlv";
  ASSERT_TRUE(std::filesystem::exists(file));

  Stat back(files);
  back.Load();
  EXPECT_EQ(GlobalInt(back, u"LaunchCountIncremental"), 1);
  auto bob = back.CopyAccount(XOBRA_CString(u"bob###tazu"));
  ASSERT_TRUE(bob);
  ASSERT_EQ(bob->FileSharings.size(), 1u);
  EXPECT_EQ(bob->FileSharings[0]->FileSize, 4294967296ULL * 3 + 1);

  // A damaged file loads nothing and harms nothing.
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "not compressed at all"; }
  // The braces above close the stream, so the text is on disk before this collector loads it.
  Stat damaged(files);
  damaged.Load();
  EXPECT_TRUE(damaged.CopyValues().IntValues.empty());
  EXPECT_TRUE(damaged.GetAccountKeys().empty());
}

}  // namespace
