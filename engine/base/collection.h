// Collection: an ordered, growable list of item pointers.
#pragma once

#include <algorithm>
#include <memory>

#include "engine/base/base_object.h"

namespace engine {

// The deleter of a collection that lists items without owning them: it frees nothing.
template <class T>
struct NotOwned {
  void operator()(T*) const noexcept {}
};

// Items stand at indexes 0 to Count() - 1 in insertion order and may be null. The array grows by
// GrowBy() slots when an insertion finds it full, up to kMaxCapacity slots. The collection owns its
// items only in that FreeItem, FreeAll, RemoveAndFree and the destructor dispose of them; DeleteAt,
// Remove, Clear and ReplaceAt never free an item. An index outside the collection is reported as
// Error(213, 0) and the operation does nothing more; an insertion into a full collection that
// cannot grow is refused as Error(214, 0).
//
// How an item is disposed of is the type's, not a subclass's: `Deleter` frees a non-null item.
// std::default_delete<T> (the default) deletes it, std::default_delete<T[]> deletes an array
// (items made by new T[n]), NotOwned<T> leaves it alone. The destructor runs the same deleter, so
// a subclass never needs to free the items itself before the collection goes.
template <class T, class Deleter = std::default_delete<T>>
class Collection : public BaseObject {
 public:
  static constexpr int kMaxCapacity = 16380;

  Collection(int capacity, int growBy) : growBy_(growBy) { SetCapacity(capacity); }

  // Frees every item (FreeAll), then releases the array.
  ~Collection() override {
    FreeAll();
    SetCapacity(0);
  }

  // Disposes of one item with the Deleter; a null item is ignored.
  void FreeItem(T* item) {
    if (item != nullptr) deleter_(item);
  }

  // The index of the first item that is `item` (pointer identity), or -1.
  int IndexOf(const T* item) const {
    for (int i = 0; i < count_; ++i) {
      if (items_[Slot(i)] == item) return i;
    }
    return -1;
  }

  // Appends `item`: InsertAt(Count(), item).
  void Add(T* item) { InsertAt(count_, item); }

  // Sets the number of slots: never below Count(), never above kMaxCapacity; 0 releases the array.
  void SetCapacity(int n) {
    n = std::clamp(n, count_, kMaxCapacity);
    if (n == capacity_) return;
    std::unique_ptr<T*[]> grown;
    if (n > 0) {
      grown = std::make_unique<T*[]>(static_cast<std::size_t>(n));
      std::copy(items_.get(), items_.get() + count_, grown.get());
    }
    items_ = std::move(grown);
    capacity_ = n;
  }

  // The item at `index`, or null after Error(213, 0) when there is none.
  T* ItemAt(int index) {
    if (index < 0 || index >= count_) {
      Error(error::kCollectionIndex, 0);
      return nullptr;
    }
    return items_[Slot(index)];
  }

  // Inserts `item` before the item at `index` (0 to Count()).
  void InsertAt(int index, T* item) {
    if (index < 0 || index > count_) {
      Error(error::kCollectionIndex, 0);
      return;
    }
    if (count_ == capacity_) SetCapacity(capacity_ + growBy_);
    if (count_ == capacity_) {
      Error(error::kCollectionOverflow, 0);
      return;
    }
    std::copy_backward(items_.get() + index, items_.get() + count_, items_.get() + count_ + 1);
    items_[Slot(index)] = item;
    ++count_;
  }

  // Takes the item at `index` out of the list without freeing it.
  void DeleteAt(int index) {
    if (index < 0 || index >= count_) {
      Error(error::kCollectionIndex, 0);
      return;
    }
    std::copy(items_.get() + index + 1, items_.get() + count_, items_.get() + index);
    --count_;
  }

  // Puts `item` in the place of the item at `index`, which is not freed.
  void ReplaceAt(int index, T* item) {
    if (index < 0 || index >= count_) {
      Error(error::kCollectionIndex, 0);
      return;
    }
    items_[Slot(index)] = item;
  }

  // DeleteAt(IndexOf(item)): an absent item gives Error(213, 0).
  void Remove(const T* item) { DeleteAt(IndexOf(item)); }

  // Remove(item), then FreeItem(item).
  void RemoveAndFree(T* item) {
    Remove(item);
    FreeItem(item);
  }

  // Forgets every item without freeing any; the capacity stays.
  void Clear() { count_ = 0; }

  // Frees every item, then forgets them; the capacity stays.
  void FreeAll() {
    for (int i = 0; i < count_; ++i) FreeItem(items_[Slot(i)]);
    count_ = 0;
  }

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  int GrowBy() const { return growBy_; }
  // The item array, null exactly when Capacity() is 0.
  T* const* Items() const { return items_.get(); }

 private:
  // The slot of an index already checked against the collection.
  static std::size_t Slot(int index) { return static_cast<std::size_t>(index); }

  std::unique_ptr<T*[]> items_;
  int count_ = 0;
  int capacity_ = 0;
  int growBy_;
  [[no_unique_address]] Deleter deleter_;
};

}  // namespace engine
