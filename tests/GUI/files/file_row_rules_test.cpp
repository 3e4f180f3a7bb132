// The file rows' rules: stored paths, the save picker's choice, safe target
// names, the state read back, the auto-start matrix and the state machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <vector>

#include "GUI/files/file_row_rules.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/storage/safe_name.h"

namespace {

using namespace GUI::file_rows;

// Table-driven checks of the rules behind a file row: how a path or name is split and cleaned, how
// a stored state is read back, and what a state change leads to. Each test calls its rule directly
// and compares plain results, so no test depends on another or on the disk. The last table passes
// nested boxed lists, built by two small helpers, to the reader of a peer's file list.
TEST(FileRowRulesTest, UploadPathTable) {
  struct Case {
    std::u16string path, name, kept;
  };
  // The split is at the last separator of either kind, and the kept path is the whole input, name
  // included. It is empty when there is no separator or when the only one is the first character,
  // as in "/root.txt".
  const Case cases[] = {
      {u"C:\\Users\\me\\photo.jpg", u"photo.jpg", u"C:\\Users\\me\\photo.jpg"},
      {u"/home/me/a.txt", u"a.txt", u"/home/me/a.txt"},
      {u"dir/sub\\mixed.bin", u"mixed.bin", u"dir/sub\\mixed.bin"},
      {u"plain.txt", u"plain.txt", u""},
      {u"/root.txt", u"root.txt", u""},
      {u"folder/", u"", u"folder/"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    const UploadPathParts parts = SplitUploadPath(c.path);
    EXPECT_EQ(parts.name.Str(), c.name);
    EXPECT_EQ(parts.path.Str(), c.kept);
  }
}

TEST(FileRowRulesTest, SaveChoiceTable) {
  struct Case {
    std::u16string name, key, type, suggested;
  };
  // Only a name with a single dot and text after it yields a key, in lower case.
  // "report.final.pdf" has two dots, so it stays whole under the bare "." type, while "notes."
  // loses its trailing dot.
  const Case cases[] = {
      {u"photo.JPG", u"jpg", u".jpg", u"photo"},
      {u"report.final.pdf", u"", u".", u"report.final.pdf"},
      {u"README", u"", u".", u"README"},
      {u"notes.", u"", u".", u"notes"},
      {u"Übung.PdF", u"pdf", u".pdf", u"Übung"},
  };
  for (const Case& c : cases) {
    const SaveChoice choice = SaveChoiceFor(c.name);
    EXPECT_EQ(choice.key.Str(), c.key);
    EXPECT_EQ(choice.file_type.Str(), c.type);
    EXPECT_EQ(choice.suggested_name.Str(), c.suggested);
  }
}

TEST(FileRowRulesTest, NamesFromOutsideStayInsideTheTargetFolder) {
  const std::filesystem::path target = "/tmp/target";
  for (const std::u16string name : {u"../x", u"a/b", u"..", u"a\\..\\..\\b", u"", u"."}) {
    const platform::String safe = SafeTargetName(name);
    EXPECT_TRUE(platform::storage::IsValidFileName(safe.View()));
    // Normalizing resolves ".." as text, so a name that climbs would change the parent. An empty
    // name or "." would still give /tmp/target as parent, which is why the validity check is
    // needed as well.
    const std::filesystem::path joined = (target / safe.ToUtf8()).lexically_normal();
    EXPECT_EQ(joined.parent_path(), target) << safe.ToUtf8();
  }
  EXPECT_EQ(SafeTargetName(u"photo.jpg").Str(), u"photo.jpg");
}

TEST(FileRowRulesTest, ContactFolderNames) {
  // Dots become underscores but the at sign stays.
  EXPECT_EQ(ContactFolderName(u"name.surname").Str(), u"name_surname");
  EXPECT_EQ(ContactFolderName(u"pal@velkin.net").Str(), u"pal@velkin_net");
  EXPECT_TRUE(platform::storage::IsValidFileName(ContactFolderName(u"../evil/x").View()));
  EXPECT_TRUE(platform::storage::IsValidFileName(ContactFolderName(u"..").View()));
}

TEST(FileRowRulesTest, StateOnReadTable) {
  // A stored 1 comes back as 3, and so does a value too wide for 32 bits. Cutting 1 << 40 down to
  // its low 32 bits would give 0, a valid state, so the range has to be checked before narrowing.
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {0, 0}, {1, 3}, {2, 2}, {3, 3}, {4, 4}, {7, 7}, {std::int64_t{1} << 40, 3}, {-(std::int64_t{1} << 40), 3}};
  for (const auto& [stored, kept] : cases) EXPECT_EQ(StateOnRead(stored), kept) << stored;
}

TEST(FileRowRulesTest, AutoStartMatrix) {
  struct Case {
    std::int64_t state;
    bool inbound, download_now;
    AutoStart expected;
  };
  // Only states 0 and 1 may start anything, and only with download_now set; the direction then
  // picks download or upload.
  const Case cases[] = {
      {0, true, true, AutoStart::Download},   {0, true, false, AutoStart::Nothing},
      {0, false, true, AutoStart::Upload},    {0, false, false, AutoStart::Nothing},
      {1, true, true, AutoStart::Download},   {1, true, false, AutoStart::Nothing},
      {1, false, true, AutoStart::Upload},    {1, false, false, AutoStart::Nothing},
      {3, true, true, AutoStart::Nothing},    {3, true, false, AutoStart::Nothing},
      {3, false, true, AutoStart::Nothing},   {3, false, false, AutoStart::Nothing},
      {4, true, true, AutoStart::Nothing},    {2, false, true, AutoStart::Nothing},
  };
  for (const Case& c : cases) {
    // The third argument says that name and size are known, the fourth that they were already
    // asked for.
    EXPECT_EQ(AutoStartFor(c.state, c.inbound, true, false, c.download_now), c.expected)
        << c.state << " " << c.inbound << " " << c.download_now;
  }
  // Without name and size: the description is asked for once, whatever the policy.
  EXPECT_EQ(AutoStartFor(0, true, false, false, false), AutoStart::RequestFileInfo);
  EXPECT_EQ(AutoStartFor(1, false, false, false, true), AutoStart::RequestFileInfo);
  // A request already made blocks a second one, and the transfer cannot start without the
  // description either.
  EXPECT_EQ(AutoStartFor(0, true, false, true, true), AutoStart::Nothing);
  EXPECT_EQ(AutoStartFor(3, true, false, false, true), AutoStart::Nothing);
}

TEST(FileRowRulesTest, StateMachineTable) {
  struct Case {
    std::int32_t old_state, new_state, stored;
    bool fade, reset;
  };
  // Only 1 to 2 fades, and it is stored as 4 instead of 2. Progress is reset on entering 0, 2, 3
  // or 4, but not on entering 1 or the values 5 and -1, which are stored unchanged.
  const Case cases[] = {
      {1, 2, 4, true, true},   {0, 2, 2, false, true},  {3, 2, 2, false, true},  {0, 1, 1, false, false},
      {3, 1, 1, false, false}, {1, 1, 1, false, false}, {1, 3, 3, false, true},  {2, 4, 4, false, true},
      {4, 0, 0, false, true},  {1, 5, 5, false, false}, {1, -1, -1, false, false},
  };
  for (const Case& c : cases) {
    const StateChange change = NextState(c.old_state, c.new_state);
    EXPECT_EQ(change.stored, c.stored) << c.old_state << "->" << c.new_state;
    EXPECT_EQ(change.fade, c.fade) << c.old_state << "->" << c.new_state;
    EXPECT_EQ(change.reset_progress, c.reset) << c.old_state << "->" << c.new_state;
  }
}

using platform::Object;
using platform::Ref;

// Serves for both levels: one file's entry and the outer list of entries. Null parts are added as
// they are.
Ref<Object> Entry(std::vector<Ref<Object>> parts) {
  auto list = platform::make<GUI::CObjectsCustomList>();
  for (auto& p : parts) list->Add(p);
  return list;
}
Ref<Object> Named(const char16_t* name, std::int64_t size) {
  return Entry({platform::box(platform::String(name)), platform::box(size)});
}

TEST(FileRowRulesTest, PeerFileListTable) {
  struct Case {
    const char* name;
    Ref<Object> value;
    bool present, empty;
    std::u16string names;
    std::int64_t size;
    std::int32_t count;
  };
  // Two files of this size overflow 64 bits, so the sum has to stop at the maximum.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 1;
  // A null or a value that is not a list gives no result at all. The empty flag is set only for a
  // list without elements: one whose entries were all skipped has count 0 but is not empty.
  const Case cases[] = {
      {"three files", Entry({Named(u"a", 1), Named(u"b", 2), Named(u"c", 3)}), true, false, u"a; b; c", 6, 3},
      {"not a list", platform::box(platform::String(u"a")), false, false, u"", 0, 0},
      {"missing", nullptr, false, false, u"", 0, 0},
      {"empty list", Entry({}), true, true, u"", 0, 0},
      {"one and three elements skipped",
       Entry({Entry({platform::box(platform::String(u"x"))}),
              Entry({platform::box(platform::String(u"y")), platform::box(std::int64_t{1}), nullptr})}),
       true, false, u"", 0, 0},
      {"malformed entries skipped",
       Entry({nullptr, platform::box(platform::String(u"flat")), Entry({platform::box(std::int64_t{5}), platform::box(std::int64_t{5})}),
              Entry({platform::box(platform::String(u"neg")), platform::box(std::int64_t{-4})}), Named(u"ok", 7)}),
       true, false, u"ok", 7, 1},
      {"sum saturates", Entry({Named(u"p", big), Named(u"q", big)}), true, false, u"p; q",
       std::numeric_limits<std::int64_t>::max(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadPeerFileList(c.value);
    ASSERT_EQ(read.has_value(), c.present);
    if (!read) continue;
    EXPECT_EQ(read->empty, c.empty);
    EXPECT_EQ(read->names.Str(), c.names);
    EXPECT_EQ(read->size, c.size);
    EXPECT_EQ(read->count, c.count);
  }
}

}  // namespace
