// ArcMerge: every rule over repeated and reversed rows, the sum's input
// order to the bit, the order of first rows, and large random and
// power-law tables folded on one, three and all threads, held against a
// plain per-pair fold (std::map) as the oracle; ArcMergeShares, the fold of
// blocks by shares, against the same oracle on teams of one, three and all
// threads.
#include "app/table/ArcMerge.h"
#include "reference/RmatGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

struct Row {
    uint32_t a, b;
    double w;
};

struct Pair {
    uint32_t lower, higher;
    double w;
    bool operator==(const Pair&) const = default;
};

// The pairs of the rows folded on `threads` threads (0: the host's count).
std::vector<Pair> merged(MergeRule rule, const std::vector<Row>& rows, int* newPairs = nullptr, int threads = 0)
{
    ArcMerge merge(rule);
    for (const Row& r : rows)
        merge.add(r.a, r.b, r.w);
    const size_t folded = merge.fold(threads);
    std::vector<Pair> out;
    for (size_t i = 0; i < merge.pairs(); ++i)
        out.push_back({merge.lower(i), merge.higher(i), merge.weight(i)});
    if (newPairs)
        *newPairs = int(rows.size() - folded);
    return out;
}

}  // namespace

TEST(ArcMerge, ParsesTheRuleNames)
{
    MergeRule rule;
    const std::pair<const char*, MergeRule> names[] = {
        {"sum", MergeRule::Sum}, {"max", MergeRule::Max}, {"min", MergeRule::Min},
        {"count", MergeRule::Count}, {"first", MergeRule::First}};
    for (const auto& [name, want] : names) {
        ASSERT_TRUE(parseMergeRule(name, &rule)) << name;
        EXPECT_EQ(rule, want) << name;
    }
    for (const char* bad : {"", "Sum", "avg", "sum "})
        EXPECT_FALSE(parseMergeRule(bad, &rule)) << bad;
}

TEST(ArcMerge, EveryRuleOverRepeatedAndReversedRows)
{
    // Pair {7, 3} three times (once reversed), {3, 9} twice (reversed), {1, 2} once.
    const std::vector<Row> rows = {{7, 3, 2.0}, {3, 9, 5.0}, {3, 7, 0.5}, {1, 2, 4.0}, {9, 3, 1.0}, {7, 3, 6.0}};
    struct Case {
        MergeRule rule;
        double w73, w39, w12;
    };
    const Case cases[] = {
        {MergeRule::Sum, 8.5, 6.0, 4.0},  {MergeRule::Max, 6.0, 5.0, 4.0}, {MergeRule::Min, 0.5, 1.0, 4.0},
        {MergeRule::Count, 3.0, 2.0, 1.0}, {MergeRule::First, 2.0, 5.0, 4.0},
    };
    for (const Case& c : cases) {
        int fresh = 0;
        const std::vector<Pair> pairs = merged(c.rule, rows, &fresh);
        EXPECT_EQ(fresh, 3);
        // In the order of their first rows, each as (lower, higher).
        EXPECT_EQ(pairs, (std::vector<Pair>{{3, 7, c.w73}, {3, 9, c.w39}, {1, 2, c.w12}})) << int(c.rule);
    }
}

TEST(ArcMerge, SumAddsInInputOrder)
{
    // 1e16 + 1 rounds back to 1e16, so the order of the additions shows in
    // the bits: first row first, then each later row.
    const double big = 1e16;
    EXPECT_EQ(merged(MergeRule::Sum, {{1, 2, big}, {2, 1, 1.0}, {1, 2, 1.0}})[0].w, (big + 1.0) + 1.0);
    EXPECT_EQ(merged(MergeRule::Sum, {{1, 2, 1.0}, {2, 1, 1.0}, {1, 2, big}})[0].w, (1.0 + 1.0) + big);
    EXPECT_NE((big + 1.0) + 1.0, (1.0 + 1.0) + big);
}

namespace {

// The plain per-pair fold (std::map), pairs in the order of their first rows.
std::vector<Pair> plainFold(MergeRule rule, const std::vector<Row>& rows)
{
    std::map<std::pair<uint32_t, uint32_t>, std::pair<size_t, double>> oracle;  // first row, weight
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto key = std::minmax(rows[i].a, rows[i].b);
        const double w = rows[i].w;
        auto [it, fresh] = oracle.try_emplace(key, i, rule == MergeRule::Count ? 1.0 : w);
        if (fresh)
            continue;
        double& t = it->second.second;
        t = rule == MergeRule::Sum     ? t + w
            : rule == MergeRule::Max   ? std::max(t, w)
            : rule == MergeRule::Min   ? std::min(t, w)
            : rule == MergeRule::Count ? t + 1.0
                                       : t;
    }
    std::vector<std::pair<size_t, Pair>> byFirstRow;
    for (const auto& [key, value] : oracle)
        byFirstRow.push_back({value.first, Pair{key.first, key.second, value.second}});
    std::sort(byFirstRow.begin(), byFirstRow.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Pair> want;
    for (const auto& entry : byFirstRow)
        want.push_back(entry.second);
    return want;
}

}  // namespace

TEST(ArcMerge, LargeTablesMatchThePlainFoldOnAnyThreadCount)
{
    std::mt19937_64 rng(5);
    // Identifiers up to 2^32 - 1, so both halves of a pair's key are used.
    std::vector<Row> scattered;
    for (int i = 0; i < 80000; ++i) {
        const uint32_t a = uint32_t(rng() % 1000) * 4294967u, b = uint32_t(rng() % 1000) * 4294967u;
        if (a != b)
            scattered.push_back({a, b, double(rng() % 1000 + 1) / 8.0});
    }
    // A power-law graph called three times per arc, alternating direction,
    // with weights of far apart magnitudes: a sum out of input order, or a
    // pair split between two threads, changes the bits.
    std::vector<Row> calls;
    const std::vector<reference::Arc> arcs = reference::generateRmat(11, 14, 4);
    for (int round = 0; round < 3; ++round)
        for (const reference::Arc& arc : arcs) {
            if (arc.a == arc.b)
                continue;
            const double w = std::ldexp(double(rng() % 1000 + 1), int(rng() % 80) - 40);
            calls.push_back(round % 2 ? Row{arc.b, arc.a, w} : Row{arc.a, arc.b, w});
        }
    struct Case {
        const char* name;
        const std::vector<Row>& rows;
    };
    for (const Case& c : {Case{"scattered", scattered}, Case{"calls", calls}})
        for (MergeRule rule : {MergeRule::Sum, MergeRule::Max, MergeRule::Min, MergeRule::Count, MergeRule::First}) {
            const std::vector<Pair> want = plainFold(rule, c.rows);
            for (int threads : {1, 3, 0})
                EXPECT_EQ(merged(rule, c.rows, nullptr, threads), want) << c.name << " " << int(rule) << " " << threads;
        }
}

TEST(ArcMerge, PairCountsAcrossTheIndexGrowthAndTheChunkBoundary)
{
    // n distinct pairs in first-row order, then every pair again reversed and
    // in reverse order, then every third one more time: the later rows find
    // pairs recorded before one or more growths of the index, and the pair
    // array's chunks (2^16 pairs) end at 65536. Weights of far apart
    // magnitudes make a sum out of input order show in the bits.
    std::mt19937_64 rng(17);
    for (const size_t n : {size_t(819), size_t(820), size_t(1639), size_t(65535), size_t(65536), size_t(65537),
                           size_t(140000)}) {
        std::vector<Row> rows;
        const auto node = [](size_t i, int end) { return uint32_t(i * 2 + size_t(end)) * 2654435761u; };
        for (size_t i = 0; i < n; ++i)
            rows.push_back({node(i, 0), node(i, 1), std::ldexp(double(rng() % 1000 + 1), int(rng() % 80) - 40)});
        for (size_t i = n; i-- > 0;)
            rows.push_back({node(i, 1), node(i, 0), std::ldexp(double(rng() % 1000 + 1), int(rng() % 80) - 40)});
        for (size_t i = 0; i < n; i += 3)
            rows.push_back({node(i, 0), node(i, 1), std::ldexp(double(rng() % 1000 + 1), int(rng() % 80) - 40)});
        for (MergeRule rule : {MergeRule::Sum, MergeRule::Min, MergeRule::Count}) {
            int fresh = 0;
            EXPECT_EQ(merged(rule, rows, &fresh), plainFold(rule, rows)) << n << " " << int(rule);
            EXPECT_EQ(size_t(fresh), n);
        }
    }
}

TEST(ArcMerge, RenumberedWhileAddingAndAfterTheFold)
{
    // Rows in one numbering, then (renumbered while adding, as when the
    // identifiers are numbered again) in another; the pairs equal the plain
    // fold of all rows in the second numbering. After the fold a third
    // numbering turns every pair into (lower, higher) of its new numbers.
    std::mt19937_64 rng(23);
    const uint32_t nodes = 3000;
    std::vector<uint32_t> to(nodes), then(nodes);
    for (uint32_t i = 0; i < nodes; ++i)
        to[i] = then[i] = i;
    std::shuffle(to.begin(), to.end(), rng);
    std::shuffle(then.begin(), then.end(), rng);
    for (const size_t before : {size_t(0), size_t(5), size_t(40), size_t(100000)}) {
        std::vector<Row> rows, renamed;
        ArcMerge merge(MergeRule::Sum);
        for (size_t i = 0; i < 150000; ++i) {
            uint32_t a = uint32_t(rng() % nodes), b = uint32_t(rng() % (nodes / 10));
            if (a == b)
                continue;
            const double w = std::ldexp(double(rng() % 1000 + 1), int(rng() % 60) - 30);
            if (i == before)
                merge.renumber([&to](uint32_t n) { return to[n]; });
            if (i < before) {
                merge.add(a, b, w);
                a = to[a], b = to[b];
            } else {
                a = to[a], b = to[b];
                merge.add(a, b, w);
            }
            renamed.push_back({a, b, w});
        }
        merge.fold();
        std::vector<Pair> got;
        for (size_t i = 0; i < merge.pairs(); ++i)
            got.push_back({merge.lower(i), merge.higher(i), merge.weight(i)});
        const std::vector<Pair> want = plainFold(MergeRule::Sum, renamed);
        ASSERT_EQ(got, want) << before;
        merge.renumber([&then](uint32_t n) { return then[n]; });
        ASSERT_EQ(merge.pairs(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const auto [lower, higher] = std::minmax(then[want[i].lower], then[want[i].higher]);
            ASSERT_EQ(Pair({merge.lower(i), merge.higher(i), merge.weight(i)}), Pair({lower, higher, want[i].w})) << i;
        }
    }
}

namespace {

// The rows folded block by block (blocks of the given sizes in turn) by
// ArcMergeShares on a team of `threads`, its pairs in the order it hands
// them out; *loops and *folded its self-loops and rows folded into earlier pairs.
std::vector<Pair> mergedByShares(MergeRule rule, const std::vector<Row>& rows, const std::vector<size_t>& blocks,
                                 int threads, int shares, size_t* loops, size_t* folded)
{
    WorkTeam team(threads);
    ArcMergeShares merge(rule, shares);
    merge.foldBlock(nullptr, nullptr, 0, team);
    std::vector<uint64_t> nodes;
    std::vector<double> weights;
    for (size_t i = 0, k = 0; i < rows.size(); ++k) {
        const size_t n = std::min(blocks[k % blocks.size()], rows.size() - i);
        nodes.clear();
        weights.clear();
        for (size_t j = i; j < i + n; ++j) {
            nodes.push_back(rows[j].a);
            nodes.push_back(rows[j].b);
            weights.push_back(rows[j].w);
        }
        merge.foldBlock(nodes.data(), weights.data(), n, team);
        i += n;
    }
    *folded = merge.fold();
    *loops = merge.selfLoops();
    EXPECT_EQ(merge.rows() + merge.selfLoops(), rows.size());
    std::vector<Pair> out;
    for (size_t i = 0; i < merge.pairs(); ++i) {
        Pair p{};
        merge.next(&p.lower, &p.higher, &p.w);
        out.push_back(p);
    }
    return out;
}

}  // namespace

TEST(ArcMergeShares, BlocksFoldedByShareMatchThePlainFoldOnAnyTeam)
{
    // Scattered identifiers up to 2^32 - 1, and a power-law graph called
    // three times per arc in alternating directions with self-loops among
    // the calls; weights of far apart magnitudes, so that a sum out of input
    // order, or a pair split between two shares, changes the bits. Blocks of
    // one row, of a part's size (2^15) and one more, and large ones.
    std::mt19937_64 rng(41);
    std::vector<Row> scattered;
    for (int i = 0; i < 90000; ++i) {
        const uint32_t a = uint32_t(rng() % 1000) * 4294967u, b = uint32_t(rng() % 1000) * 4294967u;
        scattered.push_back({a, b, std::ldexp(double(rng() % 1000 + 1), int(rng() % 80) - 40)});
    }
    std::vector<Row> calls;
    const std::vector<reference::Arc> arcs = reference::generateRmat(13, 14, 4);
    for (int round = 0; round < 3; ++round)
        for (const reference::Arc& arc : arcs) {
            const double w = std::ldexp(double(rng() % 1000 + 1), int(rng() % 80) - 40);
            calls.push_back(round % 2 ? Row{arc.b, arc.a, w} : Row{arc.a, arc.b, w});
            if (rng() % 50 == 0)
                calls.push_back({arc.a, arc.a, w});
        }
    struct Case {
        const char* name;
        const std::vector<Row>& rows;
        std::vector<size_t> blocks;
    };
    const Case cases[] = {
        {"scattered", scattered, {1, 7, 32768, 32769}},
        {"calls", calls, {100000}},
        {"calls in small blocks", calls, {3, 1000, 65536}},
    };
    for (const Case& c : cases) {
        std::vector<Row> kept;
        for (const Row& r : c.rows)
            if (r.a != r.b)
                kept.push_back(r);
        for (MergeRule rule : {MergeRule::Sum, MergeRule::Max, MergeRule::Min, MergeRule::Count, MergeRule::First}) {
            const std::vector<Pair> want = plainFold(rule, kept);
            for (const auto& [threads, shares] :
                 {std::pair{1, 60}, std::pair{3, 60}, std::pair{hash_shares::hostThreads(), 60}, std::pair{3, 1}}) {
                size_t loops = 0, folded = 0;
                EXPECT_EQ(mergedByShares(rule, c.rows, c.blocks, threads, shares, &loops, &folded), want)
                    << c.name << " " << int(rule) << " " << threads << " " << shares;
                EXPECT_EQ(loops, c.rows.size() - kept.size()) << c.name;
                EXPECT_EQ(folded, kept.size() - want.size()) << c.name;
            }
        }
    }
}

TEST(ArcMergeShares, RenumberedAfterTheFoldAndTakenOverByArcMerge)
{
    // After the fold a renumbering turns every pair into (lower, higher) of
    // its new numbers, in the same order; an ArcMerge started from the
    // pairs then folds later rows into them as if it had folded all rows.
    std::mt19937_64 rng(43);
    const uint32_t nodes = 5000;
    std::vector<uint32_t> to(nodes);
    for (uint32_t i = 0; i < nodes; ++i)
        to[i] = i * 7 + 3;
    std::shuffle(to.begin(), to.end(), rng);
    std::vector<Row> rows;
    for (int i = 0; i < 200000; ++i) {
        const uint32_t a = uint32_t(rng() % nodes), b = uint32_t(rng() % (nodes / 20));
        if (a != b)
            rows.push_back({a, b, std::ldexp(double(rng() % 1000 + 1), int(rng() % 60) - 30)});
    }
    const size_t before = 150000;
    WorkTeam team(3);
    ArcMergeShares shares(MergeRule::Sum, 60);
    std::vector<uint64_t> ids;
    std::vector<double> weights;
    std::vector<Row> renamed;
    for (size_t i = 0; i < before; ++i) {
        ids.push_back(rows[i].a);
        ids.push_back(rows[i].b);
        weights.push_back(rows[i].w);
        renamed.push_back({to[rows[i].a], to[rows[i].b], rows[i].w});
    }
    shares.foldBlock(ids.data(), weights.data(), before, team);
    shares.fold();
    shares.renumber([&to](uint32_t n) { return to[n]; }, team);
    const std::vector<Pair> first = plainFold(MergeRule::Sum, renamed);
    ASSERT_EQ(shares.pairs(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        Pair p{};
        shares.next(&p.lower, &p.higher, &p.w);
        ASSERT_EQ(p, first[i]) << i;
    }
    // Handed out from the first pair again after a renumbering.
    shares.renumber([](uint32_t n) { return n; }, team);
    ArcMerge merge(MergeRule::Sum);
    merge.start(shares.pairs(), shares.rows(), [&shares](uint32_t* a, uint32_t* b, double* w) { shares.next(a, b, w); });
    for (size_t i = before; i < rows.size(); ++i) {
        merge.add(to[rows[i].a], to[rows[i].b], rows[i].w);
        renamed.push_back({to[rows[i].a], to[rows[i].b], rows[i].w});
    }
    const size_t folded = merge.fold();
    const std::vector<Pair> want = plainFold(MergeRule::Sum, renamed);
    EXPECT_EQ(folded, renamed.size() - want.size());
    std::vector<Pair> got;
    for (size_t i = 0; i < merge.pairs(); ++i)
        got.push_back({merge.lower(i), merge.higher(i), merge.weight(i)});
    EXPECT_EQ(got, want);
}
