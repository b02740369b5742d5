// B-tree index files and the shared page cache (see indexfile.h).
//
// A page in memory is an 837-byte image: ItemCount (1 byte), LeftRef
// (4 bytes), then 32 item slots of 26 bytes (DataRef 4, PageRef 4, key
// length byte, 17 key bytes); item i starts at 5 + (i - 1) * 26.  On disk
// the slots are packed to KeyLength + 9 bytes, so a page is a record of
// 32 * KeyLength + 293 bytes.  Integers are little-endian in both forms.
//
// Depth limit.  The route to the current entry holds MaxPathDepth steps.
// Page numbers are 32-bit and the file format itself sets no depth limit,
// so deeper trees than four levels are read and written normally; a tree
// of order 16 would need more than 2^31 pages to reach MaxPathDepth
// levels, so only a damaged file (for example a page that refers back to
// itself) meets the limit.  A walk that would go below MaxPathDepth
// levels, or an add that would have to grow the tree past it, ends the
// program through the engine's error report with ErrIndexTooDeep, naming
// the page where it stopped.  Every walk meets the limit on its way down,
// before any page has changed, so the file is left as it was.
#include "engine/indexfile.h"

#include <algorithm>
#include <cstring>

#include "engine/byteorder.h"
#include "engine/dosfile.h"

enum { PageBytes = 837, ItemBytes = 26, CacheSlots = MaxPageCacheSlots, MinItems = 16, HashBuckets = 8192 };

// ---- page images -------------------------------------------------------

static inline uint8_t* ItemAt(uint8_t* page, int i) { return page + 5 + (i - 1) * ItemBytes; }
static inline int32_t LeftRefOf(const uint8_t* page) { return GetLe32(page + 1); }
static inline void SetLeftRef(uint8_t* page, int32_t ref) { PutLe32(page + 1, ref); }
static inline int32_t DataRefOf(const uint8_t* item) { return GetLe32(item); }
static inline int32_t PageRefOf(const uint8_t* item) { return GetLe32(item + 4); }
static inline void SetPageRef(uint8_t* item, int32_t ref) { PutLe32(item + 4, ref); }

// The subtree after a search that left h items below the key.
static inline int32_t ChildAt(uint8_t* page, int h) {
    return h == 0 ? LeftRefOf(page) : PageRefOf(ItemAt(page, h));
}

// ---- the page cache ----------------------------------------------------

static uint8_t* PageImages = nullptr;           // CacheSlots images, from InitPageCache
// Slots 0 .. ActiveSlots - 1 are in use; GrowPageCache adds more.
static int ActiveSlots = PageCacheSlots;
static IndexFile* SlotOwner[CacheSlots];
static int SlotFd[CacheSlots];                  // the owner's descriptor when the slot was filled
static int32_t SlotPage[CacheSlots];
static bool SlotDirty[CacheSlots];
// The use list, least recently used first, as a doubly linked list.
static int UsePrev[CacheSlots];
static int UseNext[CacheSlots];
static int UseFirst = 0;
static int UseLast = PageCacheSlots - 1;
// Slots by owner and page: chains of slots per bucket, -1 ending a chain.
// A slot is in the table exactly while it has an owner.
static int BucketHead[HashBuckets];
static int BucketNext[CacheSlots];

static inline int BucketOf(const IndexFile* ix, int32_t page) {
    uintptr_t h = (uintptr_t)ix / sizeof(IndexFile) * 2654435761u + (uint32_t)page * 40503u;
    return (int)((h ^ (h >> 13)) & (HashBuckets - 1));
}

static void HashInsert(int slot) {
    int b = BucketOf(SlotOwner[slot], SlotPage[slot]);
    BucketNext[slot] = BucketHead[b];
    BucketHead[b] = slot;
}

static void HashRemove(int slot) {
    if (SlotOwner[slot] == nullptr) return;
    int b = BucketOf(SlotOwner[slot], SlotPage[slot]);
    for (int* at = &BucketHead[b]; *at >= 0; at = &BucketNext[*at]) {
        if (*at == slot) {
            *at = BucketNext[slot];
            return;
        }
    }
}

// Empties a slot: it has no owner and is in no chain.
static void ForgetSlot(int slot) {
    HashRemove(slot);
    SlotOwner[slot] = nullptr;
}

static inline uint8_t* SlotImage(int slot) { return PageImages + (size_t)slot * PageBytes; }

// Makes slot i empty and clean.
static void ResetSlot(int i) {
    SlotOwner[i] = nullptr;
    BucketNext[i] = -1;
    SlotFd[i] = -1;
    SlotPage[i] = 0;
    SlotDirty[i] = false;
    memset(PageImages + (size_t)i * PageBytes, 0, PageBytes);
}

bool InitPageCache() {
    if (PageImages == nullptr) PageImages = (uint8_t*)EngineAlloc((size_t)CacheSlots * PageBytes);
    if (PageImages == nullptr) return false;
    ActiveSlots = PageCacheSlots;
    for (int i = 0; i < HashBuckets; i++) BucketHead[i] = -1;
    for (int i = 0; i < ActiveSlots; i++) {
        ResetSlot(i);
        UsePrev[i] = i - 1;
        UseNext[i] = i + 1;
    }
    UseFirst = 0;
    UseLast = ActiveSlots - 1;
    return true;
}

// New slots are empty: they go to the front of the use list, so they are
// taken before any page is pushed out.
void GrowPageCache(int slots) {
    if (PageImages == nullptr) return;
    if (slots > CacheSlots) slots = CacheSlots;
    for (int i = ActiveSlots; i < slots; i++) {
        ResetSlot(i);
        UsePrev[i] = -1;
        UseNext[i] = UseFirst;
        UsePrev[UseFirst] = i;
        UseFirst = i;
    }
    if (slots > ActiveSlots) ActiveSlots = slots;
}

static void MoveToEnd(int slot) {
    if (slot == UseLast) return;
    if (slot == UseFirst) UseFirst = UseNext[slot];
    else UseNext[UsePrev[slot]] = UseNext[slot];
    UsePrev[UseNext[slot]] = UsePrev[slot];
    UsePrev[slot] = UseLast;
    UseNext[slot] = CacheSlots;
    UseNext[UseLast] = slot;
    UseLast = slot;
}

static inline bool SlotBelongsTo(int slot, const IndexFile& ix) {
    return SlotOwner[slot] == &ix && SlotFd[slot] == ix.Data.Fd;
}

// Moves the items of a page image to their packed places in out.
static void PackPage(const uint8_t* image, uint8_t* out, int keyLength) {
    int size = keyLength + 9;
    memcpy(out, image, 5);
    for (int i = 0; i < PageItems; i++) memcpy(out + 5 + i * size, image + 5 + i * ItemBytes, (size_t)size);
}

// Moves the items of a page just read back to their unpacked places, and
// keeps the counts read from the file inside the page.
static void UnpackPage(uint8_t* image, int keyLength) {
    int size = keyLength + 9;
    if (size != ItemBytes)
        for (int i = PageItems - 1; i >= 0; i--) memmove(image + 5 + i * ItemBytes, image + 5 + i * size, (size_t)size);
    if (image[0] > PageItems) image[0] = PageItems;
    for (int i = 1; i <= image[0]; i++) {
        uint8_t* item = ItemAt(image, i);
        if (item[8] > keyLength) item[8] = (uint8_t)keyLength;
    }
}

// Writes a dirty slot to its owner's file.  A slot whose owner no longer
// has the file it was filled from is dropped.
static void WriteBack(int slot) {
    IndexFile* owner = SlotOwner[slot];
    if (owner != nullptr && SlotDirty[slot] && owner->Data.Fd == SlotFd[slot]) {
        PackPage(SlotImage(slot), ScratchBuffer, owner->KeyLength);
        WriteRecord(owner->Data, SlotPage[slot], ScratchBuffer);
    }
    SlotDirty[slot] = false;
}

// The least recently used slot, written back when dirty and emptied.
static int TakeSlot() {
    int slot = UseFirst;
    WriteBack(slot);
    ForgetSlot(slot);
    return slot;
}

// Gives the slot to page n of the index, clean, as the most recently used.
static void ClaimSlot(int slot, IndexFile& ix, int32_t page) {
    ForgetSlot(slot);
    SlotOwner[slot] = &ix;
    SlotFd[slot] = ix.Data.Fd;
    SlotPage[slot] = page;
    SlotDirty[slot] = false;
    HashInsert(slot);
    MoveToEnd(slot);
}

// The slot holding page n of the index: found in the cache, or read into
// the least recently used slot.
static int FetchPage(IndexFile& ix, int32_t page) {
    if (SlotPage[UseLast] == page && SlotBelongsTo(UseLast, ix)) return UseLast;
    for (int i = BucketHead[BucketOf(&ix, page)]; i >= 0; i = BucketNext[i]) {
        if (SlotPage[i] == page && SlotBelongsTo(i, ix)) {
            MoveToEnd(i);
            return i;
        }
    }
    if (page <= 0) {
        // Record 0 is the header and no page has a negative number.
        IoStatus = ErrReadPastEnd;
        EngineError(ix.Data.Name, page, "read");
    }
    int slot = TakeSlot();
    ReadRecord(ix.Data, page, SlotImage(slot));
    UnpackPage(SlotImage(slot), ix.KeyLength);
    ClaimSlot(slot, ix, page);
    return slot;
}

// A new, empty page for the index: a page from the free chain first, else
// one at the end of the file.
static int NewPage(IndexFile& ix) {
    int slot = TakeSlot();
    int32_t page = NewRecordNumber(ix.Data);
    memset(SlotImage(slot), 0, PageBytes);
    ClaimSlot(slot, ix, page);
    return slot;
}

// Puts the slot's page on its file's free chain; the slot becomes empty.
static void ReturnPage(IndexFile& ix, int slot) {
    DeleteRecord(ix.Data, SlotPage[slot]);
    ForgetSlot(slot);
    SlotFd[slot] = -1;
    SlotDirty[slot] = false;
}

const uint8_t* IndexPageImage(IndexFile& ix, int32_t page) {
    return SlotImage(FetchPage(ix, page));
}

// ---- keys --------------------------------------------------------------

struct SearchKeyBytes {
    uint8_t Bytes[MaxKeyLength];
    int Length;
};

// Cuts the caller's key to the index's key length and copies it.
static void TakeKey(const IndexFile& ix, std::string& key, SearchKeyBytes& out) {
    if (key.size() > ix.KeyLength) key.resize(ix.KeyLength);
    out.Length = (int)key.size();
    memcpy(out.Bytes, key.data(), (size_t)out.Length);
}

static inline int CompareItem(const SearchKeyBytes& k, int32_t ref, const uint8_t* item, bool dup) {
    int len = item[8];
    int common = k.Length < len ? k.Length : len;
    int c = memcmp(k.Bytes, item + 9, (size_t)common);
    if (c != 0) return c < 0 ? -1 : 1;
    if (k.Length != len) return k.Length < len ? -1 : 1;
    if (!dup) return 0;
    int32_t r = DataRefOf(item);
    return ref < r ? -1 : (ref > r ? 1 : 0);
}

// Binary search of a page: returns the item equal to the key, or 0; h gets
// the number of items below the key (K - 1 when found).
static int SearchPage(uint8_t* page, const SearchKeyBytes& k, int32_t ref, bool dup, int& h) {
    int lo = 1, hi = page[0], mid = 0;
    while (hi >= lo) {
        mid = (lo + hi) / 2;
        int c = CompareItem(k, ref, ItemAt(page, mid), dup);
        if (c <= 0) hi = mid - 1;
        if (c >= 0) lo = mid + 1;
    }
    h = hi;
    return lo - hi > 1 ? mid : 0;
}

[[noreturn]] static void TooDeep(IndexFile& ix, int32_t page, const char* operation) {
    IoStatus = ErrIndexTooDeep;
    EngineError(ix.Data.Name, page, operation);
}

// ---- create, open, close -----------------------------------------------

static inline int PageRecordSize(int keyLength) { return 32 * keyLength + 293; }
static inline bool KeyLengthValid(int keyLength) { return keyLength >= 1 && keyLength <= MaxKeyLength; }

// Slots left by an earlier use of this handle that never reached
// CloseIndex belong to a file that is gone: they are dropped unwritten, so
// that a descriptor number given out again cannot make them look current.
static void DropHandleSlots(const IndexFile& ix) {
    for (int i = 0; i < ActiveSlots; i++)
        if (SlotOwner[i] == &ix) {
            ForgetSlot(i);
            SlotFd[i] = -1;
            SlotDirty[i] = false;
        }
}

void MakeIndex(IndexFile& ix, const std::string& name, int keyLength, bool allowDuplicates) {
    DropHandleSlots(ix);
    ix = IndexFile();
    int size = KeyLengthValid(keyLength) ? PageRecordSize(keyLength) : PageBytes;
    int err = CreateRecordFile(ix.Data, name, size);
    if (err == DosAccessDenied) {
        IoStatus = (int16_t)err;
        EngineError(ix.Data.Name, 0, "create");
    }
    if (!KeyLengthValid(keyLength)) {
        IoStatus = ErrKeyTooLong;
        EngineError(ix.Data.Name, 0, "create");
    }
    WriteFreshHeader(ix.Data, size);
    ix.AllowDuplicates = allowDuplicates;
    ix.KeyLength = (uint8_t)keyLength;
    ix.Root = 0;
    ix.PathDepth = 0;
    OperationOk = true;
}

void OpenIndex(IndexFile& ix, const std::string& name, int keyLength, bool allowDuplicates) {
    DropHandleSlots(ix);
    ix = IndexFile();
    int size = KeyLengthValid(keyLength) ? PageRecordSize(keyLength) : PageBytes;
    if (OpenRecordFile(ix.Data, name, size) != 0) return;
    if (!KeyLengthValid(keyLength)) {
        IoStatus = ErrKeyTooLong;
        EngineError(ix.Data.Name, 0, "open");
    }
    bool whole = LoadHeader(ix.Data, true);
    if (ix.Data.RecordSize != size) {
        IoStatus = ErrIndexRecordSize;
        EngineError(ix.Data.Name, 0, "open");
    }
    if (!whole) {
        IoStatus = ErrReadPastEnd;
        EngineError(ix.Data.Name, 0, "open");
    }
    ix.AllowDuplicates = allowDuplicates;
    ix.KeyLength = (uint8_t)keyLength;
    ix.Root = ix.Data.RootRef;
    ix.PathDepth = 0;
    OperationOk = true;
}

// The slots of the index being closed, in page order.
static int CloseOrder[CacheSlots];

static bool PageBefore(int a, int b) { return SlotPage[a] < SlotPage[b]; }

// The changed pages go to the record layer in page order, so that the
// block cache gets them as runs of adjacent pages.
void CloseIndex(IndexFile& ix) {
    int count = 0;
    for (int i = 0; i < ActiveSlots; i++)
        if (SlotBelongsTo(i, ix)) CloseOrder[count++] = i;
    std::sort(CloseOrder, CloseOrder + count, PageBefore);
    for (int k = 0; k < count; k++) {
        int i = CloseOrder[k];
        WriteBack(i);
        ForgetSlot(i);
        SlotFd[i] = -1;
    }
    ix.Data.RootRef = ix.Root;
    ix.PathDepth = 0;
    CloseFile(ix.Data);
}

void EraseIndex(IndexFile& ix) {
    std::string name = ix.Data.Name;
    CloseIndex(ix);
    DosErase(name);
}

// ---- searching and stepping --------------------------------------------

static void ReturnEntry(uint8_t* item, int32_t& dataRef, std::string& key) {
    dataRef = DataRefOf(item);
    key.assign((const char*)item + 9, item[8]);
}

// The first step of FindKey and SearchKey: the route to the key, or to the
// place just before where it would be.
static void SearchTree(IndexFile& ix, int32_t& dataRef, const SearchKeyBytes& k) {
    OperationOk = false;
    ix.PathDepth = 0;
    int32_t p = ix.Root;
    while (p != 0 && !OperationOk) {
        if (ix.PathDepth == MaxPathDepth) TooDeep(ix, p, "search");
        IndexPathStep& step = ix.Path[ix.PathDepth++];
        step.Page = p;
        uint8_t* page = SlotImage(FetchPage(ix, p));
        int h;
        int found = SearchPage(page, k, 0, ix.AllowDuplicates, h);
        if (found != 0) {
            dataRef = DataRefOf(ItemAt(page, found));
            h = found;
            OperationOk = true;
        }
        step.Item = h;
        p = ChildAt(page, h);
    }
    if (!OperationOk && ix.PathDepth > 0) {
        while (ix.PathDepth > 1 && ix.Path[ix.PathDepth - 1].Item == 0) ix.PathDepth--;
        if (ix.Path[ix.PathDepth - 1].Item == 0) ix.PathDepth = 0;
    }
}

void NextKey(IndexFile& ix, int32_t& dataRef, std::string& key) {
    int32_t p;
    uint8_t* page = nullptr;
    if (ix.PathDepth == 0) {
        p = ix.Root;
    } else {
        IndexPathStep& step = ix.Path[ix.PathDepth - 1];
        page = SlotImage(FetchPage(ix, step.Page));
        p = ChildAt(page, step.Item);
    }
    while (p != 0) {
        if (ix.PathDepth == MaxPathDepth) TooDeep(ix, p, "next");
        ix.Path[ix.PathDepth++] = IndexPathStep{p, 0};
        page = SlotImage(FetchPage(ix, p));
        p = LeftRefOf(page);
    }
    if (ix.PathDepth > 0) {
        while (ix.PathDepth > 1 && ix.Path[ix.PathDepth - 1].Item >= page[0]) {
            ix.PathDepth--;
            page = SlotImage(FetchPage(ix, ix.Path[ix.PathDepth - 1].Page));
        }
        IndexPathStep& step = ix.Path[ix.PathDepth - 1];
        if (step.Item < page[0]) {
            step.Item++;
            ReturnEntry(ItemAt(page, step.Item), dataRef, key);
        } else {
            ix.PathDepth = 0;
        }
    }
    OperationOk = ix.PathDepth != 0;
}

void FindKey(IndexFile& ix, int32_t& dataRef, std::string& key) {
    SearchKeyBytes k;
    TakeKey(ix, key, k);
    SearchTree(ix, dataRef, k);
    if (!OperationOk && ix.AllowDuplicates) {
        NextKey(ix, dataRef, key);
        OperationOk = OperationOk && key.size() == (size_t)k.Length &&
                      memcmp(key.data(), k.Bytes, (size_t)k.Length) == 0;
    }
}

void SearchKey(IndexFile& ix, int32_t& dataRef, std::string& key) {
    SearchKeyBytes k;
    TakeKey(ix, key, k);
    SearchTree(ix, dataRef, k);
    if (!OperationOk) NextKey(ix, dataRef, key);
}

void ClearKey(IndexFile& ix) {
    ix.PathDepth = 0;
}

void ReplaceCurrentRef(IndexFile& ix, int32_t dataRef) {
    if (ix.PathDepth <= 0) return;
    const IndexPathStep& step = ix.Path[ix.PathDepth - 1];
    int slot = FetchPage(ix, step.Page);
    uint8_t* page = SlotImage(slot);
    if (step.Item < 1 || step.Item > page[0]) return;
    PutLe32(ItemAt(page, step.Item), dataRef);
    SlotDirty[slot] = true;
}

// ---- insertion ---------------------------------------------------------

// Places the item handed up from below after item h of the page in the
// slot.  A full page is split: the middle item is left in item and true is
// returned, so that it goes on up.
static bool PlaceItem(IndexFile& ix, int pslot, int h, uint8_t* item) {
    uint8_t* p = SlotImage(pslot);
    int count = p[0];
    SlotDirty[pslot] = true;
    if (count < PageItems) {
        memmove(ItemAt(p, h + 2), ItemAt(p, h + 1), (size_t)(count - h) * ItemBytes);
        memcpy(ItemAt(p, h + 1), item, ItemBytes);
        p[0] = (uint8_t)(count + 1);
        return false;
    }
    int qslot = NewPage(ix);
    uint8_t* q = SlotImage(qslot);
    uint8_t middle[ItemBytes];
    if (h < MinItems) {
        memcpy(middle, ItemAt(p, 16), ItemBytes);
        memcpy(ItemAt(q, 1), ItemAt(p, 17), 16 * ItemBytes);
        memmove(ItemAt(p, h + 2), ItemAt(p, h + 1), (size_t)(15 - h) * ItemBytes);
        memcpy(ItemAt(p, h + 1), item, ItemBytes);
    } else if (h == MinItems) {
        memcpy(middle, item, ItemBytes);
        memcpy(ItemAt(q, 1), ItemAt(p, 17), 16 * ItemBytes);
    } else {
        memcpy(middle, ItemAt(p, 17), ItemBytes);
        memcpy(ItemAt(q, 1), ItemAt(p, 18), (size_t)(h - 17) * ItemBytes);
        memcpy(ItemAt(q, h - 16), item, ItemBytes);
        memcpy(ItemAt(q, h - 15), ItemAt(p, h + 1), (size_t)(32 - h) * ItemBytes);
    }
    p[0] = MinItems;
    q[0] = MinItems;
    SetLeftRef(q, PageRefOf(middle));
    SetPageRef(middle, SlotPage[qslot]);
    SlotDirty[qslot] = true;
    memcpy(item, middle, ItemBytes);
    return true;
}

void AddKey(IndexFile& ix, int32_t dataRef, std::string& key) {
    SearchKeyBytes k;
    TakeKey(ix, key, k);
    OperationOk = true;
    ix.PathDepth = 0;
    // The route down to the leaf, found before anything changes.
    IndexPathStep route[MaxPathDepth];
    int depth = 0;
    bool allFull = true;
    int32_t p = ix.Root;
    while (p != 0) {
        if (depth == MaxPathDepth) TooDeep(ix, p, "insert");
        uint8_t* page = SlotImage(FetchPage(ix, p));
        int h;
        if (SearchPage(page, k, dataRef, ix.AllowDuplicates, h) != 0) {
            OperationOk = false;
            return;
        }
        if (page[0] < PageItems) allFull = false;
        route[depth++] = IndexPathStep{p, h};
        p = ChildAt(page, h);
    }
    // Every page on the route full: the root would split into a new level.
    if (depth == MaxPathDepth && allFull) TooDeep(ix, ix.Root, "insert");

    uint8_t item[ItemBytes] = {};
    PutLe32(item, dataRef);
    item[8] = (uint8_t)k.Length;
    memcpy(item + 9, k.Bytes, (size_t)k.Length);
    bool handedUp = true;
    for (int d = depth - 1; d >= 0 && handedUp; d--)
        handedUp = PlaceItem(ix, FetchPage(ix, route[d].Page), route[d].Item, item);
    if (handedUp) {
        int rslot = NewPage(ix);
        uint8_t* r = SlotImage(rslot);
        r[0] = 1;
        SetLeftRef(r, ix.Root);
        memcpy(ItemAt(r, 1), item, ItemBytes);
        ix.Root = SlotPage[rslot];
        SlotDirty[rslot] = true;
    }
    ix.PathDepth = 0;
}

// ---- deletion ----------------------------------------------------------

// The state shared by the steps of one DeleteKey.
struct DeleteState {
    IndexFile* Ix;
    SearchKeyBytes Key;
    int32_t Ref;
    int32_t FoundRef;    // the data reference of the removed entry
    int32_t FoundPage;   // the page and item of an entry found above the leaves
    int FoundItem;
    bool TooSmall;       // the page just changed holds fewer than 16 items
};

// Child h of parent page cpage has one item too few: it takes items from a
// neighbour, or is merged with it.
static void Rebalance(DeleteState& st, int32_t cpage, int h) {
    IndexFile& ix = *st.Ix;
    int cslot = FetchPage(ix, cpage);
    uint8_t* c = SlotImage(cslot);
    int count = c[0];
    if (count == 0) return;   // a damaged page with no items has no neighbours to use
    if (h < count) {
        // The neighbour to the right.
        int32_t apage = ChildAt(c, h);
        h++;
        int32_t bpage = PageRefOf(ItemAt(c, h));
        int aslot = FetchPage(ix, apage);
        int bslot = FetchPage(ix, bpage);
        uint8_t* a = SlotImage(aslot);
        uint8_t* b = SlotImage(bslot);
        int ac = a[0];
        int bc = b[0];
        int k = (bc - MinItems + 1) / 2;
        memmove(ItemAt(a, ac + 1), ItemAt(c, h), ItemBytes);
        SetPageRef(ItemAt(a, ac + 1), LeftRefOf(b));
        if (k > 0) {
            memmove(ItemAt(a, ac + 2), ItemAt(b, 1), (size_t)(k - 1) * ItemBytes);
            memmove(ItemAt(c, h), ItemAt(b, k), ItemBytes);
            SetPageRef(ItemAt(c, h), bpage);
            SetLeftRef(b, PageRefOf(ItemAt(b, k)));
            memmove(ItemAt(b, 1), ItemAt(b, k + 1), (size_t)(bc - k) * ItemBytes);
            b[0] = (uint8_t)(bc - k);
            a[0] = (uint8_t)(ac + k);
            st.TooSmall = false;
            SlotDirty[bslot] = true;
        } else {
            int moved = bc > 0 ? bc : 0;
            memmove(ItemAt(a, ac + 2), ItemAt(b, 1), (size_t)moved * ItemBytes);
            memmove(ItemAt(c, h), ItemAt(c, h + 1), (size_t)(count - h) * ItemBytes);
            a[0] = (uint8_t)(ac + 1 + moved);
            c[0] = (uint8_t)(count - 1);
            ReturnPage(ix, bslot);
            st.TooSmall = c[0] < MinItems;
        }
        SlotDirty[aslot] = true;
    } else {
        // The last child: the neighbour to the left.
        int32_t apage = ChildAt(c, h);
        int32_t bpage = ChildAt(c, h - 1);
        int aslot = FetchPage(ix, apage);
        int bslot = FetchPage(ix, bpage);
        uint8_t* a = SlotImage(aslot);
        uint8_t* b = SlotImage(bslot);
        int ac = a[0];
        int m = b[0] + 1;
        int k = (m - MinItems) / 2;
        if (k > 0) {
            memmove(ItemAt(a, 1 + k), ItemAt(a, 1), (size_t)ac * ItemBytes);
            memmove(ItemAt(a, k), ItemAt(c, h), ItemBytes);
            SetPageRef(ItemAt(a, k), LeftRefOf(a));
            m -= k;
            memmove(ItemAt(a, 1), ItemAt(b, m + 1), (size_t)(k - 1) * ItemBytes);
            SetLeftRef(a, PageRefOf(ItemAt(b, m)));
            memmove(ItemAt(c, h), ItemAt(b, m), ItemBytes);
            SetPageRef(ItemAt(c, h), apage);
            b[0] = (uint8_t)(m - 1);
            a[0] = (uint8_t)(ac + k);
            st.TooSmall = false;
            SlotDirty[aslot] = true;
            // b lost the items moved across; without this its old image
            // would come back from the file and the moved entries would
            // then exist twice.
            SlotDirty[bslot] = true;
        } else {
            memmove(ItemAt(b, m), ItemAt(c, h), ItemBytes);
            SetPageRef(ItemAt(b, m), LeftRefOf(a));
            memmove(ItemAt(b, m + 1), ItemAt(a, 1), (size_t)ac * ItemBytes);
            b[0] = (uint8_t)(m + ac);
            c[0] = (uint8_t)(count - 1);
            ReturnPage(ix, aslot);
            st.TooSmall = c[0] < MinItems;
            SlotDirty[bslot] = true;
        }
    }
    SlotDirty[cslot] = true;
}

// Replaces the entry found above the leaves by its in-order predecessor,
// the last item of the rightmost leaf of subtree s.
static void TakePredecessor(DeleteState& st, int32_t s, int depth) {
    IndexFile& ix = *st.Ix;
    if (depth == MaxPathDepth) TooDeep(ix, s, "delete");
    uint8_t* page = SlotImage(FetchPage(ix, s));
    int n = page[0];
    if (n == 0) {
        // A damaged page with no items holds no predecessor.
        OperationOk = false;
        st.TooSmall = false;
        return;
    }
    int32_t x = PageRefOf(ItemAt(page, n));
    if (x != 0) {
        TakePredecessor(st, x, depth + 1);
        if (st.TooSmall) Rebalance(st, s, n);
        return;
    }
    int fslot = FetchPage(ix, st.FoundPage);
    int sslot = FetchPage(ix, s);
    uint8_t* f = SlotImage(fslot);
    page = SlotImage(sslot);
    uint8_t* last = ItemAt(page, n);
    uint8_t* found = ItemAt(f, st.FoundItem);
    SetPageRef(last, PageRefOf(found));
    memmove(found, last, ItemBytes);
    page[0] = (uint8_t)(n - 1);
    st.TooSmall = page[0] < MinItems;
    SlotDirty[fslot] = true;
    SlotDirty[sslot] = true;
}

static void DeleteStep(DeleteState& st, int32_t p, int depth) {
    IndexFile& ix = *st.Ix;
    if (p == 0) {
        OperationOk = false;
        st.TooSmall = false;
        return;
    }
    if (depth == MaxPathDepth) TooDeep(ix, p, "delete");
    int pslot = FetchPage(ix, p);
    uint8_t* page = SlotImage(pslot);
    int h;
    int found = SearchPage(page, st.Key, st.Ref, ix.AllowDuplicates, h);
    int32_t c = ChildAt(page, h);
    if (found == 0) {
        DeleteStep(st, c, depth + 1);
        if (st.TooSmall) Rebalance(st, p, h);
        return;
    }
    st.FoundRef = DataRefOf(ItemAt(page, found));
    if (c == 0) {
        int count = page[0];
        memmove(ItemAt(page, found), ItemAt(page, found + 1), (size_t)(count - found) * ItemBytes);
        page[0] = (uint8_t)(count - 1);
        st.TooSmall = page[0] < MinItems;
        SlotDirty[pslot] = true;
        return;
    }
    st.FoundPage = p;
    st.FoundItem = found;
    TakePredecessor(st, c, depth + 1);
    if (st.TooSmall) Rebalance(st, p, h);
}

void DeleteKey(IndexFile& ix, int32_t& dataRef, std::string& key) {
    DeleteState st;
    st.Ix = &ix;
    TakeKey(ix, key, st.Key);
    st.Ref = dataRef;
    st.FoundRef = 0;
    st.FoundPage = 0;
    st.FoundItem = 0;
    st.TooSmall = false;
    OperationOk = true;
    ix.PathDepth = 0;
    DeleteStep(st, ix.Root, 0);
    if (OperationOk) dataRef = st.FoundRef;
    if (st.TooSmall && ix.Root != 0) {
        int rslot = FetchPage(ix, ix.Root);
        uint8_t* r = SlotImage(rslot);
        if (r[0] == 0) {
            int32_t below = LeftRefOf(r);
            ReturnPage(ix, rslot);
            ix.Root = below;
        }
    }
    ix.PathDepth = 0;
}
