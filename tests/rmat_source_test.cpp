// The generated R-MAT tables: the arc source hands out exactly the rows of
// reference::generateRmat in its order (also above the size where the sort
// turns from std::sort to the parallel radix sort), the community source
// lists every node of that table once, ascending, with its run of
// identifiers as community, whichever source is read first and with a
// generation of its own; and the text form of the tables.
#include "app/table/RmatSource.h"
#include "app/table/RmatSpec.h"

#include "reference/RmatGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Size {
    int scale, edgeFactor;
    uint64_t seed;
};

// 14:8 draws 131072 pairs: past the std::sort threshold of the table's sort.
const Size kSizes[] = {{1, 1, 1}, {2, 3, 5}, {8, 8, 1}, {10, 4, 0}, {12, 16, 42}, {14, 8, 3}};

RmatSpec specOf(const Size& size) { return {size.scale, size.edgeFactor, size.seed}; }

uint32_t key(const OneRow& row, int column)
{
    bool ok = false;
    const uint32_t value = row.colAsKey(column, &ok);
    EXPECT_TRUE(ok) << row.textCell(column);
    return value;
}

// The values a row hands over with its cells are what its text converts to.
void expectValuesOfItsText(const OneRow& row, int columns)
{
    for (int c = 0; c < columns; ++c) {
        const CellValue text = cell::convert(row.textCell(c));
        bool ok = false;
        EXPECT_EQ(row.colAsKey(c, &ok), text.key);
        EXPECT_EQ(ok, text.keyOk);
        const double number = row.colAsDouble(c, &ok);
        EXPECT_EQ(std::memcmp(&number, &text.number, sizeof number), 0) << row.textCell(c);
        EXPECT_EQ(ok, text.numberOk);
    }
}

std::vector<reference::Arc> readArcs(RmatArcSource& source)
{
    std::vector<reference::Arc> arcs;
    double progress = source.progress();
    EXPECT_EQ(progress, 0.0);
    while (OneRow* row = source.nextRow()) {
        arcs.push_back({key(*row, 0), key(*row, 1), key(*row, 2)});
        expectValuesOfItsText(*row, 3);
        EXPECT_EQ(source.lineNumber(), int64_t(arcs.size()) + 1);
        EXPECT_GE(source.progress(), progress);
        progress = source.progress();
    }
    EXPECT_EQ(source.progress(), 1.0);
    EXPECT_EQ(source.nextRow(), nullptr);  // the end stays the end
    return arcs;
}

using Communities = std::vector<std::pair<uint32_t, uint32_t>>;

Communities readCommunities(RmatCommunitySource& source)
{
    Communities rows;
    while (OneRow* row = source.nextRow())
        rows.push_back({key(*row, 0), key(*row, 1)});
    EXPECT_EQ(source.progress(), 1.0);
    EXPECT_EQ(source.nextRow(), nullptr);
    return rows;
}

// Every identifier of the arcs once, ascending, with identifier / 7000.
Communities communitiesOf(const std::vector<reference::Arc>& arcs)
{
    std::vector<uint32_t> ids;
    for (const reference::Arc& arc : arcs) {
        ids.push_back(arc.a);
        ids.push_back(arc.b);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    Communities rows;
    for (uint32_t id : ids)
        rows.push_back({id, id / 7000});
    return rows;
}

bool sameArcs(const std::vector<reference::Arc>& a, const std::vector<reference::Arc>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const reference::Arc& x, const reference::Arc& y) {
        return x.a == y.a && x.b == y.b && x.weight == y.weight;
    });
}

}  // namespace

TEST(RmatSource, ArcRowsAreTheReferenceTableInItsOrder)
{
    for (const Size& size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.scale << ":" << size.edgeFactor << ":" << size.seed);
        RmatArcSource source(std::make_shared<RmatTable>(specOf(size)));
        ASSERT_TRUE(source.readHeader());
        ASSERT_NE(source.layout(), nullptr);
        EXPECT_EQ(source.layout()->colNames(), QStringList({"A", "B", "Weight"}));
        EXPECT_EQ(source.lineNumber(), 0);
        const std::vector<reference::Arc> expected = reference::generateRmat(size.seed, size.scale, size.edgeFactor);
        EXPECT_TRUE(sameArcs(readArcs(source), expected));
    }
}

TEST(RmatSource, CommunityRowsAreTheNodesOfTheArcTable)
{
    // How the community source meets its table: after the arc source of the
    // same table, before it, or with a table of its own.
    enum class Order { ArcsFirst, CommunitiesFirst, Alone };
    for (const Size& size : kSizes)
        for (Order order : {Order::ArcsFirst, Order::CommunitiesFirst, Order::Alone}) {
            SCOPED_TRACE(testing::Message() << size.scale << ":" << size.edgeFactor << ":" << size.seed
                                            << " order " << int(order));
            const std::vector<reference::Arc> arcs = reference::generateRmat(size.seed, size.scale, size.edgeFactor);
            auto table = std::make_shared<RmatTable>(specOf(size));
            RmatCommunitySource communities(order == Order::Alone ? std::make_shared<RmatTable>(specOf(size)) : table,
                                            order != Order::Alone);
            EXPECT_EQ(communities.layout()->colNames(), QStringList({"A", "Community"}));
            RmatArcSource arcSource(table);
            Communities rows;
            if (order == Order::ArcsFirst) {
                EXPECT_TRUE(sameArcs(readArcs(arcSource), arcs));
                rows = readCommunities(communities);
            } else {
                rows = readCommunities(communities);
                EXPECT_TRUE(sameArcs(readArcs(arcSource), arcs));
            }
            EXPECT_EQ(rows, communitiesOf(arcs));
        }
}

// A stop asked during the generation, at any of its steps, leaves a table
// without arcs and nodes; a probe that never asks changes nothing.
TEST(RmatSource, AStopDuringTheGenerationLeavesAnEmptyTable)
{
    const Size size = {14, 8, 3};
    const std::vector<reference::Arc> expected = reference::generateRmat(size.seed, size.scale, size.edgeFactor);
    {
        auto table = std::make_shared<RmatTable>(specOf(size));
        int asked = 0;
        table->setStopProbe([&asked] {
            ++asked;
            return false;
        });
        RmatArcSource source(table);
        EXPECT_TRUE(sameArcs(readArcs(source), expected));
        // Once for each of the draw's two slices, then after the draw,
        // after the sort and before the last shuffle.
        EXPECT_EQ(asked, 5);
    }
    // A stop at each of those asks.
    for (const int stopAt : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(stopAt);
        auto table = std::make_shared<RmatTable>(specOf(size));
        table->wantNodes();
        int asked = 0;
        table->setStopProbe([&asked, stopAt] { return ++asked >= stopAt; });
        RmatArcSource arcs(table);
        EXPECT_TRUE(readArcs(arcs).empty());
        RmatCommunitySource communities(table, true);
        EXPECT_TRUE(readCommunities(communities).empty());
    }
}

TEST(RmatSource, TableHoldsEightBytesPerDrawUntilItsLastRow)
{
    // While the rows are handed out: 8 bytes per draw, 4 per vertex, and the
    // node bitmap (one bit per identifier) when communities are wanted;
    // after the last arc row only that bitmap, after the last community row
    // nothing.
    for (bool communities : {false, true}) {
        SCOPED_TRACE(communities);
        const RmatSpec spec{14, 8, 3};
        auto table = std::make_shared<RmatTable>(spec);
        RmatArcSource arcs(table);
        std::unique_ptr<RmatCommunitySource> nodes;
        if (communities)
            nodes = std::make_unique<RmatCommunitySource>(table, true);
        ASSERT_NE(arcs.nextRow(), nullptr);
        const size_t bitmap = communities ? size_t(4 << spec.scale) / 8 + 8 : 0;
        EXPECT_LE(table->heldBytes(), 8 * spec.draws() + 4 * (size_t(1) << spec.scale) + bitmap);
        while (arcs.nextRow() != nullptr) {
        }
        EXPECT_EQ(table->heldBytes(), bitmap);
        if (nodes) {
            while (nodes->nextRow() != nullptr) {
            }
            EXPECT_EQ(table->heldBytes(), 0u);
        }
    }
}

TEST(RmatSource, CommunitiesAreRunsOfConsecutiveIdentifiers)
{
    // At scale 13 the identifiers reach 32768: five runs of 7000.
    RmatCommunitySource source(std::make_shared<RmatTable>(RmatSpec{13, 4, 1}), false);
    const Communities rows = readCommunities(source);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().second, 0u);
    EXPECT_EQ(rows.back().second, 4u);
}

TEST(RmatSpec, TextForms)
{
    struct Case {
        const char* text;
        bool ok;
        RmatSpec spec;
    };
    const Case cases[] = {
        {"rmat:8:8", true, {8, 8, 1}},
        {"rmat:1:1:0", true, {1, 1, 0}},
        {"rmat:28:16", true, {28, 16, 1}},  // exactly 2^32 draws
        {"rmat:20:16:18446744073709551615", true, {20, 16, 18446744073709551615ull}},
        {"rmat:08:008:07", true, {8, 8, 7}},
        {"rmat:", false, {}},
        {"rmat:x:2", false, {}},
        {"rmat:8", false, {}},
        {"rmat:8:", false, {}},
        {"rmat::8", false, {}},
        {"rmat:0:8", false, {}},
        {"rmat:29:1", false, {}},
        {"rmat:8:0", false, {}},
        {"rmat:28:17", false, {}},  // more than 2^32 draws
        {"rmat:1:4294967296", false, {}},
        {"rmat:8:99999999999999999999", false, {}},
        {"rmat:8:8:", false, {}},
        {"rmat:8:8:1:2", false, {}},
        {"rmat:8:8:18446744073709551616", false, {}},
        {"rmat:+8:8", false, {}},
        {"rmat:-1:8", false, {}},
        {"rmat: 8:8", false, {}},
        {"rmat:8:8 ", false, {}},
        {"rmat:8.0:8", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(isRmatName(c.text));
        RmatSpec spec;
        ASSERT_EQ(parseRmatSpec(c.text, &spec), c.ok);
        if (c.ok) {
            EXPECT_EQ(spec, c.spec);
        }
    }
    for (const char* file : {"./rmat:8:8", "RMAT:8:8", "rmat", "arcs.csv", "-", ""}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(isRmatName(file));
        RmatSpec spec;
        EXPECT_FALSE(parseRmatSpec(file, &spec));
    }
}
