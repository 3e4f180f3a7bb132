// The contact's phone list model on the real GUI and root dispatchers: rows
// read from the contact's record and profile, the choice, and the add,
// remove and update requests answered by a test session with success or an
// error.
#include <gtest/gtest.h>

#include "GUI/input/phone_list_collection.h"
#include "tests/GUI/input/phone_list_test_support.h"

namespace phone_list_test {
namespace {

using Record = XOBRA_CContactOperationData;

class PhoneListCollectionTest : public PhoneListRig {};

TEST_F(PhoneListCollectionTest, AFreshListIsEmptyWithFreeSlots) {
  auto fresh = platform::make<GUI::CPhoneListCollection>();
  EXPECT_EQ(fresh->Items()->Size(), 0u);
  EXPECT_FALSE(fresh->SelectedItem());
  EXPECT_FALSE(fresh->HasSelectedItem());
  EXPECT_TRUE(fresh->HasAvalibleSlots());
  // Without a contact nothing is read, added or announced.
  Announcements said(*fresh);
  fresh->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+100"}}));
  fresh->SetInfoNumbers(nullptr);
  fresh->AddPhone(u"+12345678901");
  Settle();
  EXPECT_EQ(fresh->Items()->Size(), 0u);
  EXPECT_TRUE(said.Take().empty());
  EXPECT_EQ(SentCount(), 0u);
}

TEST_F(PhoneListCollectionTest, ReadingTheRecord) {
  ASSERT_TRUE(phones_);
  EXPECT_EQ(phones_->Contact(), contact_);
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> pairs;
    Strings rows;
    bool slots;
  };
  const Case cases[] = {
      {"four kinds",
       {{u"contact_phone_work", u"+2"}, {u"contact_phone_home", u"+1"}, {u"contact_phone_other", u"+4"},
        {u"contact_phone_sms", u"+3"}},
       {"work=+2", "home=+1", "other=+4", "sms=+3"},
       false},
      {"repeated kind stops", {{u"contact_phone_home", u"+1"}, {u"contact_phone_home", u"+9"}, {u"contact_phone_sms", u"+3"}},
       {"home=+1"}, true},
      {"unknown kind stops", {{u"contact_phone_sms", u"+3"}, {u"contact_phone_mobile", u"+5"}, {u"contact_phone_work", u"+2"}},
       {"sms=+3"}, true},
      {"empty list", {}, {}, true},
  };
  Announcements said(*phones_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phones_->ReadFromContainer(PhoneRecord(c.pairs));
    EXPECT_EQ(Rows(phones_), c.rows);
    EXPECT_EQ(phones_->HasAvalibleSlots(), c.slots);
    // A reading stopped early announces as a whole one does.
    EXPECT_EQ(said.Take(), kFour);
  }
  // A record without the list empties the own numbers.
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+1"}}));
  phones_->ReadFromContainer(platform::make<GUI::CValueContainer>());
  EXPECT_TRUE(Rows(phones_).empty());
}

TEST_F(PhoneListCollectionTest, WithAllFourKindsAnAddSendsNothing) {
  ASSERT_TRUE(phones_);
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+1"}, {u"contact_phone_work", u"+2"},
                                          {u"contact_phone_sms", u"+3"}, {u"contact_phone_other", u"+4"}}));
  Announcements said(*phones_);
  phones_->AddPhone(u"+12345678901");
  Settle();
  EXPECT_EQ(SentCount(), 0u);
  EXPECT_TRUE(said.Take().empty());
  EXPECT_EQ(Rows(phones_).size(), 4u);
}

TEST_F(PhoneListCollectionTest, ProfileNumbersComeFirstAndAreChosen) {
  ASSERT_TRUE(phones_);
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_work", u"+2"}, {u"contact_phone_home", u"+1"}}));
  auto numbers = platform::make<platform::Vector<String>>();
  numbers->Append(u"+700");
  phones_->SetInfoNumbers(numbers);
  EXPECT_EQ(Rows(phones_), (Strings{"-=+700", "work=+2", "home=+1"}));
  auto profile = phones_->Items()->GetAt(0);
  EXPECT_FALSE(profile->IsEditable());
  EXPECT_TRUE(phones_->Items()->GetAt(1)->IsEditable());
  EXPECT_EQ(phones_->SelectedItem(), profile);
  EXPECT_TRUE(phones_->HasSelectedItem());
  // The setter announces the two choice names.
  Announcements said(*phones_);
  auto work = phones_->Items()->GetAt(1);
  phones_->SelectedItem(work);
  EXPECT_EQ(said.Take(), (Strings{"HasSelectedItem", "SelectedItem"}));
  EXPECT_EQ(phones_->SelectedItem(), work);
}

TEST_F(PhoneListCollectionTest, AChoiceALaterReadNoLongerListsIsDropped) {
  ASSERT_TRUE(phones_);
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+1"}, {u"contact_phone_work", u"+2"}}));
  phones_->SelectedItem(phones_->Items()->GetAt(1));
  // The same number under the same kind: the choice moves to the new row.
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_work", u"+2"}, {u"contact_phone_home", u"+1"}}));
  ASSERT_TRUE(phones_->SelectedItem());
  EXPECT_EQ(phones_->SelectedItem(), phones_->Items()->GetAt(0));
  // Gone: the first listed number is chosen instead.
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+1"}}));
  EXPECT_EQ(phones_->SelectedItem(), phones_->Items()->GetAt(0));
  EXPECT_EQ(phones_->SelectedItem()->PhoneNumber(), u"+1");
  phones_->ReadFromContainer(PhoneRecord({}));
  EXPECT_FALSE(phones_->HasSelectedItem());
}

TEST_F(PhoneListCollectionTest, AnAddIsShownWhenWrittenAndUndoneWhenRefused) {
  ASSERT_TRUE(phones_);
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_work", u"+2"}}));
  auto work = phones_->Items()->GetAt(0);
  phones_->SelectedItem(work);
  Announcements said(*phones_);
  phones_->AddPhone(u"+12345678901");
  // Not written yet: no row, but its kind is taken.
  EXPECT_EQ(Rows(phones_), (Strings{"work=+2"}));
  EXPECT_EQ(said.Take(), (Strings{"HasAvalibleSlots"}));
  Settle();
  EXPECT_EQ(Rows(phones_), (Strings{"work=+2", "home=+12345678901"}));
  EXPECT_EQ(said.Take(), kFour);
  EXPECT_EQ(phones_->SelectedItem(), phones_->Items()->GetAt(1));
  // The request carries the four slots in the core's record.
  auto sent = Sent();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->GetLogin().ToPlatformString(), u"bob");
  EXPECT_EQ(sent->GetPhones().size(), 4u);
  EXPECT_EQ(Slot(sent, Record::kPhoneHome), "+12345678901");
  EXPECT_EQ(Slot(sent, Record::kPhoneWork), "+2");
  EXPECT_EQ(Slot(sent, Record::kPhoneSms), "");
  EXPECT_EQ(Slot(sent, Record::kPhoneOther), "");

  Answer(7);
  EXPECT_EQ(Rows(phones_), (Strings{"work=+2"}));
  EXPECT_EQ(said.Take(), kFour);
  EXPECT_EQ(phones_->SelectedItem(), work);
  EXPECT_EQ(Dialog(), "Could not add a phone of Bob (bob).");
  CloseDialog();
  // The kind is free again, behind the kinds never used.
  phones_->AddPhone(u"+19999999999");
  phones_->AddPhone(u"+18888888888");
  phones_->AddPhone(u"+17777777777");
  Settle();
  EXPECT_EQ(Rows(phones_), (Strings{"work=+2", "sms=+19999999999", "other=+18888888888", "home=+17777777777"}));
  Answer(0);
  EXPECT_EQ(Rows(phones_).size(), 4u);
  EXPECT_EQ(Dialog(), "<no dialog>");
}

TEST_F(PhoneListCollectionTest, TwoQuickAddsTakeTwoKindsAndTheSecondCarriesTheFirst) {
  ASSERT_TRUE(phones_);
  phones_->AddPhone(u"+11111111111");
  phones_->AddPhone(u"+12222222222");
  Settle();
  EXPECT_EQ(Rows(phones_), (Strings{"home=+11111111111", "work=+12222222222"}));
  EXPECT_EQ(SentCount(), 2u);
  auto second = Sent();
  EXPECT_EQ(Slot(second, Record::kPhoneHome), "+11111111111");
  EXPECT_EQ(Slot(second, Record::kPhoneWork), "+12222222222");
  // The second is refused: only its own row goes, the first's choice comes
  // back and only its kind is free again (behind sms and other).
  Answer(3);
  CloseDialog();
  EXPECT_EQ(Rows(phones_), (Strings{"home=+11111111111"}));
  EXPECT_EQ(phones_->SelectedItem(), phones_->Items()->GetAt(0));
  for (const char16_t* number : {u"+13333333333", u"+14444444444", u"+15555555555"}) phones_->AddPhone(number);
  Settle();
  EXPECT_EQ(Rows(phones_),
            (Strings{"home=+11111111111", "sms=+13333333333", "other=+14444444444", "work=+15555555555"}));
}

TEST_F(PhoneListCollectionTest, FreedKindsComeBackAtTheEnd) {
  ASSERT_TRUE(phones_);
  session_->AnswerWith("SetContactAttribute", {});
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+1"}, {u"contact_phone_work", u"+2"}}));
  auto home = phones_->Items()->GetAt(0);
  phones_->SelectedItem(home);
  Announcements said(*phones_);
  phones_->RemovePhone(home);
  Settle();
  EXPECT_EQ(Rows(phones_), (Strings{"work=+2"}));
  EXPECT_EQ(said.Take(), (Strings{"HasSelectedItem", "SelectedItem", "Items", "HasAvalibleSlots", "SelectedItem",
                                  "HasSelectedItem"}));
  EXPECT_EQ(Slot(Sent(), Record::kPhoneHome), "");
  EXPECT_EQ(Slot(Sent(), Record::kPhoneWork), "+2");
  // The choice was cleared: the next read of it chooses the first number.
  EXPECT_EQ(phones_->SelectedItem(), phones_->Items()->GetAt(0));
  phones_->AddPhone(u"+13333333333");
  Settle();
  EXPECT_EQ(Rows(phones_), (Strings{"work=+2", "sms=+13333333333"}));
}

TEST_F(PhoneListCollectionTest, ARefusedRemovalBringsTheRowBack) {
  ASSERT_TRUE(phones_);
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+1"}, {u"contact_phone_work", u"+2"}}));
  phones_->RemovePhone(phones_->Items()->GetAt(0));
  Settle();
  EXPECT_EQ(Rows(phones_), (Strings{"work=+2"}));
  Answer(5);
  EXPECT_EQ(Dialog(), "Could not remove a phone of Bob (bob).");
  EXPECT_EQ(Rows(phones_), (Strings{"work=+2", "home=+1"}));
  // Home is in use again: an add takes sms.
  CloseDialog();
  phones_->AddPhone(u"+13333333333");
  Settle();
  EXPECT_EQ(Rows(phones_).back(), "sms=+13333333333");
}

TEST_F(PhoneListCollectionTest, AnUpdateIsSentOnlyForAChangeAndUndoneWhenRefused) {
  ASSERT_TRUE(phones_);
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+11111111111"}}));
  auto row = phones_->Items()->GetAt(0);
  row->IsEditing(true);
  EXPECT_EQ(row->SavedPhoneNumber(), u"+11111111111");
  phones_->UpdatePhone(row);
  phones_->UpdatePhone(nullptr);
  Settle();
  EXPECT_EQ(SentCount(), 0u);
  row->PhoneNumber(u"+12222222222");
  row->IsEditing(false);
  phones_->UpdatePhone(row);
  Settle();
  ASSERT_EQ(SentCount(), 1u);
  EXPECT_EQ(Slot(Sent(), Record::kPhoneHome), "+12222222222");
  Answer(2);
  EXPECT_EQ(row->PhoneNumber(), u"+11111111111");
  CloseDialog();
}

TEST(PhoneListDataItemTest, NumberEditingAndRowInterface) {
  auto row = platform::make<GUI::CPhoneListDataItem>();
  Announcements said(*row);
  // An empty set keeps the number and still announces.
  row->PhoneNumber(u"+1");
  row->PhoneNumber(u"");
  row->PhoneNumber(u"+1");
  EXPECT_EQ(row->PhoneNumber(), u"+1");
  EXPECT_EQ(said.Take(), (Strings{"PhoneNumber", "PhoneNumber", "PhoneNumber"}));
  row->IsEditing(true);
  row->PhoneNumber(u"+2");
  EXPECT_TRUE(row->IsPhoneNumberChanged());
  row->RestorePhoneNumber();
  EXPECT_EQ(row->PhoneNumber(), u"+1");
  EXPECT_FALSE(row->IsPhoneNumberChanged());
  row->IsEditing(false);
  EXPECT_EQ(said.Take(), (Strings{"IsEditing", "PhoneNumber", "PhoneNumber", "IsEditing"}));
  // A restore with an empty kept copy keeps the number.
  auto fresh = platform::make<GUI::CPhoneListDataItem>();
  fresh->PhoneNumber(u"+5");
  fresh->RestorePhoneNumber();
  EXPECT_EQ(fresh->PhoneNumber(), u"+5");
  // Type and IsEditable only store.
  row->Type(u"contact_phone_sms");
  row->IsEditable(true);
  EXPECT_TRUE(said.Take().empty());
  EXPECT_EQ(row->GetStyleName(), u"PhoneListItemStyle");
  EXPECT_TRUE(row->GetKey().IsEmpty());
  EXPECT_TRUE(row->IsSelectable());
  row->IsSelected(true);
  EXPECT_FALSE(row->IsSelected());
  EXPECT_FALSE(row->HeightAnimation());
  EXPECT_FALSE(row->ColorAnimation());
}

}  // namespace
}  // namespace phone_list_test
