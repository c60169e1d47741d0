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
#include "app/table/CsvWriter.h"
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

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void report(const char* name, double s) { std::printf("%-34s %9.3f s\n", name, s); }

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

// The operator's whole run: CSV in, CSV out. Returns false on failure.
bool operatorRun(const QString& in, const QString& out, const QString& workDir, int ncpu,
                 double* compute, double* output)
{
    QString error;
    std::unique_ptr<CsvReader> reader = CsvReader::open(in, ',', &error);
    if (!reader)
        return false;
    const int fd = ::open(out.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    GlobalParameters parameters(workDir);
    ActionNodeAnalysis item(XMLNode::emptyNode(), &parameters);
    item.ncpu = ncpu;
    CsvWriter writer(fd);
    item.setInputSource(0, reader.get());
    item.setOutputSink(&writer);
    item.init();
    item.installRowCallback();
    bench::Timer timer;
    bool done = item.rowCallback(&item);
    *compute = timer.seconds();
    timer.restart();
    while (!done)
        done = item.rowCallback(&item);
    const bool ok = writer.flush() && !item.errorFlag;
    ::close(fd);
    *output = timer.seconds();
    return ok;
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
        double compute = 0, output = 0;
        const bench::Timer whole;
        if (!operatorRun(QString::fromStdString(runIn), out, work.path(), ncpu, &compute, &output))
            return 1;
        report("operator run: load and compute", compute);
        report("operator run: output", output);
        report("operator run: whole", whole.seconds());
        std::printf("peak RSS %.1f MiB\n", double(bench::peakRssKiB()) / 1024.0);
        return 0;
    }
    if (csvPath.empty())
        csvPath = (work.path() + "/arcs.csv").toStdString();
    bench::Verifier verifier(common);
    const bool simple = verifier.enabled();

    bench::Timer t;
    std::vector<reference::Arc> arcs = reference::generateRmat(seed, scale, edgeFactor);
    std::printf("R-MAT scale %d, edge factor %d, seed %llu: %zu arcs (%.1f s to generate); %d threads\n",
                scale, edgeFactor, (unsigned long long)seed, arcs.size(), t.seconds(), all);
    if (!bench::writeArcCsv(arcs, csvPath)) {
        std::fprintf(stderr, "cannot write %s\n", csvPath.c_str());
        return 1;
    }
    if (!ncolPath.empty()) {
        std::FILE* f = std::fopen(ncolPath.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", ncolPath.c_str());
            return 1;
        }
        for (const reference::Arc& arc : arcs)
            std::fprintf(f, "%u %u %u\n", arc.a, arc.b, arc.weight);
        std::fclose(f);
    }
    std::vector<reference::Arc>().swap(arcs);

    std::vector<int32_t> ids;
    t.restart();
    std::unique_ptr<AdjacencyGraph> g(loadCsv(QString::fromStdString(csvPath), work.path(), ids));
    const double load = t.seconds();
    if (!g)
        return 1;
    const int32_t n = g->nodeCount;
    std::printf("graph: %d nodes, %lld arcs, largest degree %d\n", n, (long long)(g->entryCount / 2),
                g->maxDegree);
    report("load from CSV", load);

    std::vector<int64_t> social(size_t(n) + 0), best(size_t(n) + 0), check(size_t(n) + 0);
    auto timeSocial = [&](int threads) {
        omp_set_num_threads(all);  // a run sets the runtime's count for later ones
        double bestTime = 1e300;
        for (int r = 0; r < 3; ++r) {
            const bench::Timer s;
            g->computeSocialDegrees(social.data(), best.data(), threads);
            bestTime = std::min(bestTime, s.seconds());
        }
        return bestTime;
    };
    const double social1 = timeSocial(1);
    const double socialAll = timeSocial(all);
    report("social degrees, 1 thread", social1);
    report("social degrees, all threads", socialAll);
    int64_t triangles = 0;
    for (int64_t x : social)
        triangles += x;
    std::printf("triangles: %lld\n", (long long)(triangles / 3));
    double mark1 = 0, markAll = 0;
    if (simple) {
        omp_set_num_threads(all);
        t.restart();
        reference::socialDegrees(*g, check.data(), all);
        markAll = t.seconds();
        verifier.check("mark loop (all threads) and social degrees", check == social);
        t.restart();
        reference::socialDegrees(*g, check.data(), 1);
        mark1 = t.seconds();
        verifier.check("mark loop (1 thread) and social degrees", check == social);
        std::vector<int64_t> bestCheck(static_cast<size_t>(n));
        reference::maxNeighbourSocialDegrees(*g, check.data(), bestCheck.data());
        verifier.check("largest neighbour social degrees", bestCheck == best);
        report("mark loop, 1 thread", mark1);
        report("mark loop, all threads", markAll);
    }

    std::vector<int32_t> core(size_t(n) + 1);
    t.restart();
    g->computeCoreNumbers(core.data());
    const double standard = t.seconds();
    report("standard cores", standard);
    int32_t maxCore = 0;
    for (int32_t i = 0; i < n; ++i)
        maxCore = std::max(maxCore, core[size_t(i)]);
    std::printf("largest core number: %d\n", maxCore);
    double standardPasses = 0;
    if (simple) {
        t.restart();
        const std::vector<int32_t> byPasses = reference::standardCoresByPasses(*g);
        standardPasses = t.seconds();
        report("standard cores by passes", standardPasses);
        verifier.check("standard cores", std::equal(byPasses.begin(), byPasses.end(), core.begin()));
    }

    std::vector<double> weighted(size_t(n) + 1);
    t.restart();
    g->computeWeightedCoreNumbers(weighted.data(), 200);
    const double weightedTime = t.seconds();
    report("weighted cores (ncut 200)", weightedTime);
    double weightedPasses = 0;
    if (simple) {
        // The levels are chosen before the clock starts: the passes alone
        // are timed. Levels at which no node goes still cost a pass each.
        const std::vector<double> levels = reference::weightedLevels(reference::listedStrengths(*g), 200);
        std::vector<double> inUse(weighted.begin(), weighted.begin() + n);
        std::sort(inUse.begin(), inUse.end());
        inUse.erase(std::unique(inUse.begin(), inUse.end()), inUse.end());
        std::printf("weighted levels: %zu (%zu in use)\n", levels.size(), inUse.size());
        t.restart();
        const std::vector<double> byPasses = reference::weightedCoresByPasses(*g, levels);
        weightedPasses = t.seconds();
        report("weighted cores by passes", weightedPasses);
        verifier.check("weighted cores",
                       std::memcmp(weighted.data(), byPasses.data(), sizeof(double) * size_t(n)) == 0);
    }
    g.reset();
    std::printf("bench process peak RSS so far %.1f MiB\n", double(bench::peakRssKiB()) / 1024.0);

    const QString out = work.path() + "/nodes.csv";
    double compute1 = 0, output1 = 0, computeAll = 0, outputAll = 0;
    omp_set_num_threads(all);
    if (!operatorRun(QString::fromStdString(csvPath), out, work.path(), 1, &compute1, &output1))
        return 1;
    const uint64_t output1Digest = simple ? bench::fileDigest(out.toStdString()) : 0;
    omp_set_num_threads(all);  // ncpu 1 left the runtime at one thread
    if (!operatorRun(QString::fromStdString(csvPath), out, work.path(), -1, &computeAll, &outputAll))
        return 1;
    if (simple)
        verifier.check("operator outputs with 1 and all threads",
                       bench::fileDigest(out.toStdString()) == output1Digest);
    report("operator run, 1 thread: load+compute", compute1);
    report("operator run, 1 thread: output", output1);
    report("operator run, all: load+compute", computeAll);
    report("operator run, all: output", outputAll);

    std::printf("\nratios\n");
    std::printf("social degrees, all threads vs 1: %.2fx on %d threads (%.2f of linear)\n",
                social1 / socialAll, all, social1 / socialAll / all);
    if (simple) {
        std::printf("social degrees vs mark loop, 1 thread: %.1fx; all threads: %.1fx\n",
                    mark1 / social1, markAll / socialAll);
        std::printf("standard cores vs passes: %.1fx\n", standardPasses / standard);
        std::printf("weighted cores vs passes: %.1fx\n", weightedPasses / weightedTime);
    }
    std::printf("RESULT load=%.3f social1=%.3f socialAll=%.3f mark1=%.3f markAll=%.3f std=%.3f "
                "weighted=%.3f run1=%.3f runAll=%.3f\n",
                load, social1, socialAll, mark1, markAll, standard, weightedTime,
                compute1 + output1, computeAll + outputAll);
    return verifier.finish();
}
