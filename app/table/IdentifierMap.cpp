/*
 * Collects node identifiers, sorts them and translates between them and their dense numbers. The
 * map is filled either by add(), one identifier at a time through a single index, or by
 * numberBlock(), which spreads whole blocks of values over hash shares. finish() sorts what either
 * way collected into sorted_ and leaves in dense_ the table from the earlier numbers to the sorted
 * positions. find(), text() and write() work from sorted_, so they need finish() first. In text
 * mode an entry is a packed place in the arena blocks_, which therefore has to live as long as the
 * entries.
 */
#include "app/table/IdentifierMap.h"

#include "host/OneRow.h"

#include <parallel/algorithm>

#include <charconv>
#include <cstring>
#include <functional>
#include <utility>

namespace {

// A text's place in the arena: block (28 bits), offset in the block (20
// bits), length (16 bits).
constexpr unsigned kOffsetBits = 20;
constexpr size_t kBlock = size_t(1) << kOffsetBits;
constexpr unsigned kLengthBits = 16;
static_assert(IdentifierMap::kMaxLength < (size_t(1) << kLengthBits));

// Nothing is masked here, so an offset or length too large for its bits would spill into the next
// field. Block 1, offset 2, length 3 packs to 2^36 + 2 * 2^16 + 3.
uint64_t pack(size_t block, size_t offset, size_t length)
{
    return (uint64_t(block) << (kOffsetBits + kLengthBits)) | (uint64_t(offset) << kLengthBits) | length;
}

// True when the text written bare would break the output row: it holds the delimiter, a quote or a
// line end.
bool needsQuotes(std::string_view text, char delimiter)
{
    for (const char c : text)
        if (c == delimiter || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

// Sorts (entry, number) pairs by `less` on the entries into `sorted`, and
// returns the number -> position table (`numbers` entries; a number that no
// pair has maps to 0).
template <class Less>
std::vector<uint32_t> rankOrder(std::vector<std::pair<uint64_t, uint32_t>>& order, std::vector<uint64_t>& sorted,
                                Less less, size_t numbers)
{
    const size_t n = order.size();
    // In place (the default multiway merge sort would take a second copy).
    __gnu_parallel::sort(
        order.begin(), order.end(), [&less](const auto& x, const auto& y) { return less(x.first, y.first); },
        __gnu_parallel::balanced_quicksort_tag());
    sorted.resize(n);
    std::vector<uint32_t> rank(numbers, 0);
    // The sort is not stable, which does not matter for distinct entries. The pairs (30, 0), (10,
    // 1), (20, 2) give sorted = 10, 20, 30 and rank = 2, 0, 1.
    for (size_t i = 0; i < n; ++i) {
        sorted[i] = order[i].first;
        rank[order[i].second] = uint32_t(i);
    }
    return rank;
}

// Sorts entries and their first-seen indices by `less` on the entries, and
// returns the first-seen -> position table; `entries` ends up sorted.
template <class Less>
std::vector<uint32_t> sortWithRanks(ChunkedArray<uint64_t>& entries, std::vector<uint64_t>& sorted, Less less)
{
    const size_t n = entries.size();
    std::vector<std::pair<uint64_t, uint32_t>> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = {entries[i], uint32_t(i)};
    // The pairs now hold every entry, so the source is emptied before the sort.
    entries.clear();
    return rankOrder(order, sorted, less, n);
}

}  // namespace


IdentifierMap::Cell IdentifierMap::classify(std::string_view cellText)
{
    Cell cell;
    cell.text = cell::trimBlanks(cellText);
    const std::string_view t = cell.text;
    // The largest 64-bit value has 20 digits, so a longer text cannot be one. A lone 0 passes on
    // as a number, while 007 stays text.
    if (t.empty() || t.size() > 20 || (t[0] == '0' && t.size() > 1))
        return cell;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be consumed: 12a stops early, and 18446744073709551616 has 20 digits but
    // overflows, so both stay text.
    if (ec != std::errc() || end != t.data() + t.size() || t[0] < '0' || t[0] > '9')
        return cell;
    cell.number = true;
    cell.value = v;
    return cell;
}

IdentifierMap::Cell IdentifierMap::classifyDigits(std::string_view cellText)
{
    Cell cell = classify(cellText);
    const std::string_view t = cell.text;
    if (cell.number || t.size() < 2 || t[0] != '0')
        return cell;
    // At least the last digit is kept: 007 gives first = 2 and the rest 7, while 00 finds no other
    // digit and is held to first = 1, the rest 0.
    const size_t first = std::min(t.find_first_not_of('0'), t.size() - 1);
    const Cell rest = classify(t.substr(first));
    // classify trims blanks again, so the sizes are compared to refuse a blank inside the text:
    // for "0 7" the rest is " 7", which trims to one byte out of two.
    if (rest.number && rest.text.size() == t.size() - first) {
        // cell.text keeps its zeros, which is what hasLeadingZeros looks at.
        cell.number = true;
        cell.value = rest.value;
    }
    return cell;
}

// The view points into an arena block. Blocks stay where they were allocated when blocks_ grows,
// so views remain valid while more texts are stored.
std::string_view IdentifierMap::entryText(uint64_t entry) const
{
    const size_t length = size_t(entry & ((uint64_t(1) << kLengthBits) - 1));
    const size_t offset = size_t((entry >> kLengthBits) & (kBlock - 1));
    const size_t block = size_t(entry >> (kOffsetBits + kLengthBits));
    return std::string_view(blocks_[block].get() + offset, length);
}

uint64_t IdentifierMap::storeText(std::string_view text)
{
    // A text that does not fit the current block opens a new one and the tail stays unused: after
    // 1000000 bytes, 48576 are left, so a text of 50000 moves on. Any valid identifier fits an
    // empty block, as kMaxLength is far below kBlock.
    if (blocks_.empty() || kBlock - blockUsed_ < text.size()) {
        blocks_.emplace_back(new char[kBlock]);
        blockUsed_ = 0;
    }
    std::memcpy(blocks_.back().get() + blockUsed_, text.data(), text.size());
    const uint64_t entry = pack(blocks_.size() - 1, blockUsed_, text.size());
    blockUsed_ += text.size();
    longest_ = std::max(longest_, text.size());
    return entry;
}

// The standard hash promises no spread over its bits, and HashIndex takes the home slot from the
// low 32 bits and the tag from those above, hence the mix.
uint64_t IdentifierMap::textHash(std::string_view text) const
{
    return hash_index::mix(std::hash<std::string_view>()(text));
}

void IdentifierMap::becomeText()
{
    numeric_ = false;
    char digits[24];
    for (size_t i = 0; i < size_; ++i) {
        const char* end = std::to_chars(digits, digits + sizeof digits, entries_[i]).ptr;
        // Each entry is replaced in its own place, so the first-seen indices already handed out by
        // add() still hold.
        entries_[i] = storeText(std::string_view(digits, size_t(end - digits)));
    }
    // The slots were placed by the hashes of the values; look-ups now hash texts, so every entry
    // has to be placed again.
    index_.rebuild(uint32_t(size_), [this](uint32_t i) { return textHash(entryText(entries_[i])); });
}

uint32_t IdentifierMap::add(const Cell& cell)
{
    if (numeric_ && !cell.number)
        becomeText();
    // A new identifier takes the current count as its index, so size_ and the length of entries_
    // must stay equal between calls.
    const uint32_t next = uint32_t(size_);
    bool inserted = false;
    uint32_t index;
    if (numeric_) {
        const uint64_t v = cell.value;
        index = index_.findOrInsert(
            hash_index::mix(v), next, [&](uint32_t i) { return entries_[i] == v; },
            [this](uint32_t i) { return hash_index::mix(entries_[i]); }, &inserted);
        // The index already names entry `next`, so the value must be appended at that place before
        // another look-up compares against it.
        if (inserted) {
            entries_.push_back(v);
            largest_ = std::max(largest_, v);
        }
    } else {
        const std::string_view t = cell.text;
        // Numbers still count towards the largest value after the map has turned to text.
        if (cell.number)
            largest_ = std::max(largest_, cell.value);
        index = index_.findOrInsert(
            textHash(t), next, [&](uint32_t i) { return entryText(entries_[i]) == t; },
            [this](uint32_t i) { return textHash(entryText(entries_[i])); }, &inserted);
        if (inserted)
            entries_.push_back(storeText(t));
    }
    if (inserted)
        ++size_;
    return index;
}

void IdentifierMap::numberBlock(uint64_t* values, size_t count, WorkTeam& team)
{
    // The share count is fixed by the first block, because every provisional number is built from
    // it. 65536 is the smallest count for which threadsFor does not choose one thread, so 8 host
    // threads give 32 shares. The limit of 255 keeps each share number below kNoShare.
    if (blockShares_.empty())
        blockShares_.resize(size_t(std::min(255, 4 * hash_shares::threadsFor(size_t(1) << 16, 0))));
    const int shares = int(blockShares_.size());
    blockShareAt_.resize(count);
    // Each share on one thread, its values in block order.
    hash_shares::sortByShareOf(
        [values, shares](size_t i) { return uint8_t(hash_shares::shareOf(hash_index::mix(values[i]), shares)); },
        blockShareAt_.data(), count, shares, team, &blockItems_, &blockStart_);
    // Equal values fall in the same share, so each task works on its own values and index and
    // needs no lock.
    team.run(size_t(shares), [&](size_t s) {
        BlockShare& share = blockShares_[s];
        const auto rehash = [&share](uint32_t e) { return hash_index::mix(share.values[e]); };
        // A pipeline of look-aheads, in block order: while value k is
        // looked up, the entry that the home slot of value k + kEntryAhead
        // names, the home slot of value k + kSlotAhead and value
        // k + kValueAhead itself are fetched into the cache. They are only
        // hints: the look-ups find the same whatever the cache holds.
        constexpr size_t kEntryAhead = 8, kSlotAhead = 16, kValueAhead = 32;
        constexpr size_t kRing = 32;  // hashes of values k .. k + kSlotAhead
        uint64_t hashes[kRing];
        const uint32_t* items = blockItems_.data() + blockStart_[s];
        const size_t n = blockStart_[s + 1] - blockStart_[s];
        // Fills the ring for the first values, which the loop below, looking kSlotAhead further
        // on, never hashes itself.
        for (size_t k = 0; k < std::min(n, kSlotAhead); ++k) {
            hashes[k] = hash_index::mix(values[items[k]]);
            share.index.prefetch(hashes[k]);
        }
        for (size_t k = 0; k < n; ++k) {
            // Fetched for writing, since the value will be overwritten by its number.
            if (k + kValueAhead < n)
                __builtin_prefetch(&values[items[k + kValueAhead]], 1);
            if (k + kSlotAhead < n) {
                // At most 17 hashes are pending, so the ring of 32 never overwrites one still
                // needed: at k = 20 the hash of value 36 takes slot 4, whose own value is long
                // done.
                const uint64_t h = hash_index::mix(values[items[k + kSlotAhead]]);
                hashes[(k + kSlotAhead) % kRing] = h;
                share.index.prefetch(h);
            }
            if (k + kEntryAhead < n) {
                const int64_t e = share.index.firstEntry(hashes[(k + kEntryAhead) % kRing]);
                if (e >= 0)
                    __builtin_prefetch(&share.values[size_t(e)]);
            }
            const size_t i = items[k];
            const uint64_t v = values[i];
            bool inserted = false;
            const uint32_t local = share.index.findOrInsert(
                hashes[k % kRing], uint32_t(share.values.size()), [&](uint32_t e) { return share.values[e] == v; },
                rehash, &inserted);
            if (inserted) {
                share.values.push_back(v);
                share.largest = std::max(share.largest, v);
            }
            // With 32 shares, the third value of share 5 gets 2 * 32 + 5 = 69. Overwriting in
            // place does not disturb the look-aheads, which read later items.
            values[i] = uint64_t(local) * uint64_t(shares) + uint64_t(s);
        }
    });
    // The shares accumulate over all blocks, so the size is summed afresh rather than added to.
    size_ = 0;
    for (const BlockShare& share : blockShares_) {
        size_ += share.values.size();
        largest_ = std::max(largest_, share.largest);
    }
}

std::vector<uint32_t> IdentifierMap::leaveBlocks()
{
    // With blockShares_ empty, a later finish() takes the first-seen path.
    std::vector<BlockShare> shares = std::move(blockShares_);
    blockShares_.clear();
    releaseBlockScratch();
    size_t most = 0;
    for (BlockShare& share : shares) {
        share.index.clear();
        most = std::max(most, share.values.size());
    }
    std::vector<uint32_t> firstSeen(most * shares.size(), 0);
    // add() uses size_ as the next index and counts every identifier again.
    size_ = 0;
    // The cell carries no text, which add() does not read while the map is numeric.
    Cell cell;
    cell.number = true;
    // Going through the shares inside each local place visits the provisional numbers in
    // increasing order. Numbers that no value has, where a share is shorter, keep 0 in the table.
    for (size_t local = 0; local < most; ++local)
        for (size_t s = 0; s < shares.size(); ++s)
            if (local < shares[s].values.size()) {
                cell.value = shares[s].values[local];
                firstSeen[local * shares.size() + s] = add(cell);
            }
    return firstSeen;
}

void IdentifierMap::sortBlockShares(WorkTeam& team)
{
    // Provisional numbers: every share's values with their numbers, sorted
    // by value. The shares split the values by hash, so the largest one is
    // a sample of them all: its quantiles cut the values into buckets of
    // about the same size, each share's values go to their buckets, and the
    // buckets are sorted one per task (the values are distinct: the order
    // is the same whoever sorts).
    const size_t shares = blockShares_.size();
    size_t most = 0, largestShare = 0;
    for (size_t s = 0; s < shares; ++s) {
        // No more look-ups follow, so the index goes before the sort takes its memory.
        blockShares_[s].index.clear();
        if (blockShares_[s].values.size() > most) {
            most = blockShares_[s].values.size();
            largestShare = s;
        }
    }
    const size_t total = size_;
    std::vector<uint64_t> splitters;
    {
        const ChunkedArray<uint64_t>& sampled = blockShares_[largestShare].values;
        std::vector<uint64_t> sample(sampled.size());
        for (size_t i = 0; i < sample.size(); ++i)
            sample[i] = sampled[i];
        std::sort(sample.begin(), sample.end());
        // Aims at about 4096 values per bucket: a million values give 244 buckets. An empty map
        // gets one bucket, so the loop below never reads the empty sample.
        const size_t buckets = std::clamp<size_t>(total >> 12, 1, 256);
        for (size_t k = 1; k < buckets; ++k)
            splitters.push_back(sample[k * sample.size() / buckets]);
    }
    const size_t buckets = splitters.size() + 1;
    const auto bucketOf = [&splitters](uint64_t v) {
        // A value equal to a splitter goes to the bucket above it: with splitters 10 and 20, the
        // values 9, 10 and 25 go to buckets 0, 1 and 2. Buckets cover ascending, disjoint ranges,
        // so sorting each one sorts the whole.
        return size_t(std::upper_bound(splitters.begin(), splitters.end(), v) - splitters.begin());
    };
    std::vector<size_t> at(shares * buckets, 0);
    team.run(shares, [&](size_t s) {
        const ChunkedArray<uint64_t>& values = blockShares_[s].values;
        for (size_t i = 0; i < values.size(); ++i)
            ++at[s * buckets + bucketOf(values[i])];
    });
    std::vector<size_t> bucketStart(buckets + 1, 0);
    size_t next = 0;
    for (size_t k = 0; k < buckets; ++k) {
        bucketStart[k] = next;
        // Within a bucket every share gets a range of its own, which lets the shares write their
        // pairs at the same time.
        for (size_t s = 0; s < shares; ++s) {
            const size_t c = at[s * buckets + k];
            at[s * buckets + k] = next;
            next += c;
        }
    }
    bucketStart[buckets] = next;
    std::vector<std::pair<uint64_t, uint32_t>> order(total);
    team.run(shares, [&](size_t s) {
        ChunkedArray<uint64_t>& values = blockShares_[s].values;
        for (size_t i = 0; i < values.size(); ++i)
            order[at[s * buckets + bucketOf(values[i])]++] = {values[i], uint32_t(i * shares + s)};
        // The pairs now hold these values, so the share's copy is dropped at once.
        values.clear();
    });
    blockShares_.clear();
    blockShares_.shrink_to_fit();
    releaseBlockScratch();
    team.run(buckets, [&](size_t k) {
        std::sort(order.begin() + std::ptrdiff_t(bucketStart[k]), order.begin() + std::ptrdiff_t(bucketStart[k + 1]),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
    });
    sorted_.resize(total);
    // The highest provisional number is below most * shares: with 4 shares, the fullest holding 3
    // values, the table has 12 places. Places of numbers never given out stay 0.
    dense_.assign(most * shares, 0);
    constexpr size_t kPart = size_t(1) << 16;
    team.run((total + kPart - 1) / kPart, [&](size_t p) {
        for (size_t i = p * kPart; i < std::min(total, (p + 1) * kPart); ++i) {
            sorted_[i] = order[i].first;
            // Provisional numbers are distinct, so no two tasks write the same place.
            dense_[order[i].second] = uint32_t(i);
        }
    });
}

void IdentifierMap::finish(WorkTeam* team)
{
    // After numberBlock the identifiers are in the shares and entries_ is empty, so the sort has
    // to start from the shares.
    if (!blockShares_.empty()) {
        WorkTeam alone(1);
        sortBlockShares(team ? *team : alone);
        return;
    }
    index_.clear();
    // Values compare as numbers, 9 before 10. Text entries must compare by the texts they name, 10
    // before 9, since the packed places only reflect the order of storing.
    if (numeric_)
        dense_ = sortWithRanks(entries_, sorted_, std::less<uint64_t>());
    else
        dense_ = sortWithRanks(entries_, sorted_,
                               [this](uint64_t x, uint64_t y) { return entryText(x) < entryText(y); });
}

void IdentifierMap::releaseBlockScratch()
{
    // Clearing alone would keep the capacity, so the two arrays sized by the block are also
    // shrunk.
    blockShareAt_.clear();
    blockShareAt_.shrink_to_fit();
    blockItems_.clear();
    blockItems_.shrink_to_fit();
    blockStart_.clear();
}

// After this dense() must not be called, and numbered() returns 0.
void IdentifierMap::releaseFirstSeen()
{
    dense_.clear();
    dense_.shrink_to_fit();
}

int64_t IdentifierMap::find(std::string_view cellText) const
{
    const Cell cell = digitsAsNumbers_ ? classifyDigits(cellText) : classify(cellText);
    const std::vector<uint64_t>& s = sorted_;
    if (numeric_) {
        // A numeric map holds no names, so such a cell cannot be in it.
        if (!cell.number)
            return -1;
        const auto it = std::lower_bound(s.begin(), s.end(), cell.value);
        // The bisection gives the first value not below the one sought, so equality is still
        // checked: in 10, 20 the value 15 lands on 20 and gives -1, while 20 gives 1.
        return it != s.end() && *it == cell.value ? int64_t(it - s.begin()) : -1;
    }
    // Compares texts bytewise, the order finish() sorted them in, which the bisection depends on.
    const auto it = std::lower_bound(s.begin(), s.end(), cell.text,
                                     [this](uint64_t entry, std::string_view t) { return entryText(entry) < t; });
    return it != s.end() && entryText(*it) == cell.text ? int64_t(it - s.begin()) : -1;
}

std::string IdentifierMap::text(uint32_t dense) const
{
    char digits[24];
    // A number past the last identifier is written as its own digits.
    if (dense >= sorted_.size())
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, dense).ptr);
    if (numeric_)
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, sorted_[dense]).ptr);
    return std::string(entryText(sorted_[dense]));
}

// In the worst case every byte is a quote and is doubled, with one more quote at each end: a
// longest text of 100 bytes needs 202. The 24 covers any 64-bit number.
size_t IdentifierMap::cellRoom() const { return numeric_ ? 24 : std::max<size_t>(24, 2 * longest_ + 2); }

// Returns the end of what it wrote, with no terminating zero. `out` must have cellRoom() bytes
// free, as the length is not checked here.
char* IdentifierMap::write(char* out, uint32_t dense, char delimiter) const
{
    if (dense >= sorted_.size())
        return std::to_chars(out, out + 24, dense).ptr;
    if (numeric_)
        return std::to_chars(out, out + 24, sorted_[dense]).ptr;
    const std::string_view t = entryText(sorted_[dense]);
    if (!needsQuotes(t, delimiter)) {
        std::memcpy(out, t.data(), t.size());
        return out + t.size();
    }
    *out++ = '"';
    // Inner quotes are doubled: the three bytes a"b come out as the six bytes "a""b".
    for (const char c : t) {
        if (c == '"')
            *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

size_t IdentifierMap::memoryBytes() const
{
    size_t shares = 0;
    for (const BlockShare& share : blockShares_)
        shares += share.values.memoryBytes() + share.index.memoryBytes();
    // Arena blocks count in full, including tails that no text uses, and vectors count by capacity
    // rather than size.
    return entries_.memoryBytes() + sorted_.capacity() * sizeof(uint64_t) + index_.memoryBytes() +
           blocks_.size() * kBlock + dense_.capacity() * sizeof(uint32_t) + shares;
}
