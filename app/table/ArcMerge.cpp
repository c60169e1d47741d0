#include "app/table/ArcMerge.h"

namespace {

uint64_t pairHash(uint64_t key) { return hash_index::mix(key); }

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

void ArcMerge::foldBlock()
{
    const size_t n = block_.size();
    std::vector<uint64_t> hashes(n);
    const int threads = std::min(kThreads, hash_shares::threadsFor(n, 0));
#pragma omp parallel num_threads(threads)
    {
#pragma omp for schedule(static)
        for (size_t i = 0; i < n; ++i)
            hashes[i] = pairHash(block_[i].key);
#pragma omp for schedule(dynamic, 1)
        for (int s = 0; s < kShares; ++s) {
            Share& share = shares_[size_t(s)];
            for (size_t i = 0; i < n; ++i) {
                if (hash_shares::shareOf(hashes[i], kShares) != s)
                    continue;
                const Row& row = block_[i];
                bool inserted = false;
                const uint32_t e = share.index.findOrInsert(
                    hashes[i], uint32_t(share.entries.size()),
                    [&](uint32_t x) { return share.entries[x].key == row.key; },
                    [&share](uint32_t x) { return pairHash(share.entries[x].key); }, &inserted);
                if (inserted) {
                    share.entries.push_back(Entry{row.key, row.w, rows_ + i});
                    continue;
                }
                double& total = share.entries[e].w;
                switch (rule_) {
                case MergeRule::Sum:
                case MergeRule::Count: total += row.w; break;
                case MergeRule::Max: total = std::max(total, row.w); break;
                case MergeRule::Min: total = std::min(total, row.w); break;
                case MergeRule::First: break;
                }
            }
        }
    }
    rows_ += n;
    block_.clear();
}

void ArcMerge::shareOut(ChunkedArray<Entry>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i)
        shares_[size_t(hash_shares::shareOf(pairHash(entries[i].key), kShares))].entries.push_back(entries[i]);
    entries.clear();
    for (Share& share : shares_)
        share.index.rebuild(uint32_t(share.entries.size()),
                            [&share](uint32_t x) { return pairHash(share.entries[x].key); });
}

size_t ArcMerge::fold(int)
{
    foldBlock();
    drainShares([this](const Entry& e) { pairs_.push_back(Row{e.key, e.w}); });
    block_.clear();
    block_.shrink_to_fit();
    folded_ = true;
    return rows_ - pairs_.size();
}

void ArcMerge::clear()
{
    pairs_.clear();
    for (Share& share : shares_) {
        share.entries.clear();
        share.index.clear();
    }
    block_.clear();
    block_.shrink_to_fit();
    folded_ = false;
}

size_t ArcMerge::memoryBytes() const
{
    size_t bytes = pairs_.memoryBytes() + block_.capacity() * sizeof(Row);
    for (const Share& share : shares_)
        bytes += share.entries.memoryBytes() + share.index.memoryBytes();
    return bytes;
}
