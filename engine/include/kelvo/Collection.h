#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace kelvo {

// The ordered, keyed collection that holds every list of the engine.
//
// - Items are shared references (std::shared_ptr<T>); a collection never
//   copies an item.
// - Positions count from 1; enumeration (begin/end) is in insertion order.
// - Keys are optional and compared without regard to case (Unicode simple
//   case folding). Adding a present key raises error 457; looking up an
//   absent key raises error 5. TryItem() asks without raising.
// - Add, look-up and removal are O(1) on average. Removal leaves a hole that
//   is closed lazily, so removing many items in one pass stays linear; the
//   next access by position compacts the collection once.
template <typename T>
class KeyedCollection {
public:
    using Ptr = std::shared_ptr<T>;

    KeyedCollection() = default;
    KeyedCollection(const KeyedCollection&) = delete;
    KeyedCollection& operator=(const KeyedCollection&) = delete;

    int32_t Count() const { return static_cast<int32_t>(live_); }

    // Adds an item at the end, under `key` when one is given.
    void Add(Ptr item, std::optional<std::string_view> key = std::nullopt) {
        if (!key) {
            slots_.push_back(Slot{std::move(item), {}, false});
            ++live_;
            return;
        }
        std::string folded = platform::FoldCase(*key);
        const uint64_t hash = Hash(folded);
        if (Find(folded, hash) != kNone) {
            throw Error(err::kKeyAlreadyExists,
                        "This key is already associated with an element of this collection");
        }
        if ((used_ + 1) * 4 > table_.size() * 3) Grow();
        slots_.push_back(Slot{std::move(item), std::move(folded), true});
        ++live_;
        ++keyed_;
        Insert(static_cast<uint32_t>(slots_.size() - 1), hash);
    }

    // The item under `key`; error 5 when absent.
    const Ptr& Item(std::string_view key) const {
        const Ptr* found = TryItem(key);
        if (!found) throw Error(err::kInvalidArgument, "Invalid procedure call or argument");
        return *found;
    }
    // The item under `key`, or nullptr when absent (no error).
    const Ptr* TryItem(std::string_view key) const {
        if (keyed_ == 0) return nullptr;
        std::string folded = platform::FoldCase(key);
        uint32_t index = Find(folded, Hash(folded));
        return index == kNone ? nullptr : &slots_[index].item;
    }
    bool Contains(std::string_view key) const { return TryItem(key) != nullptr; }

    // The item at 1-based `position`; error 9 outside 1..Count().
    const Ptr& Item(int32_t position) const {
        Compact();
        if (position < 1 || position > Count())
            throw Error(err::kSubscriptOutOfRange, "Subscript out of range");
        return slots_[position - 1].item;
    }

    void Remove(std::string_view key) {
        std::string folded = platform::FoldCase(key);
        uint32_t index = Find(folded, Hash(folded));
        if (index == kNone) throw Error(err::kInvalidArgument, "Invalid procedure call or argument");
        Erase(index);
    }
    void Remove(int32_t position) {
        Compact();
        if (position < 1 || position > Count())
            throw Error(err::kSubscriptOutOfRange, "Subscript out of range");
        Erase(static_cast<uint32_t>(position - 1));
    }

    void Reserve(std::size_t count) {
        slots_.reserve(count);
        std::size_t want = 16;
        while (want * 3 < count * 4) want *= 2;
        if (want > table_.size()) Rehash(want);
    }

    // Enumeration in insertion order, skipping removed items.
    class Iterator {
    public:
        using value_type = Ptr;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const KeyedCollection* owner, std::size_t index) : owner_(owner), index_(index) {
            Skip();
        }
        const Ptr& operator*() const { return owner_->slots_[index_].item; }
        const Ptr* operator->() const { return &owner_->slots_[index_].item; }
        Iterator& operator++() {
            ++index_;
            Skip();
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        void Skip() {
            while (index_ < owner_->slots_.size() && !owner_->slots_[index_].item) ++index_;
        }
        const KeyedCollection* owner_ = nullptr;
        std::size_t index_ = 0;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, slots_.size()); }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static constexpr uint32_t kDeleted = UINT32_MAX - 1;

    struct Slot {
        Ptr item;  // null once removed
        std::string key;
        bool hasKey = false;
    };
    struct Bucket {
        uint32_t index = kEmpty;
        uint32_t hash = 0;
    };

    static uint64_t Hash(std::string_view s) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return h ^ (h >> 29);
    }

    uint32_t Find(const std::string& folded, uint64_t hash) const {
        if (table_.empty()) return kNone;
        const std::size_t mask = table_.size() - 1;
        const uint32_t h32 = static_cast<uint32_t>(hash);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Bucket& b = table_[i];
            if (b.index == kEmpty) return kNone;
            if (b.index != kDeleted && b.hash == h32 && slots_[b.index].key == folded)
                return b.index;
        }
    }
    void Insert(uint32_t index, uint64_t hash) {
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Bucket& b = table_[i];
            if (b.index == kEmpty || b.index == kDeleted) {
                if (b.index == kEmpty) ++used_;
                b.index = index;
                b.hash = static_cast<uint32_t>(hash);
                return;
            }
        }
    }
    // Doubles the table, or only sweeps out removed entries when they are
    // what fills it.
    void Grow() {
        if (table_.empty()) return Rehash(16);
        Rehash((keyed_ + 1) * 2 < table_.size() ? table_.size() : table_.size() * 2);
    }
    void Rehash(std::size_t size) {
        table_.assign(size, Bucket{});
        used_ = 0;
        for (uint32_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].item && slots_[i].hasKey) Insert(i, Hash(slots_[i].key));
        }
    }
    void Erase(uint32_t index) {
        Slot& slot = slots_[index];
        if (slot.hasKey) {
            const uint64_t hash = Hash(slot.key);
            const std::size_t mask = table_.size() - 1;
            for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
                if (table_[i].index == index) {
                    table_[i].index = kDeleted;
                    break;
                }
            }
            --keyed_;
            std::string().swap(slot.key);
        }
        slot.item.reset();
        slot.hasKey = false;
        --live_;
        ++holes_;
    }
    // Closes the holes left by removals; positions then match indexes again.
    void Compact() const {
        if (holes_ == 0) return;
        auto* self = const_cast<KeyedCollection*>(this);
        std::size_t out = 0;
        for (std::size_t i = 0; i < self->slots_.size(); ++i) {
            if (self->slots_[i].item) {
                if (out != i) self->slots_[out] = std::move(self->slots_[i]);
                ++out;
            }
        }
        self->slots_.resize(out);
        self->holes_ = 0;
        self->Rehash(table_.empty() ? 16 : table_.size());
    }

    std::vector<Slot> slots_;
    std::vector<Bucket> table_;
    std::size_t live_ = 0;
    std::size_t keyed_ = 0;
    std::size_t used_ = 0;  // buckets not empty (live or deleted)
    std::size_t holes_ = 0;
};

}  // namespace kelvo
