#include "app/table/ArcMerge.h"

#include "app/table/HashIndex.h"

#include "app/table/HashShares.h"

#include <vector>

namespace {

// Rows looked up together.
constexpr size_t kBatch = 32;
constexpr unsigned kTagBits = 24;
constexpr uint64_t kTagMask = (uint64_t(1) << kTagBits) - 1;

uint64_t pairHash(uint32_t lower, uint32_t higher) { return hash_index::mix((uint64_t(lower) << 32) | higher); }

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

template <class VisitAll>
void ArcMerge::foldShare(VisitAll visitAll)
{
    // Slot: (first row + 1) << kTagBits | tag; 0 is empty.
    std::vector<uint64_t> slots(1024, 0);
    size_t mask = slots.size() - 1, used = 0;
    const auto grow = [&] {
        std::vector<uint64_t> old(slots.size() * 2, 0);
        old.swap(slots);
        mask = slots.size() - 1;
        for (const uint64_t entry : old)
            if (entry != 0) {
                const Row& r = rows_[size_t(entry >> kTagBits) - 1];
                size_t s = size_t(pairHash(r.lower, r.higher)) & mask;
                while (slots[s] != 0)
                    s = (s + 1) & mask;
                slots[s] = entry;
            }
    };
    const auto foldRow = [&](size_t i, uint64_t h) {
        Row& row = rows_[i];
        const uint64_t tag = tagOf(h);
        for (size_t s = size_t(h) & mask;; s = (s + 1) & mask) {
            const uint64_t entry = slots[s];
            if (entry == 0) {
                slots[s] = (uint64_t(i + 1) << kTagBits) | tag;
                ++used;
                return;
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
            return;
        }
    };
    // Rows are folded in batches, in order, each batch's slots fetched
    // into the cache before the first of them is read.
    size_t batch[kBatch];
    uint64_t hashes[kBatch];
    size_t count = 0;
    const auto foldBatch = [&] {
        while ((used + count) * 10 > slots.size() * 7)
            grow();
        for (size_t k = 0; k < count; ++k)
            __builtin_prefetch(&slots[size_t(hashes[k]) & mask]);
        for (size_t k = 0; k < count; ++k)
            foldRow(batch[k], hashes[k]);
        count = 0;
    };
    visitAll([&](size_t i) {
        batch[count] = i;
        hashes[count++] = pairHash(rows_[i].lower, rows_[i].higher);
        if (count == kBatch)
            foldBatch();
    });
    foldBatch();
}

size_t ArcMerge::fold(int threads)
{
    const size_t n = rows_.size();
    // A share writes only the weights of its own rows.
    hash_shares::run(
        n, threads, [this](size_t i) { return pairHash(rows_[i].lower, rows_[i].higher); },
        [this](int, auto visitAll) { foldShare(visitAll); }, [](int) {});
    // Keep the first rows, in order.
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (rows_[i].w != 0.0)
            rows_[kept++] = rows_[i];
    rows_.truncate(kept);
    return n - kept;
}
