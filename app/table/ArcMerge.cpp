#include "app/table/ArcMerge.h"

#include <algorithm>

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

bool ArcMerge::add(uint32_t a, uint32_t b, double w)
{
    const uint64_t pair = key(a, b);
    bool inserted = false;
    const uint32_t i = index_.findOrInsert(
        hash_index::mix(pair), uint32_t(keys_.size()), [&](uint32_t e) { return keys_[e] == pair; },
        [this](uint32_t e) { return hash_index::mix(keys_[e]); }, &inserted);
    if (inserted) {
        keys_.push_back(pair);
        weights_.push_back(rule_ == MergeRule::Count ? 1.0 : w);
        return true;
    }
    double& total = weights_[i];
    switch (rule_) {
    case MergeRule::Sum: total += w; break;
    case MergeRule::Max: total = std::max(total, w); break;
    case MergeRule::Min: total = std::min(total, w); break;
    case MergeRule::Count: total += 1.0; break;
    case MergeRule::First: break;
    }
    return false;
}

void ArcMerge::clear()
{
    keys_.clear();
    weights_.clear();
    index_.clear();
}

size_t ArcMerge::memoryBytes() const { return keys_.memoryBytes() + weights_.memoryBytes() + index_.memoryBytes(); }
