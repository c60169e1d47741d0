#include "graph/ArcLoader.h"

#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/AllocatorVector.h"
#include "graph/RunReport.h"
#include "host/ActionItem.h"
#include "host/HDFile.h"
#include "host/MainUI.h"
#include "host/Sort.h"

#include <QFile>

#include <algorithm>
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
constexpr uint32_t kCountDelay = 16;  // rows between a row's prefetch and its count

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

    OneRow* row = item->getNextRowFromInPin(0);
    if (!row && !runGoesOn(item)) {
        if (item->globalParameters()->runState() == GlobalParameters::Failed)
            item->markRunFailed();  // the pin failed; its source logged why
        return nullptr;             // or the host stopped the run
    }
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
                return nullptr;
            }
        }
    }

    // The spool file (a table without rows needs none).
    SpoolFileGuard spoolGuard{spoolPath};
    CItemHDWriter writer;
    if (row) {
        if (!writer.openHD(spoolPath, item->globalParameters(), -1, 0)) {
            fail(item, QStringLiteral("Cannot open Community Detection Temp file '%1' for write.")
                           .arg(spoolPath));
            return nullptr;
        }
        spoolGuard.active = true;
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

    auto spoolFailed = [&](const QString& reason) {
        fail(item, QStringLiteral("ERROR: temporary file '%1': %2").arg(spoolPath, reason));
    };

    // First pass. The counts are added a few rows late: each row's
    // counter entries are prefetched when it is accepted and incremented
    // kCountDelay rows later, so the random accesses to the counter overlap
    // with the parsing of the rows in between.
    AllocatorVector counter(kCounterShift);
    int64_t counterLength = 0;
    uint32_t delayed[kCountDelay][2];
    uint64_t accepted = 0;
    for (; row; row = item->getNextRowFromInPin(0)) {
        bool ok = false;
        a = row->colAsKey(ia, &ok);
        if (!ok || a > maxId) {
            fail(item, invalidNumber(columnA, row->col(ia), "'."));
            return nullptr;
        }
        b = row->colAsKey(ib, &ok);
        if (!ok || b > maxId) {
            fail(item, invalidNumber(columnB, row->col(ib), "'."));
            return nullptr;
        }
        w = row->colAsDouble(iw, &ok);
        if (!ok) {
            fail(item, invalidNumber(columnW, row->col(iw), "'.\n"));
            return nullptr;
        }
        if (w < 0) {
            fail(item, QStringLiteral("ERROR: column '") + columnW +
                           QStringLiteral("' contains a negative number '") + row->col(iw) +
                           QStringLiteral("'.\n"));
            return nullptr;
        }
        if (w > 0) {
            const int64_t n = int64_t(std::max(a, b)) + 1;
            if (n > counterLength) {
                counterLength = n;
                if (!counter.ensureIndex(n, FillZero)) {
                    fail(item, QStringLiteral("Memory Allocation error 1: analyze a smaller graph or "
                                              "increase physical RAM in server\n"));
                    return nullptr;
                }
            }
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
                return nullptr;
            }
        }
        if (!runGoesOn(item))
            return nullptr;
    }
    if (!runGoesOn(item)) {
        // The pin failed while it was read (its source logged why), or the
        // host stopped the run.
        if (item->globalParameters()->runState() == GlobalParameters::Failed)
            item->markRunFailed();
        return nullptr;
    }
    for (uint64_t k = accepted > kCountDelay ? accepted - kCountDelay : 0; k < accepted; ++k) {
        counter[delayed[k % kCountDelay][0]] += 1;
        counter[delayed[k % kCountDelay][1]] += 1;
    }
    if (!writer.closeHD(0)) {
        spoolFailed(writer.errorString());
        return nullptr;
    }
    progress(item, QStringLiteral("Loading graph..."));
    phaseDone("first pass");

    // Numbering: ascending identifiers with a count become node numbers;
    // the counts move down to their node numbers.
    const int64_t capacity = counter.capacity();
    int64_t nodes = 0;
    for (int64_t id = 0; id < capacity; ++id)
        nodes += counter[id] != 0;
    try {
        nodeIds.resize(size_t(nodes));
    } catch (const std::bad_alloc&) {
        allocationStop(nullptr, allocTitle);
    }
    {
        int32_t i = 0;
        for (int64_t id = 0; id < capacity; ++id) {
            const int32_t count = counter[id];
            if (count != 0) {
                counter[i] = count;
                nodeIds[size_t(i)] = int32_t(id);
                ++i;
            }
        }
    }
    counter.size = int32_t(nodes);
    const int32_t n = int32_t(nodes);
    phaseDone("numbering");

    // The graph, at its exact size.
    std::unique_ptr<AdjacencyGraph> graph(new (std::nothrow) AdjacencyGraph(counter));
    allocationStop(graph.get(), alloc_title::Graph);
    phaseDone("construction");

    // The counter's degrees now live in the graph: reuse it as the map from
    // identifier to node number for the second pass (O(1) per arc end
    // instead of a bisection). Every spooled identifier is in the table.
    for (int32_t i = 0; i < n; ++i)
        counter[nodeIds[size_t(i)]] = i;

    // Second pass. Each node's next free entry is kept as a position
    // in the block's entry arrays. Rows are placed in batches: the lookups
    // of a batch are prefetched together, so that their cache misses (the
    // counter, the positions, the entries, all in random order) overlap
    // instead of following one another.
    int64_t* next = guardedArray<int64_t>(size_t(n), allocTitle);
    for (int32_t i = 0; i < n; ++i)
        next[i] = graph->firstEntry(i);
    if (spoolGuard.active) {
        PinOutMetaData readMeta;
        CItemHDReader reader(&readMeta, false);
        if (!reader.init(item->globalParameters(), spoolPath, -1, 1, false, false)) {
            std::free(next);
            spoolFailed(reader.errorString());
            return nullptr;
        }
        int32_t* const neighbourArray = graph->neighbourStart[0];
        double* const weightArray = graph->weightStart[0];
        const int64_t entries = graph->entryCount;
        struct Pending {
            uint32_t a, b;
            double w;
            int32_t u, v;
            int64_t pu, pv;
        };
        constexpr int kBatch = 64;
        Pending batch[kBatch];
        int pending = 0;
        // Places the pending rows; false when one does not fit the counts.
        // The spool is this load's own file; still, a row that does not fit
        // must not write outside the graph.
        auto place = [&]() -> bool {
            for (int i = 0; i < pending; ++i) {
                if (batch[i].a >= capacity || batch[i].b >= capacity)
                    return false;
                __builtin_prefetch(&counter[batch[i].a]);
                __builtin_prefetch(&counter[batch[i].b]);
            }
            for (int i = 0; i < pending; ++i) {
                Pending& p = batch[i];
                p.u = counter[p.a];
                p.v = counter[p.b];
                if (uint32_t(p.u) >= uint32_t(n) || uint32_t(p.v) >= uint32_t(n))
                    return false;
                __builtin_prefetch(&next[p.u], 1);
                __builtin_prefetch(&next[p.v], 1);
            }
            for (int i = 0; i < pending; ++i) {
                Pending& p = batch[i];
                p.pu = next[p.u]++;
                p.pv = next[p.v]++;
                if (p.pu >= entries || p.pv >= entries)
                    return false;
                __builtin_prefetch(&neighbourArray[p.pu], 1);
                __builtin_prefetch(&weightArray[p.pu], 1);
                __builtin_prefetch(&neighbourArray[p.pv], 1);
                __builtin_prefetch(&weightArray[p.pv], 1);
            }
            for (int i = 0; i < pending; ++i) {
                const Pending& p = batch[i];
                neighbourArray[p.pu] = p.v;
                weightArray[p.pu] = p.w;
                neighbourArray[p.pv] = p.u;
                weightArray[p.pv] = p.w;
            }
            pending = 0;
            return true;
        };
        bool damaged = false;
        while (OneRow* r = reader.readFromHD()) {
            bool ok = false;
            Pending& p = batch[pending++];
            p.a = r->colAsKey(0, &ok);
            p.b = r->colAsKey(1, &ok);
            p.w = r->colAsDouble(2, &ok);
            item->liveness = 10;
            if (!runGoesOn(item)) {
                std::free(next);
                return nullptr;
            }
            if (pending == kBatch && !place()) {
                damaged = true;
                break;
            }
        }
        if (!damaged && !place())
            damaged = true;
        // Every arc must be back: a short or damaged spool fails the run.
        bool complete = !damaged && !reader.failed();
        for (int32_t i = 0; complete && i < n; ++i)
            complete = next[i] == graph->firstEntry(i) + graph->degree(i);
        reader.closeHD();
        if (!complete) {
            std::free(next);
            spoolFailed(reader.failed() ? reader.errorString()
                                        : QStringLiteral("rows read back do not match those written"));
            return nullptr;
        }
    }
    std::free(next);
    counter.release();
    QFile::remove(spoolPath);
    spoolGuard.active = false;
    phaseDone("second pass");

    // Repeated arcs. A node is examined from the highest number down;
    // the reported neighbour is the smallest one its list holds twice.
    int32_t* seen = guardedArray<int32_t>(size_t(n), allocTitle);
    std::fill(seen, seen + n, -1);
    for (int32_t u = n - 1; u >= 0; --u) {
        const int32_t* list = graph->neighbours(u);
        const int32_t d = graph->degree(u);
        int32_t repeated = -1;
        for (int32_t k = 0; k < d; ++k) {
            const int32_t v = list[k];
            if (seen[v] == u && (repeated < 0 || v < repeated))
                repeated = v;
            seen[v] = u;
        }
        if (repeated >= 0) {
            std::free(seen);
            fail(item, QStringLiteral("Error: Arc(%1,%2) is duplicated")
                           .arg(qint64(nodeIds[size_t(u)]))
                           .arg(qint64(nodeIds[size_t(repeated)])));
            return nullptr;
        }
    }
    std::free(seen);
    phaseDone("duplicate check");

    // Weight order: each node's weights are the keys, its neighbours move
    // with them.
    int32_t scratchSize = graph->maxDegree;
    int32_t* scratch = guardedArray<int32_t>(size_t(scratchSize), allocTitle);
    for (int32_t u = n - 1; u >= 0; --u)
        sortDoubleIntNoAllocation(graph->weightStart[u], graph->neighbourStart[u], 0,
                                  graph->degree(u), &scratch, &scratchSize);
    std::free(scratch);
    phaseDone("weight ordering");
    progress(item, QStringLiteral("Graph is loaded..."));
    return graph.release();
}
