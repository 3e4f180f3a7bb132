/*
 * Turns message text with smiley markup into a list of text and smiley lexemes, and writes that
 * markup for a chosen smiley. Constant tables describe the smileys; BuildSmileTable makes one
 * CSmile object for each row and puts it both in a group for the picker and in ids_, keyed by the
 * id's digits. Compile looks ids up in that map, so BuildSmileTable has to run before smileys are
 * recognised; until then each markup falls back to its alt text.
 */
#include "GUI/input/velkin_simple_text_compiler.h"

#include <array>
#include <map>
#include <string>

#include "GUI/app/resource_texts.h"
#include "GUI/input/smile_markup.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
using SmileRow = VelkinSimpleTextCompiler::SmileRow;
using GroupRow = VelkinSimpleTextCompiler::GroupRow;

// The table. The ids and the picture of each id are fixed: peers exchange
// the ids.
constexpr SmileRow kSet03[] = {
    {400, u"angel.gif", 40, 40, true},
    {401, u"bad.gif", 40, 40, true},
    {402, u"biggrin.gif", 40, 40, true},
    {403, u"blum.gif", 40, 40, true},
    {404, u"blush.gif", 40, 40, true},
    {405, u"cray.gif", 40, 40, true},
    {406, u"crazy.gif", 40, 40, true},
    {407, u"dance.gif", 40, 40, true},
    {408, u"diablo.gif", 40, 40, true},
    {409, u"dirol.gif", 40, 40, true},
    {410, u"drinks.gif", 40, 40, true},
    {411, u"fool.gif", 40, 40, true},
    {412, u"give_rose.gif", 40, 40, true},
    {413, u"good.gif", 40, 40, true},
    {414, u"kiss_mini.gif", 40, 40, true},
    {415, u"man_in_love.gif", 40, 40, true},
    {416, u"mocking.gif", 40, 40, true},
    {417, u"music.gif", 40, 40, true},
    {418, u"nea.gif", 40, 40, true},
    {419, u"pardon.gif", 40, 40, true},
    {420, u"rofl.gif", 40, 40, true},
    {421, u"rolleyes.gif", 40, 40, true},
    {422, u"sad.gif", 40, 40, true},
    {423, u"scratch_one-s_head.gif", 40, 40, true},
    {424, u"shok.gif", 40, 40, true},
    {425, u"shout.gif", 40, 40, true},
    {426, u"smile.gif", 40, 40, true},
    {427, u"unknw.gif", 40, 40, true},
    {428, u"wacko2.gif", 40, 40, true},
    {429, u"wink.gif", 40, 40, true},
    {430, u"yahoo.gif", 40, 40, true},
    {431, u"boian.bmp", 40, 40, false},
    {432, u"kut.bmp", 40, 40, false},
};
// File names repeat between groups (set05 and set06 also have an s002.gif), so a picture is
// identified by folder and file together, while the id alone identifies the smiley. Ids must
// therefore stay unique across all the tables.
constexpr SmileRow kSet04[] = {
    {501, u"s001.gif", 64, 32, true},
    {502, u"s002.gif", 48, 32, true},
    {503, u"s003.gif", 48, 32, true},
    {504, u"s004.gif", 64, 32, true},
    {505, u"s005.gif", 64, 32, true},
    {506, u"s006.gif", 48, 32, true},
    {507, u"s007.gif", 48, 32, true},
    {508, u"s008.gif", 64, 32, true},
    {509, u"s009.gif", 64, 32, true},
    {510, u"s010.gif", 48, 32, true},
    {511, u"s011.gif", 48, 32, true},
    {512, u"s012.gif", 64, 32, true},
    {513, u"s013.gif", 64, 32, true},
    {514, u"s014.gif", 48, 32, true},
    {515, u"s015.gif", 48, 32, true},
    {516, u"s016.gif", 64, 32, true},
};
// Row order is what the picker shows, not id order: after each four 32-wide smileys comes one 48
// wide, which is why 617 follows 604 and 618 follows 608. Sorting the rows by id would change the
// picker but not the meaning of messages.
constexpr SmileRow kSet05[] = {
    {601, u"s001.gif", 32, 32, true},
    {602, u"s002.gif", 32, 32, true},
    {603, u"s003.gif", 32, 32, true},
    {604, u"s004.gif", 32, 32, true},
    {617, u"s017.gif", 48, 32, true},
    {605, u"s005.gif", 32, 32, true},
    {606, u"s006.gif", 32, 32, true},
    {607, u"s007.gif", 32, 32, true},
    {608, u"s008.gif", 32, 32, true},
    {618, u"s018.gif", 48, 32, true},
    {609, u"s009.gif", 32, 32, true},
    {610, u"s010.gif", 32, 32, true},
    {611, u"s011.gif", 32, 32, true},
    {612, u"s012.gif", 32, 32, true},
    {619, u"s019.gif", 48, 32, true},
    {613, u"s013.gif", 32, 32, true},
    {614, u"s014.gif", 32, 32, true},
    {615, u"s015.gif", 32, 32, true},
    {616, u"s016.gif", 32, 32, true},
    {620, u"s020.gif", 48, 32, true},
};
// The ids have gaps: 701 and 705 to 707 are not in the table, so a message carrying one of them
// shows its alt text.
constexpr SmileRow kSet06[] = {
    {719, u"s019.gif", 48, 32, true},
    {702, u"s002.gif", 48, 32, true},
    {703, u"s003.gif", 60, 32, true},
    {704, u"s004.gif", 64, 32, true},
    {720, u"s020.gif", 48, 32, true},
    {708, u"s008.gif", 64, 32, true},
    {709, u"s009.gif", 64, 32, true},
    {710, u"s010.gif", 64, 32, true},
    {711, u"s011.gif", 32, 32, true},
    {712, u"s012.gif", 32, 32, true},
    {713, u"s013.gif", 32, 32, true},
    {714, u"s014.gif", 32, 32, true},
    {715, u"s015.gif", 32, 32, true},
    {716, u"s016.gif", 32, 32, true},
    {717, u"s017.gif", 32, 32, true},
    {718, u"s018.gif", 48, 32, true},
};
// Sizes differ from picture to picture. The widest is 856 with 51, which is exactly the cell width
// kPickerOrder gives this group; a wider picture would need a wider cell.
constexpr SmileRow kKoloboks[] = {
    {835, u"Smile.gif", 21, 25, true},
    {836, u"kiss.gif", 35, 24, true},
    {837, u"unknown.gif", 35, 25, true},
    {838, u"kiss3.gif", 49, 25, true},
    {839, u"sad.gif", 21, 25, true},
    {840, u"blush.gif", 28, 28, true},
    {841, u"shok.gif", 21, 26, true},
    {842, u"diablo.gif", 39, 34, true},
    {843, u"wink.gif", 21, 25, true},
    {844, u"girl_angel.gif", 31, 32, true},
    {845, u"cool.gif", 22, 21, true},
    {846, u"give_rose.gif", 31, 26, true},
    {847, u"blum1.gif", 21, 25, true},
    {848, u"music.gif", 27, 26, true},
    {849, u"bomb.gif", 26, 24, true},
    {850, u"mocking.gif", 26, 25, true},
    {851, u"mad.gif", 21, 25, true},
    {852, u"good.gif", 27, 26, true},
    {853, u"cry.gif", 31, 26, true},
    {854, u"shout.gif", 21, 25, true},
    {855, u"bad.gif", 22, 26, true},
    {856, u"drinks.gif", 51, 28, true},
    {857, u"air_kiss.gif", 24, 26, true},
    {858, u"lol.gif", 21, 21, true},
    {859, u"ireful.gif", 37, 25, true},
    {860, u"man_in_love.gif", 21, 28, true},
    {861, u"biggrin.gif", 21, 25, true},
    {862, u"pardon.gif", 34, 25, true},
    {863, u"wacko1.gif", 21, 26, true},
    {864, u"hang1.gif", 27, 35, true},
    {865, u"yahoo.gif", 45, 30, true},
    {866, u"give_heart.gif", 29, 25, true},
    {867, u"hi.gif", 39, 30, true},
    {868, u"bye2.gif", 37, 25, true},
    {869, u"nea.gif", 21, 25, true},
    {870, u"yes.gif", 21, 25, true},
    {871, u"scratch_one-s_head.gif", 29, 25, true},
    {872, u"rofl.gif", 30, 25, true},
    {873, u"crazy.gif", 21, 28, true},
    {874, u"i_am_so_happy.gif", 27, 25, true},
    {875, u"sorry.gif", 32, 26, true},
    {876, u"dance.gif", 38, 26, true},
    {877, u"gamer.gif", 36, 33, true},
};
constexpr SmileRow k8march[] = {
    {1001, u"car.gif", 40, 40, true},
    {1002, u"cat.gif", 40, 40, true},
    {1003, u"cookie.gif", 40, 40, true},
    {1004, u"doll.gif", 40, 40, true},
    {1005, u"drink.gif", 40, 40, true},
    {1006, u"flowers.gif", 40, 40, true},
    {1007, u"hug.gif", 40, 40, true},
    {1008, u"joy.gif", 40, 40, true},
    {1009, u"love.gif", 40, 40, true},
    {1010, u"mad.gif", 40, 40, true},
    {1011, u"new_dress.gif", 40, 40, true},
    {1012, u"perfume.gif", 40, 40, true},
    {1013, u"ring.gif", 40, 40, true},
    {1014, u"shoes.gif", 40, 40, true},
    {1015, u"sunburn.gif", 40, 40, true},
};
// There is no 906, so the ids cannot be computed from a row's position.
constexpr SmileRow kValentine[] = {
    {901, u"in_love.gif", 48, 48, true},
    {902, u"kissed.gif", 48, 48, true},
    {903, u"on_wings.gif", 48, 48, true},
    {904, u"dont_be_late.gif", 48, 48, true},
    {905, u"lets_play.gif", 48, 48, true},
    {907, u"jealousy.gif", 48, 48, true},
    {908, u"broken_heart.gif", 48, 48, true},
    {909, u"want_you.gif", 48, 48, true},
    {910, u"kiss.gif", 48, 48, true},
};
// File names are used exactly as written here, with their spaces, apostrophe and brackets, because
// AddSmile joins them into the URI unchanged. Three pictures are smaller than 40 x 40: 810, 813
// and 821.
constexpr SmileRow kTazu60Emoticons[] = {
    {807, u"Smile.gif", 40, 40, true},
    {808, u"Kiss.gif", 40, 40, true},
    {809, u"Nothing to say.gif", 40, 40, true},
    {810, u"Kissing.gif", 37, 22, true},
    {811, u"Sad.gif", 40, 40, true},
    {812, u"Blushing.gif", 40, 40, true},
    {813, u"Devil.gif", 29, 29, true},
    {814, u"Blinking.gif", 40, 40, true},
    {815, u"Angel.gif", 40, 40, true},
    {816, u"Cool.gif", 40, 40, true},
    {817, u"Thank you.gif", 40, 40, true},
    {818, u"Tongue out.gif", 40, 40, true},
    {819, u"Can't say-Shut up.gif", 40, 40, true},
    {820, u"Listening to music.gif", 40, 40, true},
    {821, u"Bomb.gif", 29, 29, true},
    {822, u"Laughing.gif", 40, 40, true},
    {823, u"Mad.gif", 40, 40, true},
    {824, u"Falling asleep.gif", 40, 40, true},
    {825, u"Thumbs up.gif", 40, 40, true},
    {826, u"Crying.gif", 40, 40, true},
    {827, u"Scream.gif", 40, 40, true},
    {828, u"Gross.gif", 40, 40, true},
    {829, u"Drinking.gif", 40, 40, true},
    {830, u"Kissed.gif", 40, 40, true},
    {831, u"Laughing out loud (LOL).gif", 40, 40, true},
    {832, u"Stop.gif", 40, 40, true},
    {833, u"In love.gif", 40, 40, true},
};
// The 800 range is shared by three groups: 801 to 806 here, 807 to 833 in kTazu60Emoticons and 835
// to 877 in kKoloboks. A new row here must avoid the ids of the other two.
constexpr SmileRow kCat[] = {
    {801, u"cat_attack.gif", 65, 65, true},
    {802, u"cat_hand.gif", 65, 65, true},
    {803, u"cat_lick.gif", 65, 65, true},
    {804, u"cat_meow.gif", 65, 65, true},
    {805, u"cat_mouse.gif", 65, 65, true},
    {806, u"cat_paper.gif", 65, 65, true},
};
constexpr SmileRow kAnimated[] = {
    {200, u"angel.gif", 40, 40, true},
    {201, u"appl.gif", 40, 40, true},
    {202, u"beauty.gif", 40, 40, true},
    {203, u"beer.gif", 40, 40, true},
    {204, u"book.gif", 40, 40, true},
    {205, u"could.gif", 40, 40, true},
    {206, u"cry.gif", 40, 40, true},
    {207, u"dance.gif", 40, 40, true},
    {208, u"devil.gif", 40, 40, true},
    {209, u"eat.gif", 40, 40, true},
    {210, u"fight.gif", 40, 40, true},
    {211, u"fingal.gif", 40, 40, true},
    {212, u"flowr.gif", 40, 40, true},
    {213, u"gg.gif", 40, 40, true},
    {214, u"gg2.gif", 40, 40, true},
    {215, u"gift.gif", 40, 40, true},
    {216, u"hungry.gif", 40, 40, true},
    {217, u"kiss.gif", 40, 40, true},
    {218, u"love.gif", 40, 40, true},
    {219, u"pistolet.gif", 40, 40, true},
    {220, u"poison.gif", 40, 40, true},
    {221, u"rainbow.gif", 40, 40, true},
    {222, u"red.gif", 40, 40, true},
    {223, u"sad.gif", 40, 40, true},
    {224, u"sing.gif", 40, 40, true},
    {225, u"skuka.gif", 40, 40, true},
    {226, u"sleep.gif", 40, 40, true},
    {227, u"smile.gif", 40, 40, true},
    {228, u"tongue.gif", 40, 40, true},
    {229, u"victory.gif", 40, 40, true},
    {230, u"wonder.gif", 40, 40, true},
    {231, u"blew.gif", 40, 40, true},
};
// The false flag sends these rows through AddStaticSmile, which ignores the row's width and height
// and uses kStaticSize.
constexpr SmileRow kStaticPng[] = {
    {300, u"smiles_murmansk_03.bmp", 40, 40, false},
    {301, u"smiles_murmansk_05.bmp", 40, 40, false},
    {302, u"smiles_murmansk_07.bmp", 40, 40, false},
    {303, u"smiles_murmansk_09.bmp", 40, 40, false},
    {304, u"smiles_murmansk_11.bmp", 40, 40, false},
    {305, u"smiles_murmansk_13.bmp", 40, 40, false},
    {306, u"smiles_murmansk_21.bmp", 40, 40, false},
    {307, u"smiles_murmansk_22.bmp", 40, 40, false},
    {308, u"smiles_murmansk_23.bmp", 40, 40, false},
    {309, u"smiles_murmansk_24.bmp", 40, 40, false},
    {310, u"smiles_murmansk_25.bmp", 40, 40, false},
    {311, u"smiles_murmansk_26.bmp", 40, 40, false},
    {312, u"smiles_murmansk_33.bmp", 40, 40, false},
    {313, u"smiles_murmansk_34.bmp", 40, 40, false},
    {314, u"smiles_murmansk_35.bmp", 40, 40, false},
    {315, u"smiles_murmansk_36.bmp", 40, 40, false},
    {316, u"smiles_murmansk_37.bmp", 40, 40, false},
    {317, u"smiles_murmansk_38.bmp", 40, 40, false},
    {318, u"smiles_murmansk_45.bmp", 40, 40, false},
    {319, u"smiles_murmansk_46.bmp", 40, 40, false},
    {320, u"smiles_murmansk_47.bmp", 40, 40, false},
    {321, u"smiles_murmansk_48.bmp", 40, 40, false},
    {322, u"smiles_murmansk_49.bmp", 40, 40, false},
    {323, u"smiles_murmansk_50.bmp", 40, 40, false},
    {324, u"smiles_murmansk_57.bmp", 40, 40, false},
    {325, u"smiles_murmansk_58.bmp", 40, 40, false},
    {326, u"smiles_murmansk_59.bmp", 40, 40, false},
    {327, u"smiles_murmansk_60.bmp", 40, 40, false},
    {328, u"smiles_murmansk_61.bmp", 40, 40, false},
    {329, u"smiles_murmansk_62.bmp", 40, 40, false},
    {330, u"smiles_murmansk_69.bmp", 40, 40, false},
    {331, u"smiles_murmansk_70.bmp", 40, 40, false},
};

// Each row gives the folder, the cell width and height, and the smileys. No cell is smaller than a
// picture in its group, for example 70 x 40 for the 64 x 32 pictures of set04. The spans point at
// the constant tables above, so they stay valid for the whole run. kBuildOrder picks rows by
// index, so inserting or moving a row here also changes what those indexes mean.
constexpr std::array<GroupRow, 11> kPickerOrder = {{
    {u"set03", 40, 40, kSet03},
    {u"set04", 70, 40, kSet04},
    {u"set05", 60, 40, kSet05},
    {u"set06", 80, 40, kSet06},
    {u"koloboks", 51, 40, kKoloboks},
    {u"8march", 80, 60, k8march},
    {u"valentine", 80, 60, kValentine},
    {u"tazu6.0-emoticons", 40, 40, kTazu60Emoticons},
    {u"cat", 80, 80, kCat},
    {u"animated", 40, 40, kAnimated},
    {u"static_png", 40, 40, kStaticPng},
}};

// Must name each index of kPickerOrder exactly once. A group left out would not be built, and
// BuildSmileTable would then append a null group to the picker's set. The order decides when ids
// are entered in the map, not what the picker shows.
constexpr std::array<GroupRow, 11> kBuildOrder = {{
    kPickerOrder[5], kPickerOrder[6], kPickerOrder[7], kPickerOrder[4], kPickerOrder[8], kPickerOrder[3],
    kPickerOrder[2], kPickerOrder[1], kPickerOrder[0], kPickerOrder[9], kPickerOrder[10],
}};

// Gives the decimal digits without leading zeros, so 400 becomes "400", the form used as key in
// ids_. The digits are ASCII, so widening each char by a cast is exact.
std::u16string IdText(std::uint32_t id) {
  std::u16string text;
  for (char c : std::to_string(id)) text += static_cast<char16_t>(c);
  return text;
}

}  // namespace

VelkinSimpleTextCompiler::~VelkinSimpleTextCompiler() { ids_.clear(); }

std::span<const GroupRow> VelkinSimpleTextCompiler::PickerOrder() { return kPickerOrder; }
std::span<const GroupRow> VelkinSimpleTextCompiler::BuildOrder() { return kBuildOrder; }

// For id "400" the resource looked up is "SMILE_ALT_ID_400". The result is never empty, so a
// smiley always has some text to show in its place.
String VelkinSimpleTextCompiler::GetSmileAltText(const String& id) {
  String alt = LoadResourceString(String(u"SMILE_ALT_ID_" + id.Str()));
  return alt.IsEmpty() ? String(u"unknown") : alt;
}

// Makes the smiley and enters it in the map under its id; a second smiley with the same id would
// replace the first there. The map and the caller share one object, so changes made after the
// return, as in AddStaticSmile, show in both. Folder set04 with file s001.gif gives a URI ending
// in "set04/s001.gif".
Ref<CSmile> VelkinSimpleTextCompiler::AddSmile(IdMap& ids, std::uint32_t width, std::uint32_t height,
                                               std::u16string_view folder, std::u16string_view file,
                                               const String& id) {
  const String uri(std::u16string(kSmileFolder) + std::u16string(folder) + u"/" + std::u16string(file));
  auto smile = platform::make<CSmile>(uri, uri, GetSmileAltText(id), id, true);
  smile->Width(width);
  smile->Height(height);
  ids[id.Str()] = smile;
  return smile;
}

// Builds on AddSmile and then turns the animated flag off on the object that is already in the
// map.
Ref<CSmile> VelkinSimpleTextCompiler::AddStaticSmile(IdMap& ids, std::u16string_view folder,
                                                     std::u16string_view file, const String& id) {
  auto smile = AddSmile(ids, kStaticSize, kStaticSize, folder, file, id);
  smile->IsAnimated(false);
  return smile;
}

// Call it once for each compiler: the groups are appended to the inherited set without clearing
// it, so a second call would list all of them twice. It works in two passes, first making the
// groups in build order, then appending them in picker order.
void VelkinSimpleTextCompiler::BuildSmileTable() {
  IdMap ids;
  // The keys are views of the folder literals in the tables, which outlive this map. Folder names
  // must differ, or one group would replace another.
  std::map<std::u16string_view, Ref<CSmilesGroup>> built;
  for (const GroupRow& row : kBuildOrder) {
    auto group = platform::make<CSmilesGroup>();
    group->Width(row.cell_width);
    group->Height(row.cell_height);
    for (const SmileRow& s : row.smiles) {
      const String id(IdText(s.id));
      // Chosen for each row and not for each group, because a group can mix both kinds: in set03
      // ids 400 to 430 are animated, 431 and 432 are not.
      group->SmilesList()->Append(s.animated ? AddSmile(ids, s.width, s.height, row.folder, s.file, id)
                                             : AddStaticSmile(ids, row.folder, s.file, id));
    }
    built[row.folder] = group;
  }
  // The lookup inserts a null reference for a folder that was not built, so both orders must cover
  // the same groups.
  for (const GroupRow& row : kPickerOrder) GetSmilesSet()->Set()->Append(built[row.folder]);
  // The finished map goes in as a whole; the previous contents leave with the local at the end of
  // the function.
  ids_.swap(ids);
}

// Appends to lexemes without clearing it, so the pieces of one message can be compiled one after
// another into the same list. p is the first character not yet turned into a lexeme. For "Hi "
// followed by a markup at 3 to 40 and then " bye", the first turn adds the text of 0 to 3 and the
// smiley and sets p to 40; the code after the loop adds " bye".
void VelkinSimpleTextCompiler::Compile(std::u16string_view text, Lexemes& lexemes) const {
  std::size_t p = 0;
  while (auto m = FindSmileMarkup(text, p)) {
    // When a markup starts right at p, as with two in a row or one at the start, there is no text
    // between and no lexeme is added.
    if (m->begin > p) lexemes.push_back(platform::make<CTexLex>(String(text.substr(p, m->begin - p))));
    // The id is compared as text, not as a number. The lexeme gets the CSmile object of the table,
    // so repeated smileys share it.
    if (auto it = ids_.find(std::u16string(m->id)); it != ids_.end()) {
      lexemes.push_back(platform::make<CVelkinSmileLex>(it->second));
    } else {
      lexemes.push_back(platform::make<CTexLex>(String(m->alt)));
    }
    // Continues behind the whole markup; the loop ends only because each markup found ends beyond
    // p.
    p = m->end;
  }
  // Adds the rest behind the last markup, or the whole text when there was none. Empty text adds
  // nothing.
  if (p < text.size()) lexemes.push_back(platform::make<CTexLex>(String(text.substr(p))));
}

// The id is written as the same digits that serve as key in ids_, so Compile finds the smiley
// again. The alt text goes along for a receiver whose table lacks the id.
String VelkinSimpleTextCompiler::WriteSmileMarkup(const Ref<CSmile>& smile) const {
  if (!smile) return {};
  return String(u"<SMILE>id=" + smile->SmileId().Str() + u" alt=':" + smile->SmileAlt().Str() + u":'</SMILE>");
}

}  // namespace GUI
