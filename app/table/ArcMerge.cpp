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
    // A pipeline of look-aheads: while row k is folded, the pair that the
    // home slot of row k + kPairAhead names and the home slot of row
    // k + kSlotAhead are fetched into the cache, and the key and weight of
    // row k + kRowAhead. They are only hints: the look-ups go in row order
    // and find the same whatever the cache holds (an index that grows in
    // between only makes some of them miss).
    constexpr size_t kPairAhead = 8, kSlotAhead = 16, kRowAhead = 32;
    constexpr size_t kRing = 32;  // hashes of rows k .. k + kSlotAhead
    uint64_t hashes[kRing];
    const auto rehash = [&share](uint32_t e) { return pairHash(share.pairs[e].key); };
    const auto lookAhead = [&](size_t k) {
        if (k + kRowAhead < n) {
            __builtin_prefetch(&keys_[items[k + kRowAhead]]);
            __builtin_prefetch(&weights[items[k + kRowAhead]]);
        }
        if (k + kSlotAhead < n) {
            const uint64_t h = pairHash(keys_[items[k + kSlotAhead]]);
            hashes[(k + kSlotAhead) % kRing] = h;
            share.index.prefetch(h);
        }
        if (k + kPairAhead < n) {
            const int64_t e = share.index.firstEntry(hashes[(k + kPairAhead) % kRing]);
            if (e >= 0)
                __builtin_prefetch(&share.pairs[size_t(e)]);
        }
    };
    for (size_t k = 0; k < std::min(n, kSlotAhead); ++k) {
        hashes[k] = pairHash(keys_[items[k]]);
        share.index.prefetch(hashes[k]);
    }
    for (size_t k = 0; k < n; ++k) {
        lookAhead(k);
        const size_t i = items[k];
        const uint64_t key = keys_[i];
        const double w = rule_ == MergeRule::Count ? 1.0 : weights[i];
        bool inserted = false;
        const uint32_t e = share.index.findOrInsert(
            hashes[k % kRing], uint32_t(share.pairs.size()), [&](uint32_t x) { return share.pairs[x].key == key; },
            rehash, &inserted);
        if (inserted) {
            share.pairs.push_back(Row{key, w});
            fresh_[i] = 1;
            continue;
        }
        foldWeight(rule_, share.pairs[e].w, w);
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
