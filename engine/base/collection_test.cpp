/*
 * Checks how the collection grows, keeps order, refuses bad operations and disposes of items, then
 * how its string variant measures, cuts and inserts lines. Items bump a counter owned by the test
 * when they die, so an expected count tells who freed what and a double or missing free shifts it.
 * The recording wrappers collect errors as code and info pairs and let the refused call return, so
 * a test can go on to see that the list is unchanged. The last test uses an Error that throws
 * instead, to cover leaving an insertion halfway.
 */
#include "engine/base/collection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/base/string_collection.h"
#include "testsupport/recording_errors.h"

namespace engine {
namespace {

// An item that counts its destructions.
struct Item : BaseObject {
  // The counter must outlive the item. The tests therefore declare it before the collection, whose
  // destructor may still raise it at the end of the scope.
  explicit Item(int* deaths) : deaths_(deaths) {}
  ~Item() override { ++*deaths_; }
  int* deaths_;
};

// Records every Error instead of ending the program; the operation then goes on.
using Items = testsupport::RecordingErrors<Collection<Item>>;
using Lines = testsupport::RecordingErrors<StringCollection>;

TEST(Collection, GrowsLinearlyByGrowBy) {
  int deaths = 0;
  Items c(32, 16);
  EXPECT_EQ(c.Capacity(), 32);
  // The 33rd Add finds all 32 slots taken and adds 16, giving 48. The 16 nulls below bring the
  // count to 49, which forces one more step to 64; nulls take slots like other items.
  for (int i = 0; i < 33; ++i) c.Add(new Item(&deaths));
  EXPECT_EQ(c.Capacity(), 48);
  EXPECT_EQ(c.Count(), 33);
  for (int i = 0; i < 16; ++i) c.Add(nullptr);
  EXPECT_EQ(c.Capacity(), 64);
  EXPECT_TRUE(c.Errors.empty());
}

TEST(Collection, IndexErrorsAre213AndChangeNothing) {
  int deaths = 0;
  Items c(4, 4);
  Item* a = new Item(&deaths);
  Item* b = new Item(&deaths);
  c.Add(a);
  c.Add(b);
  // This item lives on the stack, so a call that wrongly kept it would make the collection's
  // destructor delete memory that new did not allocate.
  Item outsider(&deaths);

  EXPECT_EQ(c.ItemAt(2), nullptr);
  EXPECT_EQ(c.ItemAt(-1), nullptr);
  c.InsertAt(3, &outsider);
  c.InsertAt(-1, &outsider);
  c.ReplaceAt(2, &outsider);
  c.DeleteAt(2);
  // IndexOf gives -1 for an absent item and DeleteAt refuses that index, which makes this the
  // seventh error after two each from ItemAt and InsertAt and one each from ReplaceAt and
  // DeleteAt.
  c.Remove(&outsider);
  ASSERT_EQ(c.Errors.size(), 7u);
  for (auto [code, info] : c.Errors) {
    EXPECT_EQ(code, 213);
    EXPECT_EQ(info, 0);
  }
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.ItemAt(0), a);
  EXPECT_EQ(c.ItemAt(1), b);

  c.InsertAt(2, &outsider);  // InsertAt(Count) appends
  EXPECT_EQ(c.ItemAt(2), &outsider);
  c.Remove(&outsider);
  EXPECT_EQ(deaths, 0);  // Remove never frees
}

TEST(Collection, InsertDeleteReplaceKeepOrder) {
  int deaths = 0;
  Items c(2, 2);
  Item* x[4];
  for (auto& p : x) p = new Item(&deaths);
  c.Add(x[0]);
  c.Add(x[2]);
  // The list is full at two, so this insertion grows it and also moves x[2] up. After the next one
  // the order is x[3], x[0], x[1], x[2].
  c.InsertAt(1, x[1]);
  c.InsertAt(0, x[3]);
  EXPECT_EQ(c.IndexOf(x[3]), 0);
  EXPECT_EQ(c.IndexOf(x[0]), 1);
  EXPECT_EQ(c.IndexOf(x[1]), 2);
  EXPECT_EQ(c.IndexOf(x[2]), 3);
  c.DeleteAt(0);
  EXPECT_EQ(c.IndexOf(x[3]), -1);
  c.ReplaceAt(0, x[3]);
  EXPECT_EQ(c.ItemAt(0), x[3]);
  EXPECT_EQ(deaths, 0);
  // ReplaceAt dropped x[0] without freeing it, so the test has to. With x[3] freed by
  // RemoveAndFree the count is 2; x[1] and x[2] are left to the destructor.
  delete x[0];
  c.RemoveAndFree(x[3]);
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(c.Count(), 2);
}

TEST(Collection, SetCapacityBounds) {
  int deaths = 0;
  Items c(0, 0);
  EXPECT_EQ(c.Items(), nullptr);
  c.SetCapacity(3);
  for (int i = 0; i < 3; ++i) c.Add(new Item(&deaths));
  c.SetCapacity(1);  // never below Count
  EXPECT_EQ(c.Capacity(), 3);
  c.SetCapacity(20000);
  EXPECT_EQ(c.Capacity(), Collection<Item>::kMaxCapacity);
  c.FreeAll();
  EXPECT_EQ(deaths, 3);
  EXPECT_EQ(c.Capacity(), Collection<Item>::kMaxCapacity);  // FreeAll keeps the capacity
  c.SetCapacity(0);
  EXPECT_EQ(c.Items(), nullptr);
  EXPECT_EQ(c.Capacity(), 0);
}

// Covers two ways of being unable to grow: a growth step of 0, and a step of 100 that SetCapacity
// clamps back to the 16380 slots already there. A refused item stays the caller's, which is why
// one on the stack will do.
TEST(Collection, AFullCollectionThatCannotGrowRefusesTheInsertion) {
  int deaths = 0;
  Items noGrowth(2, 0);
  noGrowth.Add(nullptr);
  noGrowth.Add(nullptr);
  Item extra(&deaths);
  noGrowth.Add(&extra);
  ASSERT_EQ(noGrowth.Errors.size(), 1u);
  EXPECT_EQ(noGrowth.Errors[0].first, 214);
  EXPECT_EQ(noGrowth.Count(), 2);

  Items atCap(Collection<Item>::kMaxCapacity, 100);
  for (int i = 0; i < Collection<Item>::kMaxCapacity; ++i) atCap.Add(nullptr);
  EXPECT_TRUE(atCap.Errors.empty());
  atCap.Add(&extra);
  atCap.InsertAt(0, &extra);
  EXPECT_EQ(atCap.Errors.size(), 2u);
  EXPECT_EQ(atCap.Count(), Collection<Item>::kMaxCapacity);
  EXPECT_EQ(atCap.IndexOf(&extra), -1);
}

// The four deaths are kept, first and second, deleted by hand once they are off the list, and the
// one item added after Clear, which the destructor frees. Had Clear or Remove left an item behind,
// it would be deleted twice.
TEST(Collection, DestructionFreesOwnedItemsAndSkipsNulls) {
  int deaths = 0;
  {
    Items c(2, 2);
    Item* first = new Item(&deaths);
    Item* second = new Item(&deaths);
    c.Add(first);
    c.Add(nullptr);
    c.Add(second);
    Item* kept = new Item(&deaths);
    c.Add(kept);
    c.Remove(kept);
    delete kept;
    c.Clear();  // Clear frees nothing
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(c.Count(), 0);
    delete first;
    delete second;
    c.Add(new Item(&deaths));
    c.Add(nullptr);
  }
  EXPECT_EQ(deaths, 4);
}

// Counts the items it frees, then deletes them.
struct CountingDelete {
  static inline int freed = 0;
  void operator()(Item* item) const {
    ++freed;
    delete item;
  }
};

TEST(Collection, TheDeleterRunsFromTheDestructorAlsoThroughTheBase) {
  // A collection that frees its items its own way needs no destructor of its own: the base
  // destructor runs the collection's deleter, also when it is destroyed through a BaseObject.
  CountingDelete::freed = 0;
  int deaths = 0;
  std::unique_ptr<BaseObject> owner;
  {
    auto c = std::make_unique<testsupport::RecordingErrors<Collection<Item, CountingDelete>>>(2, 2);
    c->Add(new Item(&deaths));
    c->Add(nullptr);
    c->Add(new Item(&deaths));
    Item* taken = new Item(&deaths);
    c->Add(taken);
    c->RemoveAndFree(taken);
    EXPECT_EQ(CountingDelete::freed, 1);
    EXPECT_EQ(deaths, 1);
    c->FreeItem(nullptr);
    EXPECT_EQ(CountingDelete::freed, 1);  // a null item never reaches the deleter
    EXPECT_TRUE(c->Errors.empty());
    owner = std::move(c);
  }
  // Only the virtual destructor of BaseObject leads from here to the collection's own. It frees
  // the two remaining items and skips the null, taking the count from 1 to 3.
  owner.reset();
  EXPECT_EQ(CountingDelete::freed, 3);
  EXPECT_EQ(deaths, 3);
}

TEST(Collection, ANonOwningCollectionFreesNothing) {
  int deaths = 0;
  Item a(&deaths);
  Item b(&deaths);
  {
    testsupport::RecordingErrors<Collection<Item, NotOwned<Item>>> c(2, 2);
    c.Add(&a);
    c.Add(&b);
    c.RemoveAndFree(&a);
    c.FreeAll();
    EXPECT_EQ(c.Count(), 0);
    c.Add(&a);
    c.Add(&b);
  }
  EXPECT_EQ(deaths, 0);  // neither FreeItem, FreeAll nor the destructor touched a or b
}

TEST(StringCollection, LinesAndTextSize) {
  Lines lines(50, 10);
  lines.AddLine(kHardLineEnd, "ab");
  lines.AddLine(kSoftLineEnd, "");
  // The 6 fits two characters of text plus two for each of the two lines, whether the ending is
  // hard or soft.
  EXPECT_EQ(lines.TextSize(), 6);
  lines.Add(nullptr);
  EXPECT_EQ(lines.TextSize(), 6);  // null lines count nothing
  lines.InsertLine(kHardLineEnd, "first", 0);
  EXPECT_EQ(lines.ItemAt(0)->Text, "first");
  EXPECT_EQ(lines.ItemAt(1)->Ending, kHardLineEnd);
  EXPECT_EQ(lines.ItemAt(2)->Ending, kSoftLineEnd);
  lines.AddLine(kHardLineEnd, std::string(300, 'x'));
  // Index 4 is the long line, behind "first", "ab", the empty line and the null. Of its 300
  // characters 255 are kept.
  EXPECT_EQ(lines.ItemAt(4)->Text.size(), 255u);
  lines.InsertLine(kHardLineEnd, "nowhere", 99);
  ASSERT_EQ(lines.Errors.size(), 1u);
  EXPECT_EQ(lines.Errors[0].first, 213);
  EXPECT_EQ(lines.Count(), 5);
  lines.FreeAll();
  EXPECT_EQ(lines.TextSize(), 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

struct Refused {};

// A collection whose Error does not return: the refused line must still be freed (the leak
// checker of the sanitizer build sees it otherwise).
struct ThrowingLines : StringCollection {
  using StringCollection::StringCollection;
  void Error(int, int) override { throw Refused{}; }
};

TEST(StringCollection, ARefusedLineIsFreedEvenWhenErrorDoesNotReturn) {
  ThrowingLines lines(1, 0);
  lines.AddLine(kHardLineEnd, "taken");
  EXPECT_THROW(lines.AddLine(kHardLineEnd, "refused"), Refused);
  EXPECT_THROW(lines.InsertLine(kHardLineEnd, "refused", 0), Refused);
  // Index 7 lies outside the list and fails the range check, while the two refusals above come
  // from the full list with growth step 0. Both error paths must free the new line.
  EXPECT_THROW(lines.InsertLine(kHardLineEnd, "refused", 7), Refused);
  EXPECT_EQ(lines.Count(), 1);
}

}  // namespace
}  // namespace engine
