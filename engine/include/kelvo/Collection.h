#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace kelvo {

// Whether the items of type T can tell their own key, so that a collection
// need not hold a copy of it: by default they cannot. A type whose items
// can specializes this with kHeld true and
//   static bool Take(const T& item, std::string_view key)
//     whether `key` is the item's own key (exactly); the item then keeps
//     that key for as long as it lives, whatever is done to it;
//   static void Parts(const T& item, std::string_view& head, std::string_view& rest)
//     the item's key, as two parts to be put together.
template <typename T>
struct KeysOfItems {
    static constexpr bool kHeld = false;
};

// The ordered, keyed collection that holds every list of the engine.
//
// - Items are shared references (std::shared_ptr<T> unless the collection
//   names another reference type, null allowed); a collection never copies
//   an item.
// - Positions count from 1; enumeration (begin/end) is in insertion order.
// - Keys are optional and compared without regard to case (Unicode simple
//   case folding). Adding a present key raises error 457; looking up or
//   removing an absent key raises error 5; a position outside 1..Count()
//   raises error 9. TryItem() and Contains() ask without raising.
// - Add, look-up by key and removal by key are O(1) on average. Removal
//   leaves a hole that is closed lazily, so removing many items in one pass
//   stays linear. Access by position is O(1) without holes; with holes it
//   walks from the last position used, so stepping through positions
//   forwards or backwards (removing as it goes) stays O(1) per step, and a
//   far jump closes the holes once.
// - Enumeration stays valid while the collection changes: a removed item is
//   skipped, an added item is visited, and holes are never closed while an
//   enumeration is open. Each step hands out its own reference, so removing
//   the item in hand does not pull it from under the loop.
// - A reference returned by Item() or TryItem() stays valid until the next
//   Add, Remove or access by position on the collection (a far jump by
//   position may close holes); copy the shared pointer to keep it.
// - Memory per entry: the item reference; in a collection that has had a key
//   or a removal, 4 bytes of key length and flags, and once a key is stored
//   4 more of where it is; for keyed entries the folded key in one shared
//   buffer (unless its item holds it, see below) and about 11 to 16 bytes of
//   hash table (a table grows by half, and one reserved for a known count is
//   three quarters full when that count is reached). Keys that are paths
//   mostly share their folder with a key stored shortly before: such a key
//   is stored as a reference to that one's leading bytes and its own
//   remaining bytes (see StoreKey). A key that its item holds itself
//   (KeysOfItems: a record under its own path) is not stored at all.
template <typename T, typename Ref = std::shared_ptr<T>>
class KeyedCollection {
  public:
    using Ptr = Ref;

    KeyedCollection() = default;
    KeyedCollection(const KeyedCollection&) = delete;
    KeyedCollection& operator=(const KeyedCollection&) = delete;

    int32_t Count() const { return static_cast<int32_t>(live_); }
    // How many times items were added or removed (Clear counts once): what
    // was looked up in the collection still holds while this stays.
    uint64_t Changes() const { return changes_; }

    // Adds an item at the end, under `key` when one is given.
    void Add(Ptr item, std::optional<std::string_view> key = std::nullopt) {
        if (key) {
            if (!TryAdd(std::move(item), *key))
                throw Error(err::kKeyAlreadyExists,
                            "This key is already associated with an element of this collection");
            return;
        }
        MaybeReclaim();
        if (items_.size() >= kMaxSlots) throw Error(err::kOutOfMemory, "Out of memory");
        MakeRoom(items_, 1);
        if (k_) {
            KeyedPart& k = *k_;
            if (!k.meta.empty()) MakeRoom(k.meta, 1);
            if (k.offsetsKept) MakeRoom(k.offsets, 1);
            if (!k.meta.empty()) k.meta.push_back(Meta{0, 0, 0, 1});
            if (k.offsetsKept) k.offsets.push_back(0);
        }
        items_.push_back(std::move(item));
        ++live_;
        ++changes_;
    }

    // Adds an item at the end under `key` unless an item is stored under
    // that key already; whether it was added. The key is folded and looked
    // up once (Contains and then Add do both twice).
    bool TryAdd(Ptr item, std::string_view key) {
        MaybeReclaim();
        if (items_.size() >= kMaxSlots) throw Error(err::kOutOfMemory, "Out of memory");
        const std::string_view folded = Fold(key);
        const uint64_t hash = Hash(folded);
        if (Find(folded, hash) != kNone) return false;
        // A key takes at most its length and one byte (see StoreKey); the
        // live keys must fit in full so that Compact always can store them.
        if (folded.size() > kMaxKeyLength || K().keys.size() + folded.size() + 1 > UINT32_MAX ||
            K().fullBytes + folded.size() + 1 > UINT32_MAX) {
            throw Error(err::kOutOfMemory, "Out of memory");
        }
        if (K().table.empty() && reservedTable_ > 0) Rehash(reservedTable_);
        if ((K().used + 1) * 4 > K().table.size() * 3) Grow();
        bool inItem = false;
        if constexpr (KeysOfItems<T>::kHeld) inItem = item && KeysOfItems<T>::Take(*item, key);
        MakeRoom(items_, 1);
        Describe();
        MakeRoom(K().meta, 1);
        if (!inItem && !K().offsetsKept) {
            K().offsets.reserve(items_.capacity());
            K().offsets.assign(items_.size(), 0);
            K().offsetsKept = true;
        }
        if (K().offsetsKept) MakeRoom(K().offsets, 1);
        uint32_t offset = 0;
        if (!inItem) {
            MakeRoom(K().keys, folded.size() + 1);
            offset = StoreKey(K().keys, K().base, folded);
            K().fullBytes += folded.size() + 1;
        }
        K().meta.push_back(Meta{static_cast<uint32_t>(folded.size()), inItem ? 1u : 0u, 1, 1});
        if (K().offsetsKept) K().offsets.push_back(offset);
        items_.push_back(std::move(item));
        ++live_;
        ++changes_;
        ++K().keyed;
        Insert(static_cast<uint32_t>(items_.size() - 1), hash);
        return true;
    }

    // The item under `key`; error 5 when absent.
    const Ptr& Item(std::string_view key) const {
        const Ptr* found = TryItem(key);
        if (!found) throw Error(err::kInvalidArgument, "Invalid procedure call or argument");
        return *found;
    }
    // The item under `key`, or nullptr when absent (no error).
    const Ptr* TryItem(std::string_view key) const {
        if (KeyedCount() == 0) return nullptr;
        const std::string_view folded = Fold(key);
        const uint32_t index = Find(folded, Hash(folded));
        return index == kNone ? nullptr : &items_[index];
    }
    bool Contains(std::string_view key) const { return TryItem(key) != nullptr; }

    // The item at 1-based `position`; error 9 outside 1..Count().
    const Ptr& Item(int32_t position) const { return items_[Locate(position)]; }

    // The items in their order as one array of Count() references, when
    // they lie so (no removal has left a hole); null otherwise, and for an
    // empty collection. Valid until the next Add or Remove. Reads only, so
    // several threads may use it at once.
    const Ptr* Slots() const { return holes_ == 0 && !items_.empty() ? items_.data() : nullptr; }

    void Remove(std::string_view key) {
        uint32_t index = kNone;
        if (KeyedCount() > 0) {
            const std::string_view folded = Fold(key);
            index = Find(folded, Hash(folded));
        }
        if (index == kNone)
            throw Error(err::kInvalidArgument, "Invalid procedure call or argument");
        Erase(index);
    }
    void Remove(int32_t position) { Erase(Locate(position)); }

    // Removes every item.
    void Clear() {
        items_.clear();
        k_.reset();
        reservedTable_ = 0;
        live_ = holes_ = 0;
        ++changes_;
        cursorSlot_ = cursorBefore_ = 0;
    }

    // Makes room for `count` items. The hash table is made only once the
    // first key arrives: a collection of items without keys has none.
    void Reserve(std::size_t count) {
        items_.reserve(count);
        if (HasMeta()) k_->meta.reserve(count);
        if (k_ && k_->offsetsKept) k_->offsets.reserve(count);
        const std::size_t want = TableFor(count);
        if ((!k_ || k_->table.empty()) && KeyedCount() == 0) {
            reservedTable_ = static_cast<uint32_t>(
                std::min<std::size_t>(std::max<std::size_t>(reservedTable_, want), UINT32_MAX));
            return;
        }
        if (want > K().table.size()) Rehash(want);
    }

    // Enumeration in insertion order, skipping removed items. While an
    // iterator exists its collection keeps its holes open, so the iterator
    // must not outlive the collection.
    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Ptr;
        using difference_type = std::ptrdiff_t;
        using reference = Ptr;
        using pointer = const Ptr*;

        Iterator() = default;
        Iterator(const KeyedCollection* owner, std::size_t index) : owner_(owner), index_(index) {
            Attach();
            Skip();
        }
        Iterator(const Iterator& other) : owner_(other.owner_), index_(other.index_) { Attach(); }
        Iterator& operator=(const Iterator& other) {
            if (this != &other) {
                Detach();
                owner_ = other.owner_;
                index_ = other.index_;
                Attach();
            }
            return *this;
        }
        ~Iterator() { Detach(); }

        Ptr operator*() const { return owner_->items_[index_]; }
        const Ptr* operator->() const { return &owner_->items_[index_]; }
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
        bool operator==(const Iterator& other) const {
            const bool atEnd = AtEnd();
            const bool otherAtEnd = other.AtEnd();
            if (atEnd || otherAtEnd) return atEnd == otherAtEnd;
            return owner_ == other.owner_ && index_ == other.index_;
        }

      private:
        bool AtEnd() const { return !owner_ || index_ >= owner_->items_.size(); }
        void Skip() {
            while (index_ < owner_->items_.size() && !owner_->Live(index_)) ++index_;
        }
        void Attach() {
            if (owner_) owner_->enumerations_.fetch_add(1, std::memory_order_relaxed);
        }
        void Detach() {
            if (owner_) owner_->enumerations_.fetch_sub(1, std::memory_order_relaxed);
        }
        const KeyedCollection* owner_ = nullptr;
        std::size_t index_ = 0;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, SIZE_MAX); }

    // Looks keys up in a collection that is mostly asked in its own order
    // (a history against the scan it was saved from, a scan against its
    // history): each look-up first compares the key stored after the item
    // found last, and only when that is another key asks the hash table.
    // The answers are TryItem's (keys are unique, so a stored key equal to
    // the one asked for is the item TryItem finds), and stay so while the
    // collection changes in between; only the shortcut may miss then.
    class OrderedFinder {
      public:
        explicit OrderedFinder(const KeyedCollection& owner) : owner_(owner) {}
        const Ptr* TryItem(std::string_view key) {
            if (owner_.KeyedCount() == 0) return nullptr;
            const std::string_view folded = Fold(key);
            const auto& meta = owner_.k_->meta;  // keyed: one for each item
            while (next_ < meta.size() && !meta[next_].hasKey) ++next_;
            if (next_ < meta.size() && owner_.KeyEquals(next_, folded)) {
                // Keys their items hold are read from the items: the ones
                // likely asked for next are asked of memory ahead.
                if constexpr (KeysOfItems<T>::kHeld) {
                    if (next_ + kItemsAhead < meta.size())
                        __builtin_prefetch(owner_.items_[next_ + kItemsAhead].get());
                }
                return &owner_.items_[next_++];
            }
            const uint32_t index = owner_.Find(folded, Hash(folded));
            if (index == kNone) return nullptr;
            next_ = static_cast<std::size_t>(index) + 1;
            return &owner_.items_[index];
        }
        bool Contains(std::string_view key) { return TryItem(key) != nullptr; }

      private:
        static constexpr std::size_t kItemsAhead = 8;
        const KeyedCollection& owner_;
        std::size_t next_ = 0;  // the slot after the one found last
    };

  private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static constexpr uint32_t kDeleted = UINT32_MAX - 1;
    static constexpr std::size_t kMaxKeyLength = (1u << 29) - 1;
    // The fewest leading bytes a key takes from another instead of holding
    // them itself: more than the two numbers that say where they are take
    // (up to 1 + 5 bytes below 128 shared bytes), so a stored key never
    // takes more than its length and one byte.
    static constexpr std::size_t kMinShared = 8;
    static constexpr std::size_t kMaxSlots = INT32_MAX;
    // A jump by position further than this from the last position used
    // closes the holes instead of walking.
    static constexpr std::size_t kWalkLimit = 64;
    static constexpr std::size_t kMinTable = 16;

    // What a slot holds beside its item; kept (in meta, one for each item)
    // only once a key has been added or an item removed, so that a list of
    // items without keys costs its references alone.
    // Where its key is stored (into keys, see StoreKey) is kept apart, in
    // offsets, once a key is stored at all: keys their items hold need none.
    struct Meta {
        uint32_t keyLength : 29;  // of the whole folded key
        uint32_t inItem : 1;      // the key is the item's own (KeysOfItems): not in keys
        uint32_t hasKey : 1;
        uint32_t live : 1;  // 0 once removed
    };
    bool Live(std::size_t index) const { return !HasMeta() || k_->meta[index].live; }
    // Gives every item its Meta (live, without a key) if it has none yet.
    void Describe() const {
        if (!K().meta.empty()) return;
        K().meta.reserve(items_.capacity());
        K().meta.assign(items_.size(), Meta{0, 0, 0, 1});
    }
    struct Bucket {
        uint32_t index = kEmpty;
        uint32_t hash = 0;
    };

    // The folded form of a key, in a buffer of this thread that the next
    // call reuses: plain ASCII keys (most paths) are folded here, eight bytes
    // at a time and without an allocation, anything else by the platform's
    // folding.
    static std::string_view Fold(std::string_view key) {
        thread_local std::string buffer;
        std::string& folded = buffer;  // the thread's buffer, looked up once
        folded.resize(key.size());
        if (platform::LowerAscii(key.data(), folded.data(), key.size()))
            platform::FoldCaseInto(key, folded);
        return folded;
    }

    // Grows a vector by a quarter rather than doubling it: slots and keys are
    // nearly all of a large collection's memory, and a doubling could leave
    // half of it unused.
    template <typename V>
    static void MakeRoom(V& v, std::size_t extra) {
        if (v.size() + extra <= v.capacity()) return;
        v.reserve(std::max(v.size() + extra, v.capacity() + v.capacity() / 4 + 16));
    }

    static uint64_t Hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

    // The key stored last in full, that keys after it may take their leading
    // bytes from.
    struct KeyBase {
        uint32_t start = 0;  // of its bytes in the buffer
        uint32_t length = 0;
        bool set = false;
    };

    static void PutNumber(std::vector<char>& out, uint32_t n) {
        while (n >= 0x80) {
            out.push_back(static_cast<char>((n & 0x7F) | 0x80));
            n >>= 7;
        }
        out.push_back(static_cast<char>(n));
    }
    static uint32_t GetNumber(const char*& p) {
        uint32_t n = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*p++);
            n |= static_cast<uint32_t>(byte & 0x7F) << shift;
            if (byte < 0x80) return n;
        }
    }

    // The length of the folder part of a path key: up to its last '' (one
    // that ends the key does not count); 0 when it has none.
    static std::size_t FolderPart(std::string_view key) {
        if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
        const std::size_t slash = key.rfind('\\');
        return slash == std::string_view::npos ? 0 : slash + 1;
    }

    // Appends a folded key to `keys` and returns where it starts. A key
    // whose folder part the last key stored in full also begins with is
    // stored as the number of leading bytes it shares with that key, the
    // distance back to that key's bytes and then its own remaining bytes;
    // any other key is stored as a 0 and all its bytes, and becomes the one
    // later keys share with. Keys added folder by folder (scans, libraries)
    // so hold little more than their names.
    static uint32_t StoreKey(std::vector<char>& keys, KeyBase& base, std::string_view folded) {
        const uint32_t offset = static_cast<uint32_t>(keys.size());
        std::size_t shared = 0;
        if (base.set) {
            const char* b = keys.data() + base.start;
            const std::size_t limit = std::min<std::size_t>(base.length, folded.size());
            while (shared < limit && b[shared] == folded[shared]) ++shared;
        }
        const std::size_t folder = FolderPart(folded);
        if (base.set && folder > 0 && shared >= folder && shared >= kMinShared) {
            PutNumber(keys, static_cast<uint32_t>(shared));
            PutNumber(keys, offset - base.start);
            keys.insert(keys.end(), folded.begin() + static_cast<std::ptrdiff_t>(shared),
                        folded.end());
            return offset;
        }
        PutNumber(keys, 0);
        base.start = static_cast<uint32_t>(keys.size());
        base.length = static_cast<uint32_t>(folded.size());
        base.set = true;
        keys.insert(keys.end(), folded.begin(), folded.end());
        return offset;
    }

    // A stored key as its leading bytes shared with another key and its own.
    struct KeyParts {
        std::string_view head;
        std::string_view tail;
    };
    // The stored key of the slot at `index` (not inItem).
    KeyParts PartsOf(std::size_t index) const {
        const Meta& slot = K().meta[index];
        const uint32_t at = K().offsets[index];
        const char* p = K().keys.data() + at;
        const uint32_t shared = GetNumber(p);
        if (shared == 0) return {std::string_view(), std::string_view(p, slot.keyLength)};
        const uint32_t back = GetNumber(p);
        return {std::string_view(K().keys.data() + at - back, shared),
                std::string_view(p, slot.keyLength - shared)};
    }
    // Whether the key of the slot at `index` is `folded`.
    bool KeyEquals(std::size_t index, std::string_view folded) const {
        const Meta& slot = K().meta[index];
        if (slot.keyLength != folded.size()) return false;
        if constexpr (KeysOfItems<T>::kHeld) {
            if (slot.inItem) {
                std::string_view head, rest;
                KeysOfItems<T>::Parts(*items_[index], head, rest);
                return TakeFolding(folded, head) && TakeFolding(folded, rest) && folded.empty();
            }
        }
        const KeyParts parts = PartsOf(index);
        return folded.substr(0, parts.head.size()) == parts.head &&
               folded.substr(parts.head.size()) == parts.tail;
    }
    // Whether `folded` begins with the folding of `text`; that beginning is
    // then taken off it. ASCII text is folded and compared piece by piece on
    // the stack, other text folded whole.
    static bool TakeFolding(std::string_view& folded, std::string_view text) {
        char piece[64];
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min(sizeof piece, text.size() - at);
            if (platform::LowerAscii(text.data() + at, piece, n)) {
                // Beyond ASCII: the rest folded whole (what comes before it
                // is ASCII, which folds on its own).
                thread_local std::string rest;
                platform::FoldCaseInto(text.substr(at), rest);
                if (!folded.starts_with(rest)) return false;
                folded.remove_prefix(rest.size());
                return true;
            }
            if (folded.size() < n || std::memcmp(folded.data(), piece, n) != 0) return false;
            folded.remove_prefix(n);
            at += n;
        }
        return true;
    }
    // The whole key of the slot at `index`, in a buffer of this thread that
    // the next call reuses.
    std::string_view KeyOf(std::size_t index) const {
        thread_local std::string whole;
        const Meta& slot = K().meta[index];
        if constexpr (KeysOfItems<T>::kHeld) {
            if (slot.inItem) {
                thread_local std::string part;
                std::string_view head, rest;
                KeysOfItems<T>::Parts(*items_[index], head, rest);
                platform::FoldCaseInto(head, whole);
                platform::FoldCaseInto(rest, part);
                whole.append(part);
                return whole;
            }
        }
        const KeyParts parts = PartsOf(index);
        if (parts.head.empty()) return parts.tail;
        whole.assign(parts.head).append(parts.tail);
        return whole;
    }

    uint32_t Find(std::string_view folded, uint64_t hash) const {
        if (!k_ || k_->table.empty()) return kNone;
        const uint32_t h32 = static_cast<uint32_t>(hash);
        for (std::size_t i = Home(hash);; i = Next(i)) {
            const Bucket& b = K().table[i];
            if (b.index == kEmpty) return kNone;
            if (b.index != kDeleted && b.hash == h32 && KeyEquals(b.index, folded)) return b.index;
        }
    }
    void Insert(uint32_t index, uint64_t hash) const {
        // Only the low 32 bits decide the bucket (see Rehash).
        for (std::size_t i = Home(hash);; i = Next(i)) {
            Bucket& b = K().table[i];
            if (b.index == kEmpty || b.index == kDeleted) {
                if (b.index == kEmpty) ++K().used;
                b.index = index;
                b.hash = static_cast<uint32_t>(hash);
                return;
            }
        }
    }
    // Grows the table by half, or only sweeps out removed entries when they
    // are what fills it.
    void Grow() {
        if (K().table.empty()) return Rehash(kMinTable);
        Rehash((K().keyed + 1) * 2 < K().table.size() ? K().table.size()
                                                      : K().table.size() + K().table.size() / 2);
    }
    // The buckets for `count` keys: at most three quarters full. A table of
    // any size maps a hash to its bucket by multiplying (see Home), so it is
    // sized for what it holds rather than to the next power of two.
    static std::size_t TableFor(std::size_t count) {
        return std::max(kMinTable, count + count / 3 + 1);
    }
    // The first bucket tried for `hash`: its low 32 bits scaled to the table.
    std::size_t Home(uint64_t hash) const {
        return static_cast<std::size_t>((static_cast<uint64_t>(static_cast<uint32_t>(hash)) *
                                         static_cast<uint64_t>(K().table.size())) >>
                                        32);
    }
    std::size_t Next(std::size_t i) const { return i + 1 == K().table.size() ? 0 : i + 1; }
    // Rebuilds the table at `size` buckets from the hashes it holds (the
    // low 32 bits of a hash are all a table of up to 2^32 buckets uses), so
    // no key is hashed again; removed entries are swept out on the way.
    void Rehash(std::size_t size) const {
        std::vector<Bucket> old(size, Bucket{});
        old.swap(K().table);
        K().used = 0;
        for (const Bucket& b : old)
            if (b.index < kDeleted) Insert(b.index, b.hash);
    }
    void Erase(uint32_t index) {
        Describe();
        Meta& slot = K().meta[index];
        if (slot.hasKey) {
            const uint64_t hash = Hash(KeyOf(index));
            for (std::size_t i = Home(hash);; i = Next(i)) {
                if (K().table[i].index == index) {
                    K().table[i].index = kDeleted;
                    break;
                }
            }
            --K().keyed;
            if (!slot.inItem) K().fullBytes -= slot.keyLength + 1;
        }
        items_[index].reset();
        slot.hasKey = 0;
        slot.inItem = 0;
        slot.live = 0;
        --live_;
        ++changes_;
        ++holes_;
        if (index < cursorSlot_) --cursorBefore_;
    }

    // The slot index of the item at 1-based `position`.
    uint32_t Locate(int32_t position) const {
        if (position < 1 || position > Count())
            throw Error(err::kSubscriptOutOfRange, "Subscript out of range");
        const std::size_t want = static_cast<std::size_t>(position - 1);  // live items before it
        const std::size_t distance =
            want > cursorBefore_ ? want - cursorBefore_ : cursorBefore_ - want;
        if (holes_ > 0 && distance > kWalkLimit &&
            enumerations_.load(std::memory_order_relaxed) == 0)
            Compact();
        if (holes_ == 0) {
            cursorSlot_ = cursorBefore_ = static_cast<uint32_t>(want);
            return static_cast<uint32_t>(want);
        }
        // cursorBefore_ live items lie in the slots before cursorSlot_.
        std::size_t slot = cursorSlot_;
        std::size_t before = cursorBefore_;
        if (want >= before) {
            for (;; ++slot) {
                if (!Live(slot)) continue;
                if (before == want) break;
                ++before;
            }
        } else {
            for (;;) {
                --slot;
                if (!Live(slot)) continue;
                --before;
                if (before == want) break;
            }
        }
        cursorSlot_ = static_cast<uint32_t>(slot);
        cursorBefore_ = static_cast<uint32_t>(before);
        return static_cast<uint32_t>(slot);
    }

    // Reclaims the space of removed items once they outnumber the live ones.
    void MaybeReclaim() {
        if (holes_ >= 64 && holes_ > live_ && enumerations_.load(std::memory_order_relaxed) == 0)
            Compact();
    }

    // Closes the holes left by removals; positions then match indexes again.
    void Compact() const {
        if (holes_ == 0) return;
        std::vector<uint32_t> moved(K().table.empty() ? 0 : items_.size(), kNone);
        std::vector<char> keys;
        keys.reserve(K().keys.size());
        KeyBase base;
        std::size_t out = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            Meta& s = K().meta[i];  // holes_ > 0: every item has its Meta
            if (!s.live) continue;
            if (s.hasKey) {
                if (!s.inItem) K().offsets[i] = StoreKey(keys, base, KeyOf(i));
                moved[i] = static_cast<uint32_t>(out);
            }
            if (out != i) {
                K().meta[out] = s;
                if (K().offsetsKept) K().offsets[out] = K().offsets[i];
                items_[out] = std::move(items_[i]);
            }
            ++out;
        }
        items_.resize(out);
        K().meta.resize(out);
        if (K().offsetsKept) K().offsets.resize(out);
        if (K().keyed == 0) {
            // All live, none keyed again.
            K().meta = std::vector<Meta>();
            K().offsets = std::vector<uint32_t>();
            K().offsetsKept = false;
        }
        K().keys = std::move(keys);
        K().base = base;
        holes_ = 0;
        cursorSlot_ = cursorBefore_ = 0;
        if (!K().table.empty()) {
            for (Bucket& b : K().table)
                if (b.index < kDeleted) b.index = moved[b.index];
            Rehash(K().table.size());
        }
    }

    // What a collection holds only once it has had a key or a removal (see
    // Meta): a list of items without keys costs its references and little
    // more, as a folder's list of files does.
    struct KeyedPart {
        std::vector<Meta> meta;  // empty, or one for each item (see Meta)
        // Empty, or where each item's stored key starts in keys (see Meta).
        std::vector<uint32_t> offsets;
        bool offsetsKept = false;  // offsets holds one for each item
        std::vector<Bucket> table;
        std::vector<char> keys;  // the folded keys, back to back (see StoreKey)
        KeyBase base;
        std::size_t fullBytes = 0;  // the live keys' lengths, one more each
        std::size_t keyed = 0;
        std::size_t used = 0;  // buckets not empty (live or deleted)
    };
    // The part, made when first asked for.
    KeyedPart& K() const {
        if (!k_) k_ = std::make_unique<KeyedPart>();
        return *k_;
    }
    // Without a part: no key, no Meta, no table.
    bool HasMeta() const { return k_ && !k_->meta.empty(); }
    std::size_t KeyedCount() const { return k_ ? k_->keyed : 0; }

    // Positional access closes holes lazily, so the storage is mutable.
    mutable std::vector<Ptr> items_;
    mutable std::unique_ptr<KeyedPart> k_;
    // Counts of slots fit in 32 bits (kMaxSlots): every folder of a tree
    // has a list of its own, so these are kept small.
    uint64_t changes_ = 0;
    uint32_t reservedTable_ = 0;  // buckets to start with at the first key
    uint32_t live_ = 0;
    mutable uint32_t holes_ = 0;
    mutable uint32_t cursorSlot_ = 0;    // the last position used, as a slot ...
    mutable uint32_t cursorBefore_ = 0;  // ... and the live items before it
    // Iterators alive. Counted atomically: several threads may enumerate a
    // collection that none of them changes.
    mutable std::atomic<uint32_t> enumerations_{0};
};

}  // namespace kelvo
