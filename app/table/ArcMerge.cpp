#include "app/table/ArcMerge.h"

namespace {

uint64_t pairHash(uint64_t key) { return hash_index::mix(key); }

// A later row's weight w folded into its pair's weight under the rule.
void foldWeight(MergeRule rule, double& total, double w)
{
    switch (rule) {
    case MergeRule::Sum:
    case MergeRule::Count: total += w; break;
    case MergeRule::Max: total = std::max(total, w); break;
    case MergeRule::Min: total = std::min(total, w); break;
    case MergeRule::First: break;
    }
}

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
        foldWeight(rule_, pairs_[i].w, row.w);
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

ArcMergeShares::ArcMergeShares(MergeRule rule, int shares) : rule_(rule), shares_(size_t(shares)) {}

void ArcMergeShares::foldBlock(const uint64_t* nodes, const double* weights, size_t count, WorkTeam& team)
{
    const int shares = int(shares_.size());
    constexpr size_t kPart = hash_shares::kSharePart;
    const size_t parts = (count + kPart - 1) / kPart;
    keys_.resize(count);
    shareAt_.resize(count);
    fresh_.assign(count, 0);
    std::vector<size_t> loops(parts, 0);
    hash_shares::sortByShareOf(
        [&](size_t i) {
            const uint64_t a = nodes[2 * i], b = nodes[2 * i + 1];
            if (a == b) {
                ++loops[i / kPart];
                return hash_shares::kNoShare;
            }
            keys_[i] = keyOf(a, b);
            return uint8_t(hash_shares::shareOf(pairHash(keys_[i]), shares));
        },
        shareAt_.data(), count, shares, team, &items_, &start_);
    team.run(size_t(shares), [&](size_t s) {
        foldShare(shares_[s], items_.data() + start_[s], start_[s + 1] - start_[s], weights);
    });
    // The new pairs' shares, in row order.
    for (size_t i = 0; i < count; ++i)
        if (fresh_[i])
            order_.push_back(shareAt_[i]);
    size_t dropped = 0;
    for (const size_t n : loops)
        dropped += n;
    rows_ += count - dropped;
    selfLoops_ += dropped;
}

void ArcMergeShares::foldShare(Share& share, const uint32_t* items, size_t n, const double* weights)
{
    constexpr size_t kBatch = 32;
    const auto rehash = [&share](uint32_t e) { return pairHash(share.pairs[e].key); };
    for (size_t base = 0; base < n; base += kBatch) {
        const size_t m = std::min(kBatch, n - base);
        // Room for every row of the batch to be a new pair: the index does
        // not grow between the look-ahead and the look-ups.
        share.index.reserve(share.pairs.size() + m, uint32_t(share.pairs.size()), rehash);
        uint64_t hashes[kBatch];
        for (size_t k = 0; k < m; ++k) {
            hashes[k] = pairHash(keys_[items[base + k]]);
            share.index.prefetch(hashes[k]);
        }
        for (size_t k = 0; k < m; ++k) {
            const int64_t e = share.index.firstEntry(hashes[k]);
            if (e >= 0)
                __builtin_prefetch(&share.pairs[size_t(e)]);
        }
        for (size_t k = 0; k < m; ++k) {
            const size_t i = items[base + k];
            const uint64_t key = keys_[i];
            const double w = rule_ == MergeRule::Count ? 1.0 : weights[i];
            bool inserted = false;
            const uint32_t e = share.index.findOrInsert(
                hashes[k], uint32_t(share.pairs.size()), [&](uint32_t x) { return share.pairs[x].key == key; },
                rehash, &inserted);
            if (inserted) {
                share.pairs.push_back(Row{key, w});
                fresh_[i] = 1;
                continue;
            }
            foldWeight(rule_, share.pairs[e].w, w);
        }
    }
}

size_t ArcMergeShares::fold()
{
    for (Share& share : shares_)
        share.index.clear();
    keys_ = {};
    shareAt_ = {};
    fresh_ = {};
    items_ = {};
    start_ = {};
    restart();
    return rows_ - pairs();
}

void ArcMergeShares::restart()
{
    nextPair_ = 0;
    at_.assign(shares_.size(), 0);
}

void ArcMergeShares::clear()
{
    for (Share& share : shares_) {
        share.pairs.clear();
        share.index.clear();
    }
    order_.clear();
    keys_ = {};
    shareAt_ = {};
    fresh_ = {};
    items_ = {};
    start_ = {};
    at_ = {};
    nextPair_ = 0;
}

size_t ArcMergeShares::memoryBytes() const
{
    size_t bytes = order_.memoryBytes() + keys_.capacity() * 8 + shareAt_.capacity() + fresh_.capacity() +
                   items_.capacity() * 4;
    for (const Share& share : shares_)
        bytes += share.pairs.memoryBytes() + share.index.memoryBytes();
    return bytes;
}
