#include "app/table/ArcMerge.h"

#include "app/table/HashIndex.h"

#include <omp.h>

#include <vector>

namespace {

// Taken once: the operator may lower the OpenMP thread count for its own loop.
const int kStartThreads = omp_get_max_threads();

// Rows looked up together: their slots are fetched into the cache first.
constexpr size_t kBatch = 32;
constexpr unsigned kTagBits = 24;
constexpr uint64_t kTagMask = (uint64_t(1) << kTagBits) - 1;

uint64_t pairHash(uint32_t lower, uint32_t higher) { return hash_index::mix((uint64_t(lower) << 32) | higher); }

// The share (0..shares-1) of a hash: its top 16 bits scaled.
int shareOf(uint64_t h, int shares) { return int(((h >> 48) * uint64_t(shares)) >> 16); }

uint64_t tagOf(uint64_t h) { return (h >> 24) & kTagMask; }

}  // namespace

bool parseMergeRule(std::string_view name, MergeRule* rule)
{
    static constexpr std::pair<std::string_view, MergeRule> kRules[] = {
        {"sum", MergeRule::Sum}, {"max", MergeRule::Max},     {"min", MergeRule::Min},
        {"count", MergeRule::Count}, {"first", MergeRule::First},
    };
    for (const auto& [text, value] : kRules)
        if (name == text) {
            *rule = value;
            return true;
        }
    return false;
}

void ArcMerge::foldShare(int share, int shares)
{
    // Slot: (first row + 1) << kTagBits | tag; 0 is empty.
    std::vector<uint64_t> slots(1024, 0);
    size_t mask = slots.size() - 1, used = 0;
    const auto place = [&](uint64_t h, uint64_t entry) {
        size_t s = size_t(h) & mask;
        while (slots[s] != 0)
            s = (s + 1) & mask;
        slots[s] = entry;
    };
    const auto grow = [&] {
        std::vector<uint64_t> old;
        old.swap(slots);
        slots.assign(old.size() * 2, 0);
        mask = slots.size() - 1;
        for (const uint64_t entry : old)
            if (entry != 0) {
                const Row& r = rows_[size_t(entry >> kTagBits) - 1];
                place(pairHash(r.lower, r.higher), entry);
            }
    };
    const size_t n = rows_.size();
    size_t batch[kBatch];
    uint64_t hashes[kBatch];
    for (size_t start = 0; start < n;) {
        // The next rows of this share, their slots fetched.
        size_t count = 0;
        for (; start < n && count < kBatch; ++start) {
            const Row& r = rows_[start];
            const uint64_t h = pairHash(r.lower, r.higher);
            if (shareOf(h, shares) != share)
                continue;
            __builtin_prefetch(&slots[size_t(h) & mask]);
            batch[count] = start;
            hashes[count++] = h;
        }
        for (size_t k = 0; k < count; ++k) {
            if ((used + 1) * 10 > slots.size() * 7)
                grow();
            const size_t i = batch[k];
            const uint64_t h = hashes[k], tag = tagOf(h);
            Row& row = rows_[i];
            size_t s = size_t(h) & mask;
            for (;; s = (s + 1) & mask) {
                const uint64_t entry = slots[s];
                if (entry == 0) {
                    slots[s] = (uint64_t(i + 1) << kTagBits) | tag;
                    ++used;
                    break;
                }
                if ((entry & kTagMask) != tag)
                    continue;
                Row& first = rows_[size_t(entry >> kTagBits) - 1];
                if (first.lower != row.lower || first.higher != row.higher)
                    continue;
                double& total = first.w;
                switch (rule_) {
                case MergeRule::Sum:
                case MergeRule::Count: total += row.w; break;
                case MergeRule::Max: total = std::max(total, row.w); break;
                case MergeRule::Min: total = std::min(total, row.w); break;
                case MergeRule::First: break;
                }
                row.w = 0.0;  // folded
                break;
            }
        }
    }
}

size_t ArcMerge::fold(int threads)
{
    const size_t n = rows_.size();
    const int shares = std::max(1, threads > 0 ? threads : kStartThreads);
    // A thread writes only the weights of its own share's rows and reads
    // the other rows' nodes, which nobody writes.
#pragma omp parallel for num_threads(shares) schedule(static, 1)
    for (int share = 0; share < shares; ++share)
        foldShare(share, shares);
    // Keep the first rows, in order.
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (rows_[i].w != 0.0)
            rows_[kept++] = rows_[i];
    rows_.truncate(kept);
    return n - kept;
}
