// The arc loader, phase by phase: read and spool, number the nodes, build
// the graph and fill it from the spool, reject repeated arcs, order each
// node's lists by weight. ArcLoader.h says what a load guarantees and costs.
#include "graph/ArcLoader.h"

#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/AllocatorVector.h"
#include "graph/RunReport.h"
#include "graph/WeightOrder.h"
#include "host/ActionItem.h"
#include "host/HDFile.h"
#include "host/MainUI.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

using run_report::fail;
using run_report::invalidNumber;
using run_report::progress;
using run_report::runGoesOn;

constexpr int kCounterShift = 17;
constexpr uint32_t kCountDelay = 64;  // rows between a row's prefetch and its count
// Rows between two steps of the second pass's pipeline, and its ring of
// rows in flight (a power of two above three steps).
constexpr uint64_t kStepAhead = 16;
constexpr uint64_t kRing = 4 * kStepAhead;

// Owner of a block from guardedArray: freed when its scope is left.
struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;

template <typename T>
Block<T> guardedBlock(size_t count, const char* title)
{
    return Block<T>(guardedArray<T>(count, title));
}

// A block read and written at random, in huge pages where it is large.
template <typename T>
Block<T> guardedRandomBlock(size_t count, const char* title)
{
    if (count > SIZE_MAX / sizeof(T))
        allocationStop(nullptr, title);
    return Block<T>(static_cast<T*>(guardedLargeMalloc(count * sizeof(T), title)));
}

// Removes the spool file when the load leaves, whichever way.
struct SpoolFileGuard {
    QString path;
    bool active = false;
    ~SpoolFileGuard()
    {
        if (active)
            QFile::remove(path);
    }
};

inline void phaseDone(const char* phase)
{
    if (loaderPhaseHook)
        loaderPhaseHook(phase);
}

// One load in progress: what its phases share. The phases run in this
// order: readAndSpool, numberNodes, (the graph is built from the counter),
// fillFromSpool, dropSpool. Each returns false when the load ends there (its
// message, if any, is logged); the owners below release what was built.
class ArcLoad {
public:
    ArcLoad(ActionItem* item, const QString& spoolPath, const char* allocTitle)
        : item_(item), spoolPath_(spoolPath), allocTitle_(allocTitle), spoolGuard_{spoolPath}
    {
    }

    // First pass: checks every row, counts the arc ends of the rows of
    // positive weight per identifier and spools them.
    bool readAndSpool(const QString& columnA, const QString& columnB, const QString& columnW,
                      uint32_t maxId);
    // Ascending identifiers with a count become node numbers (into nodeIds);
    // the counter then holds the degree of every node number.
    void numberNodes(std::vector<int32_t>& nodeIds);
    // Second pass: the spooled arcs into the graph built from the counter.
    bool fillFromSpool(AdjacencyGraph& graph, const std::vector<int32_t>& nodeIds);
    // Releases the counter and removes the spool file after a complete
    // second pass.
    void dropSpool();

    // The degree counter: by identifier in the first pass, by node number
    // after the numbering, and the map from identifier to node number in
    // the second pass.
    const AllocatorVector& counter() const { return counter_; }
    // Every accepted weight is a whole number in [1, 2^32): the second pass
    // leaves each entry packed in its weight slot (packedSlots), the key
    // that the weight order sorts, and the neighbour lists are written only
    // when the keys are unpacked.
    bool packed() const { return packed_; }

private:
    // The second pass with each node's next entry held as a Position: 32
    // bits while the entries fit them (half the cache lines of 64 bits for
    // the same nodes), 64 bits beyond.
    template <typename Position>
    bool fillRows(AdjacencyGraph& graph);

    void spoolFailed(const QString& reason) const
    {
        fail(item_, QStringLiteral("ERROR: temporary file '%1': %2").arg(spoolPath_, reason));
    }

    ActionItem* const item_;
    const QString& spoolPath_;
    const char* const allocTitle_;
    SpoolFileGuard spoolGuard_;
    AllocatorVector counter_{kCounterShift};
    bool packed_ = true;
};

bool ArcLoad::readAndSpool(const QString& columnA, const QString& columnB, const QString& columnW,
                           uint32_t maxId)
{
    ActionItem* const item = item_;
    OneRow* row = item->getNextRowFromInPin(0);
    // A run that no longer goes on (stopped by the host, or failed: by
    // another operator, or by this pin's source, whose fault the host has
    // logged and marked) ends the load here and at every later row, with
    // nothing logged or marked.
    if (!row && !runGoesOn(item))
        return false;
    // Columns, in the order a, b, w: on the first row, or, for a table
    // without rows, on its header, so that a misnamed column is reported
    // rather than read as an empty table.
    int ia = -1, ib = -1, iw = -1;
    if (const OneRow* columns = row ? row : item->getInPinLayout(0)) {
        const QString* names[3] = {&columnA, &columnB, &columnW};
        int* indices[3] = {&ia, &ib, &iw};
        for (int k = 0; k < 3; ++k) {
            *indices[k] = columns->getIndexOfColumn(*names[k]);
            if (*indices[k] < 0) {
                fail(item, QStringLiteral("ERROR: column '%1' not found.\n").arg(*names[k]));
                return false;
            }
        }
    }

    // The spool file (a table without rows needs none).
    CItemHDWriter writer;
    if (row) {
        if (!writer.openHD(spoolPath_, item->globalParameters(), -1, 0)) {
            fail(item, QStringLiteral("Cannot open Community Detection Temp file '%1' for write.")
                           .arg(spoolPath_));
            return false;
        }
        spoolGuard_.active = true;
    }

    // The spool row points at the current arc's fields.
    uint32_t a = 0, b = 0;
    double w = 0.0;
    PinOutMetaData spoolMeta;
    OneRow spoolRow(&spoolMeta);
    spoolRow.setNumberOfColumns(3);
    spoolRow.setColName(0, QStringLiteral("a"));
    spoolRow.setColName(1, QStringLiteral("b"));
    spoolRow.setColName(2, QStringLiteral("w"));
    spoolRow.setMetaType(0, MetaInfo(MetaInfo::Key, -1));
    spoolRow.setMetaType(1, MetaInfo(MetaInfo::Key, -1));
    spoolRow.setMetaType(2, MetaInfo(MetaInfo::Double, -1));
    void** values = spoolRow.getAllColForWrite();
    values[0] = &a;
    values[1] = &b;
    values[2] = &w;
    progress(item, QStringLiteral("Setup before loading graph..."));

    // The counts are added a few rows late: each row's counter entries are
    // prefetched when it is accepted and incremented kCountDelay rows later,
    // so the random accesses to the counter overlap with the parsing of the
    // rows in between.
    AllocatorVector& counter = counter_;
    int64_t counterLength = 0;
    uint32_t delayed[kCountDelay][2];
    uint64_t accepted = 0;
    bool packable = true;
    for (; row; row = item->getNextRowFromInPin(0)) {
        bool ok = false;
        a = row->colAsKey(ia, &ok);
        if (!ok || a > maxId) {
            fail(item, invalidNumber(columnA, row->col(ia), "'."));
            return false;
        }
        b = row->colAsKey(ib, &ok);
        if (!ok || b > maxId) {
            fail(item, invalidNumber(columnB, row->col(ib), "'."));
            return false;
        }
        w = row->colAsDouble(iw, &ok);
        // An infinite weight (inf, or a text beyond the double range such as
        // 1e309) is no number either: every sum over its ends would be
        // infinite. It is refused like any other invalid number, before the
        // sign check. NaN is no weight and drops the row below.
        if (!ok || std::isinf(w)) {
            fail(item, invalidNumber(columnW, row->col(iw), "'.\n"));
            return false;
        }
        if (w < 0) {
            fail(item, QStringLiteral("ERROR: column '") + columnW +
                           QStringLiteral("' contains a negative number '") + row->col(iw) +
                           QStringLiteral("'.\n"));
            return false;
        }
        if (w > 0) {
            const int64_t n = int64_t(std::max(a, b)) + 1;
            if (n > counterLength) {
                counterLength = n;
                if (!counter.ensureIndex(n, FillZero)) {
                    fail(item, QStringLiteral("Memory Allocation error 1: analyze a smaller graph or "
                                              "increase physical RAM in server\n"));
                    return false;
                }
            }
            packable &= packableWeight(w);
            uint32_t* slot = delayed[accepted % kCountDelay];
            if (accepted >= kCountDelay) {
                counter[slot[0]] += 1;
                counter[slot[1]] += 1;
            }
            slot[0] = a;
            slot[1] = b;
            ++accepted;
            __builtin_prefetch(&counter[a], 1);
            __builtin_prefetch(&counter[b], 1);
            if (!writer.writeToHD(&spoolRow)) {
                spoolFailed(writer.errorString());
                return false;
            }
        }
        if (!runGoesOn(item))
            return false;
    }
    if (!runGoesOn(item))
        return false;
    for (uint64_t k = accepted > kCountDelay ? accepted - kCountDelay : 0; k < accepted; ++k) {
        counter[delayed[k % kCountDelay][0]] += 1;
        counter[delayed[k % kCountDelay][1]] += 1;
    }
    if (!writer.closeHD(0)) {
        spoolFailed(writer.errorString());
        return false;
    }
    packed_ = packable;
    progress(item, QStringLiteral("Loading graph..."));
    return true;
}

void ArcLoad::numberNodes(std::vector<int32_t>& nodeIds)
{
    AllocatorVector& counter = counter_;
    const int64_t capacity = counter.capacity();
    int64_t nodes = 0;
    for (int64_t id = 0; id < capacity; ++id)
        nodes += counter[id] != 0;
    try {
        nodeIds.resize(size_t(nodes));
    } catch (const std::bad_alloc&) {
        allocationStop(nullptr, allocTitle_);
    }
    int32_t i = 0;
    for (int64_t id = 0; id < capacity; ++id) {
        const int32_t count = counter[id];
        if (count != 0) {
            counter[i] = count;
            nodeIds[size_t(i)] = int32_t(id);
            ++i;
        }
    }
    counter.size = int32_t(nodes);
}

bool ArcLoad::fillFromSpool(AdjacencyGraph& graph, const std::vector<int32_t>& nodeIds)
{
    AllocatorVector& counter = counter_;
    const int32_t n = graph.nodeCount;

    // The counter's degrees now live in the graph: reuse it as the map from
    // identifier to node number (O(1) per arc end instead of a bisection).
    // Every spooled identifier is in the table.
    for (int32_t i = 0; i < n; ++i)
        counter[nodeIds[size_t(i)]] = i;
    if (uint64_t(graph.entryCount) <= UINT32_MAX)
        return fillRows<uint32_t>(graph);
    return fillRows<int64_t>(graph);
}

template <typename Position>
bool ArcLoad::fillRows(AdjacencyGraph& graph)
{
    ActionItem* const item = item_;
    AllocatorVector& counter = counter_;
    const int64_t capacity = counter.capacity();
    const int32_t n = graph.nodeCount;

    // Each node's next free entry is kept as a position in the block's entry
    // arrays. Rows go through a pipeline of four steps, each kStepAhead
    // rows behind the one before it: prefetch the row's two counter entries;
    // read its node numbers and prefetch their positions; take the positions
    // and prefetch the entries; write the entries. The cache misses (the
    // counter, the positions, the entries, all in random order) of rows in
    // different steps overlap, a steady few per row instead of bursts. Rows
    // take their positions in spool order, as one at a time would.
    const Block<Position> nextBlock = guardedRandomBlock<Position>(size_t(n), allocTitle_);
    Position* const next = nextBlock.get();
    for (int32_t i = 0; i < n; ++i)
        next[i] = Position(graph.firstEntry(i));
    if (!spoolGuard_.active)
        return true;  // no row, no spool

    PinOutMetaData readMeta;
    CItemHDReader reader(&readMeta, false);
    if (!reader.init(item->globalParameters(), spoolPath_, -1, 1, false, false)) {
        spoolFailed(reader.errorString());
        return false;
    }
    int32_t* const neighbourArray = graph.neighbourStart[0];
    double* const weightArray = graph.weightStart[0];
    uint64_t* const keyArray = packedSlots(weightArray);
    const bool packed = packed_;
    const int64_t entries = graph.entryCount;
    struct Pending {
        uint32_t a, b;
        double w;
        int32_t u, v;
        int64_t pu, pv;
    };
    Pending ring[kRing];
    // The steps of row j (its slot j % kRing); each is false when the row
    // does not fit the counts. The spool is this load's own file; still, a
    // row that does not fit must not write outside the graph.
    auto lookAhead = [&](uint64_t j) {
        const Pending& p = ring[j % kRing];
        if (p.a >= capacity || p.b >= capacity)
            return false;
        __builtin_prefetch(&counter[p.a]);
        __builtin_prefetch(&counter[p.b]);
        return true;
    };
    auto number = [&](uint64_t j) {
        Pending& p = ring[j % kRing];
        p.u = counter[p.a];
        p.v = counter[p.b];
        if (uint32_t(p.u) >= uint32_t(n) || uint32_t(p.v) >= uint32_t(n))
            return false;
        __builtin_prefetch(&next[p.u], 1);
        __builtin_prefetch(&next[p.v], 1);
        return true;
    };
    auto position = [&](uint64_t j) {
        Pending& p = ring[j % kRing];
        p.pu = int64_t(next[p.u]++);
        p.pv = int64_t(next[p.v]++);
        if (p.pu >= entries || p.pv >= entries)
            return false;
        __builtin_prefetch(&weightArray[p.pu], 1);
        __builtin_prefetch(&weightArray[p.pv], 1);
        if (!packed) {
            __builtin_prefetch(&neighbourArray[p.pu], 1);
            __builtin_prefetch(&neighbourArray[p.pv], 1);
        }
        return true;
    };
    auto store = [&](uint64_t j) {
        const Pending& p = ring[j % kRing];
        if (packed) {
            keyArray[p.pu] = packedWeightKey(p.w, p.v);
            keyArray[p.pv] = packedWeightKey(p.w, p.u);
            return;
        }
        neighbourArray[p.pu] = p.v;
        weightArray[p.pu] = p.w;
        neighbourArray[p.pv] = p.u;
        weightArray[p.pv] = p.w;
    };
    constexpr uint64_t d = kStepAhead;
    uint64_t rows = 0;
    bool damaged = false;
    while (OneRow* r = reader.readFromHD()) {
        // A row read back as anything but the three columns written (two
        // keys and a weight) means the spool is not the one written.
        bool okA = false, okB = false, okW = false;
        Pending& p = ring[rows % kRing];
        if (r->numberOfColumns() == 3) {
            p.a = r->colAsKey(0, &okA);
            p.b = r->colAsKey(1, &okB);
            p.w = r->colAsDouble(2, &okW);
        }
        item->liveness = 10;
        if (!runGoesOn(item))
            return false;
        const uint64_t j = rows++;
        if (!(okA && okB && okW) || (packed && !packableWeight(p.w)) || !lookAhead(j) || (j >= d && !number(j - d)) ||
            (j >= 2 * d && !position(j - 2 * d))) {
            damaged = true;
            break;
        }
        if (j >= 3 * d)
            store(j - 3 * d);
    }
    // The rows still in the pipeline, each step in row order.
    for (uint64_t j = rows > d ? rows - d : 0; !damaged && j < rows; ++j)
        damaged = !number(j);
    for (uint64_t j = rows > 2 * d ? rows - 2 * d : 0; !damaged && j < rows; ++j)
        damaged = !position(j);
    for (uint64_t j = rows > 3 * d ? rows - 3 * d : 0; !damaged && j < rows; ++j)
        store(j);
    // Every arc must be back: a short or damaged spool fails the run.
    bool complete = !damaged && !reader.failed();
    for (int32_t i = 0; complete && i < n; ++i)
        complete = int64_t(next[i]) == graph.firstEntry(i) + graph.degree(i);
    reader.closeHD();
    if (!complete) {
        spoolFailed(reader.failed() ? reader.errorString()
                                    : QStringLiteral("rows read back do not match those written"));
        return false;
    }
    return true;
}

void ArcLoad::dropSpool()
{
    counter_.release();
    QFile::remove(spoolPath_);
    spoolGuard_.active = false;
}

// A node's neighbour list as the duplicate check reads it: entry k is the
// neighbour number, stored as such or in the low half of a packed key.
struct NeighbourList {
    const int32_t* list;
    int32_t operator[](int32_t k) const { return list[k]; }
};
struct PackedList {
    const uint64_t* keys;
    int32_t operator[](int32_t k) const { return int32_t(uint32_t(keys[k])); }
};

// The smallest neighbour that a short list holds twice, -1 when none: each
// entry against the ones before it, all in the list's own cache lines.
template <typename List>
inline int32_t repeatInShortList(List list, int32_t d)
{
    int32_t twice = -1;
    for (int32_t k = 1; k < d; ++k) {
        const int32_t v = list[k];
        bool again = false;
        for (int32_t j = 0; j < k; ++j)
            again |= list[j] == v;
        if (again && (twice < 0 || v < twice))
            twice = v;
    }
    return twice;
}

// Lists up to this length are checked pair by pair: a few compares cost
// less than the cache misses of their marks.
constexpr int32_t kShortList = 16;
// Entries between a mark's prefetch and its use in a long list.
constexpr int32_t kMarkAhead = 16;

// The repeated-arc check and the weight order, node by node from N - 1
// down, each list checked and then ordered while it is in the cache. The
// result is the node whose list first holds a neighbour twice, -1 when
// none does; *repeated receives the smallest neighbour that list holds
// twice, and the lists of the nodes above it are ordered, those below it
// not (the caller releases the graph then). A long list marks its
// neighbours in one array of N entries with the node number as the mark,
// so the array is never cleared; short lists leave it alone. The lists are
// read as List gives them (neighbour numbers, or packed keys when packed);
// order orders one node's lists with one scratch of twice the largest
// degree for every list.
template <typename List, typename Order>
int32_t checkAndOrderIn(AdjacencyGraph& graph, const char* allocTitle, int32_t* repeated,
                        List (*listOf)(const AdjacencyGraph&, int32_t), Order order)
{
    const int32_t n = graph.nodeCount;
    const Block<int32_t> seenBlock = guardedRandomBlock<int32_t>(size_t(n), allocTitle);
    int32_t* const seen = seenBlock.get();
    std::fill(seen, seen + n, -1);
    const Block<uint64_t> scratchBlock = guardedBlock<uint64_t>(2 * size_t(graph.maxDegree), allocTitle);
    uint64_t* const scratch = scratchBlock.get();
    for (int32_t u = n - 1; u >= 0; --u) {
        const List list = listOf(graph, u);
        const int32_t d = graph.degree(u);
        int32_t twice = -1;
        if (d <= kShortList) {
            twice = repeatInShortList(list, d);
        } else {
            for (int32_t k = 0; k < d; ++k) {
                if (k + kMarkAhead < d)
                    __builtin_prefetch(&seen[list[k + kMarkAhead]], 1);
                const int32_t v = list[k];
                if (seen[v] == u && (twice < 0 || v < twice))
                    twice = v;
                seen[v] = u;
            }
        }
        if (twice >= 0) {
            *repeated = twice;
            return u;
        }
        order(u, scratch);
    }
    return -1;
}

// The lists ordered by weight: the weights are the keys, the neighbours
// move with them (graph/WeightOrder.h); with packed, from the keys that
// wait in the weight slots (ArcLoad::packed).
int32_t checkAndOrder(AdjacencyGraph& graph, bool packed, const char* allocTitle, int32_t* repeated)
{
    if (packed)
        return checkAndOrderIn<PackedList>(
            graph, allocTitle, repeated,
            [](const AdjacencyGraph& g, int32_t u) { return PackedList{packedSlots(g.weightStart[u])}; },
            [&graph](int32_t u, uint64_t* scratch) {
                orderPackedList(graph.weightStart[u], graph.neighbourStart[u], graph.degree(u), scratch);
            });
    return checkAndOrderIn<NeighbourList>(
        graph, allocTitle, repeated, [](const AdjacencyGraph& g, int32_t u) { return NeighbourList{g.neighbours(u)}; },
        [&graph](int32_t u, uint64_t* scratch) {
            orderListByWeight(graph.weightStart[u], graph.neighbourStart[u], graph.degree(u), scratch);
        });
}

}  // namespace

LoaderPhaseHook loaderPhaseHook = nullptr;

uint32_t effectiveMaxNodeIdx(uint32_t maxNodeIdx)
{
    return std::min<uint32_t>(maxNodeIdx, uint32_t(INT32_MAX));
}

int32_t findNodeIndex(const std::vector<int32_t>& nodeIds, int32_t id)
{
    const int32_t size = int32_t(nodeIds.size());
    int32_t lo = 0, hi = size, mid = size / 2;
    while (mid != lo) {
        if (nodeIds[size_t(mid)] > id)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    if (nodeIds[size_t(lo)] == id)
        return lo;
    if (lo + 1 < size && nodeIds[size_t(lo + 1)] == id)
        return lo + 1;
    return -1;
}


AdjacencyGraph* loadArcGraph(ActionItem* item, const QString& columnA, const QString& columnB,
                             const QString& columnW, const QString& spoolPath,
                             std::vector<int32_t>& nodeIds, uint32_t maxNodeIdx,
                             const char* allocTitle)
{
    const uint32_t maxId = effectiveMaxNodeIdx(maxNodeIdx);
    nodeIds.clear();
    ArcLoad load(item, spoolPath, allocTitle);
    if (!load.readAndSpool(columnA, columnB, columnW, maxId))
        return nullptr;
    phaseDone("first pass");

    load.numberNodes(nodeIds);
    phaseDone("numbering");

    // The graph, at its exact size.
    std::unique_ptr<AdjacencyGraph> graph(new (std::nothrow) AdjacencyGraph(load.counter()));
    allocationStop(graph.get(), alloc_title::Graph);
    phaseDone("construction");

    if (!load.fillFromSpool(*graph, nodeIds))
        return nullptr;
    load.dropSpool();
    phaseDone("second pass");

    // The check runs node by node with the ordering: its phase ends here.
    phaseDone("duplicate check");
    int32_t repeated = -1;
    const int32_t u = checkAndOrder(*graph, load.packed(), allocTitle, &repeated);
    if (u >= 0) {
        fail(item, QStringLiteral("Error: Arc(%1,%2) is duplicated")
                       .arg(qint64(nodeIds[size_t(u)]))
                       .arg(qint64(nodeIds[size_t(repeated)])));
        return nullptr;
    }
    phaseDone("weight ordering");
    progress(item, QStringLiteral("Graph is loaded..."));
    return graph.release();
}
