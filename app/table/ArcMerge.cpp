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

void ArcMerge::foldBatch()
{
    const auto rehash = [this](uint32_t i) { return pairHash(pairs_[i].key); };
    // Room for every row of the batch to be a new pair: the index does not
    // grow between the look-ahead and the look-ups.
    index_.reserve(pairs_.size() + batched_, uint32_t(pairs_.size()), rehash);
    uint64_t hashes[kBatch];
    for (size_t k = 0; k < batched_; ++k) {
        hashes[k] = pairHash(batch_[k].key);
        index_.prefetch(hashes[k]);
    }
    for (size_t k = 0; k < batched_; ++k) {
        const int64_t e = index_.firstEntry(hashes[k]);
        if (e >= 0)
            __builtin_prefetch(&pairs_[size_t(e)]);
    }
    for (size_t k = 0; k < batched_; ++k) {
        const Row& row = batch_[k];
        bool inserted = false;
        const uint32_t i = index_.findOrInsert(
            hashes[k], uint32_t(pairs_.size()), [&](uint32_t e) { return pairs_[e].key == row.key; }, rehash,
            &inserted);
        if (inserted) {
            pairs_.push_back(row);
            continue;
        }
        double& total = pairs_[i].w;
        switch (rule_) {
        case MergeRule::Sum:
        case MergeRule::Count: total += row.w; break;
        case MergeRule::Max: total = std::max(total, row.w); break;
        case MergeRule::Min: total = std::min(total, row.w); break;
        case MergeRule::First: break;
        }
    }
    rows_ += batched_;
    batched_ = 0;
}

void ArcMerge::rebuildIndex()
{
    index_.rebuild(uint32_t(pairs_.size()), [this](uint32_t i) { return pairHash(pairs_[i].key); });
}

size_t ArcMerge::fold(int)
{
    foldBatch();
    index_.clear();
    folded_ = true;
    return rows_ - pairs_.size();
}
