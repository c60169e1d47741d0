// Benchmark of the NodeAnalysis measures on an R-MAT arc table.
//
//   bench_node_analysis [--scale S] [--edge-factor E] [--seed N] [--csv PATH]
//                       [--ncol PATH] [--no-verify | --skip-simple]
//   bench_node_analysis --run CSV [--out CSV] [--ncpu N]
//
// The first form generates the table (default scale 20, edge factor 19,
// which leaves about 16M arcs once self-loops and repeated pairs are
// dropped), writes it as CSV (and as a space-separated list for the
// yardsticks, when asked), loads it from the CSV file through the arc loader
// and times every phase: social degrees with 1 thread and all threads,
// standard cores, weighted cores (ncut 200), then the operator's whole run
// from CSV in to CSV out with 1 and all threads. The verify step times the
// plain loops of reference/ too, as the measure of what the fast kernels
// gain: the mark loop (1 and all threads) and the peeling by passes
// (standard, and weighted at the levels of ncut 200), each checked against
// the fast result; --no-verify (or --skip-simple) leaves them out. The
// second form runs the operator alone (CSV in, CSV out, by default into the
// bench's temporary folder) and reports its peak resident memory.
//
// Output: one "name seconds" line per phase, then the ratios.
#include "app/table/CsvReader.h"
#include "bench/Harness.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/ArcLoader.h"
#include "host/GlobalParameters.h"
#include "operators/ActionNodeAnalysis.h"
#include "reference/MarkLoop.h"
#include "reference/PeelPasses.h"
#include "reference/RmatGenerator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void report(const char* name, double s) { bench::printSeconds(0, 34, name, s); }

AdjacencyGraph* loadCsv(const QString& path, const QString& workDir, std::vector<int32_t>& ids)
{
    QString error;
    std::unique_ptr<CsvReader> reader = CsvReader::open(path, ',', &error);
    if (!reader) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return nullptr;
    }
    GlobalParameters parameters(workDir);
    ActionNodeAnalysis item(XMLNode::emptyNode(), &parameters);
    item.setInputSource(0, reader.get());
    return loadArcGraph(&item, "A", "B", "Weight", workDir + "/bench_spool.gel_morvelin", ids,
                        item.maxNodeIdx, alloc_title::NodeAnalysis);
}

// The operator's whole run: CSV in, CSV out.
bench::OperatorRun operatorRun(const std::string& in, const QString& out, const QString& workDir, int ncpu)
{
    return bench::runOperator<ActionNodeAnalysis>(QString::fromStdString(in), out, workDir,
                                                  [ncpu](ActionNodeAnalysis& item) { item.ncpu = ncpu; });
}

// The figures of one run, for the ratios and the RESULT line; the plain
// loops' stay 0 when they are not run.
struct Figures {
    double load = 0, social1 = 0, socialAll = 0, mark1 = 0, markAll = 0;
    double standard = 0, standardPasses = 0, weighted = 0, weightedPasses = 0, run1 = 0, runAll = 0;
};

// A digest of every list entry (neighbour and weight bits, in entry order).
uint64_t listDigest(const AdjacencyGraph& g)
{
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](uint64_t x) { h = (h ^ x) * 1099511628211ULL; };
    for (int32_t u = 0; u < g.nodeCount; ++u)
        for (int32_t k = 0; k < g.degree(u); ++k) {
            uint64_t bits;
            std::memcpy(&bits, &g.weights(u)[k], sizeof bits);
            mix(uint64_t(uint32_t(g.neighbours(u)[k])));
            mix(bits);
        }
    return h;
}

void measureSocialDegrees(AdjacencyGraph& g, int all, bench::Verifier& verifier, Figures& f)
{
    const size_t n = size_t(g.nodeCount);
    // The kernel reorders the lists while it counts and must leave them as
    // they were.
    const uint64_t listsBefore = verifier.enabled() ? listDigest(g) : 0;
    std::vector<int64_t> social(n), best(n), check(n);
    auto timeSocial = [&](int threads) {
        omp_set_num_threads(all);  // a run sets the runtime's count for later ones
        return bench::bestOf(3, [&] { g.computeSocialDegrees(social.data(), best.data(), threads); });
    };
    f.social1 = timeSocial(1);
    f.socialAll = timeSocial(all);
    report("social degrees, 1 thread", f.social1);
    report("social degrees, all threads", f.socialAll);
    int64_t triangles = 0;
    for (int64_t x : social)
        triangles += x;
    std::printf("triangles: %lld\n", (long long)(triangles / 3));
    if (!verifier.enabled())
        return;
    verifier.check("lists as they were after social degrees", listDigest(g) == listsBefore);
    omp_set_num_threads(all);
    f.markAll = bench::secondsOf([&] { reference::socialDegrees(g, check.data(), all); });
    verifier.check("mark loop (all threads) and social degrees", check == social);
    f.mark1 = bench::secondsOf([&] { reference::socialDegrees(g, check.data(), 1); });
    verifier.check("mark loop (1 thread) and social degrees", check == social);
    std::vector<int64_t> bestCheck(n);
    reference::maxNeighbourSocialDegrees(g, check.data(), bestCheck.data());
    verifier.check("largest neighbour social degrees", bestCheck == best);
    report("mark loop, 1 thread", f.mark1);
    report("mark loop, all threads", f.markAll);
}

void measureCores(const AdjacencyGraph& g, bench::Verifier& verifier, Figures& f)
{
    const int32_t n = g.nodeCount;
    std::vector<int32_t> core(size_t(n) + 1);
    f.standard = bench::secondsOf([&] { g.computeCoreNumbers(core.data()); });
    report("standard cores", f.standard);
    int32_t maxCore = 0;
    for (int32_t i = 0; i < n; ++i)
        maxCore = std::max(maxCore, core[size_t(i)]);
    std::printf("largest core number: %d\n", maxCore);
    if (verifier.enabled()) {
        std::vector<int32_t> byPasses;
        f.standardPasses = bench::secondsOf([&] { byPasses = reference::standardCoresByPasses(g); });
        report("standard cores by passes", f.standardPasses);
        verifier.check("standard cores", std::equal(byPasses.begin(), byPasses.end(), core.begin()));
    }
    std::vector<double> weighted(size_t(n) + 1);
    f.weighted = bench::secondsOf([&] { g.computeWeightedCoreNumbers(weighted.data(), 200); });
    report("weighted cores (ncut 200)", f.weighted);
    if (!verifier.enabled())
        return;
    // The levels are chosen before the clock starts: the passes alone are
    // timed. Levels at which no node goes still cost a pass each.
    const std::vector<double> levels = reference::weightedLevels(reference::listedStrengths(g), 200);
    std::vector<double> inUse(weighted.begin(), weighted.begin() + n);
    std::sort(inUse.begin(), inUse.end());
    inUse.erase(std::unique(inUse.begin(), inUse.end()), inUse.end());
    std::printf("weighted levels: %zu (%zu in use)\n", levels.size(), inUse.size());
    std::vector<double> byPasses;
    f.weightedPasses = bench::secondsOf([&] { byPasses = reference::weightedCoresByPasses(g, levels); });
    report("weighted cores by passes", f.weightedPasses);
    verifier.check("weighted cores", std::memcmp(weighted.data(), byPasses.data(), sizeof(double) * size_t(n)) == 0);
}

// The operator's runs with 1 and all threads, same output expected.
bool measureRuns(const std::string& csvPath, const QString& workDir, int all, bench::Verifier& verifier,
                 Figures& f)
{
    const QString out = workDir + "/nodes.csv";
    omp_set_num_threads(all);
    const bench::OperatorRun one = operatorRun(csvPath, out, workDir, 1);
    if (!one.ok)
        return false;
    const uint64_t oneDigest = verifier.enabled() ? bench::fileDigest(out.toStdString()) : 0;
    omp_set_num_threads(all);  // ncpu 1 left the runtime at one thread
    const bench::OperatorRun every = operatorRun(csvPath, out, workDir, -1);
    if (!every.ok)
        return false;
    if (verifier.enabled())
        verifier.check("operator outputs with 1 and all threads", bench::fileDigest(out.toStdString()) == oneDigest);
    report("operator run, 1 thread: load+compute", one.computeSeconds());
    report("operator run, 1 thread: output", one.outputSeconds());
    report("operator run, all: load+compute", every.computeSeconds());
    report("operator run, all: output", every.outputSeconds());
    f.run1 = one.computeSeconds() + one.outputSeconds();
    f.runAll = every.computeSeconds() + every.outputSeconds();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int scale = 20, edgeFactor = 19, ncpu = -1;
    uint64_t seed = 1;
    std::string csvPath, ncolPath, runIn, runOut;
    bench::CommonOptions common;
    CLI::App cli{"NodeAnalysis measures on an R-MAT arc table, or the operator's run alone (--run)"};
    cli.add_option("--scale", scale, "R-MAT scale: 2^S vertices")->capture_default_str();
    cli.add_option("--edge-factor", edgeFactor, "arcs drawn per vertex")->capture_default_str();
    cli.add_option("--seed", seed, "R-MAT seed")->capture_default_str();
    cli.add_option("--csv", csvPath, "where the table's CSV goes (default: a temporary folder)");
    cli.add_option("--ncol", ncolPath, "also write the table space-separated here, for the yardsticks");
    cli.add_option("--run", runIn, "run the operator alone on this arc table");
    cli.add_option("--out", runOut, "with --run: the output CSV (default: a temporary folder)");
    cli.add_option("--ncpu", ncpu, "with --run: the operator's ncpu")->capture_default_str();
    bench::addCommonOptions(cli, common);
    cli.add_flag("!--skip-simple", common.verify, "the same as --no-verify");
    CLI11_PARSE(cli, argc, argv);
    bench::QuietLog log;
    QTemporaryDir work;
    const int all = omp_get_max_threads();

    if (!runIn.empty()) {
        const QString out = runOut.empty() ? work.path() + "/nodes.csv" : QString::fromStdString(runOut);
        const bench::Timer whole;
        const bench::OperatorRun run = operatorRun(runIn, out, work.path(), ncpu);
        if (!run.ok)
            return 1;
        report("operator run: load and compute", run.computeSeconds());
        report("operator run: output", run.outputSeconds());
        report("operator run: whole", whole.seconds());
        std::printf("peak RSS %.1f MiB\n", bench::peakRssMiB());
        return 0;
    }
    if (csvPath.empty())
        csvPath = (work.path() + "/arcs.csv").toStdString();
    bench::Verifier verifier(common);

    bench::Timer t;
    std::vector<reference::Arc> arcs = reference::generateRmat(seed, scale, edgeFactor);
    std::printf("R-MAT scale %d, edge factor %d, seed %llu: %zu arcs (%.1f s to generate); %d threads\n",
                scale, edgeFactor, (unsigned long long)seed, arcs.size(), t.seconds(), all);
    if (!bench::writeArcCsv(arcs, csvPath))
        return bench::cannotWrite(csvPath);
    if (!ncolPath.empty() && !bench::writeArcList(arcs, ncolPath))
        return bench::cannotWrite(ncolPath);
    std::vector<reference::Arc>().swap(arcs);

    Figures f;
    std::vector<int32_t> ids;
    t.restart();
    std::unique_ptr<AdjacencyGraph> g(loadCsv(QString::fromStdString(csvPath), work.path(), ids));
    f.load = t.seconds();
    if (!g)
        return 1;
    std::printf("graph: %d nodes, %lld arcs, largest degree %d\n", g->nodeCount, (long long)(g->entryCount / 2),
                g->maxDegree);
    report("load from CSV", f.load);
    measureSocialDegrees(*g, all, verifier, f);
    measureCores(*g, verifier, f);
    g.reset();
    std::printf("bench process peak RSS so far %.1f MiB\n", bench::peakRssMiB());
    if (!measureRuns(csvPath, work.path(), all, verifier, f))
        return 1;

    std::printf("\nratios\n");
    std::printf("social degrees, all threads vs 1: %.2fx on %d threads (%.2f of linear)\n", f.social1 / f.socialAll,
                all, f.social1 / f.socialAll / all);
    if (verifier.enabled()) {
        std::printf("social degrees vs mark loop, 1 thread: %.1fx; all threads: %.1fx\n", f.mark1 / f.social1,
                    f.markAll / f.socialAll);
        std::printf("standard cores vs passes: %.1fx\n", f.standardPasses / f.standard);
        std::printf("weighted cores vs passes: %.1fx\n", f.weightedPasses / f.weighted);
    }
    std::printf("RESULT load=%.3f social1=%.3f socialAll=%.3f mark1=%.3f markAll=%.3f std=%.3f "
                "weighted=%.3f run1=%.3f runAll=%.3f\n",
                f.load, f.social1, f.socialAll, f.mark1, f.markAll, f.standard, f.weighted, f.run1, f.runAll);
    return verifier.finish();
}
