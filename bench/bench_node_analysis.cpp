// Benchmark of the NodeAnalysis measures on an R-MAT arc table.
//
//   bench_node_analysis [--scale S] [--edge-factor E] [--seed N] [--csv PATH]
//                       [--ncol PATH] [--skip-simple]
//   bench_node_analysis --run CSV --out CSV [--ncpu N]
//
// The first form generates the table (default scale 20, edge factor 19,
// which leaves about 16M arcs once self-loops and repeated pairs are
// dropped), writes it as CSV (and as a space-separated list for the
// yardsticks, when asked), loads it from the CSV file through the arc loader
// and times every phase: social degrees with 1 thread and all threads, the
// simple mark loop (1 and all threads), standard cores, the peeling by
// passes, weighted cores (ncut 200) and its passes, then the operator's whole
// run from CSV in to CSV out with 1 and all threads. Every fast result is
// checked against its simple loop. The second form runs the operator alone
// (CSV in, CSV out) and reports its peak resident memory.
//
// Output: one "name seconds" line per phase, then the ratios.
#include "app/CsvReader.h"
#include "app/CsvWriter.h"
#include "bench/RmatGenerator.h"
#include "graph/AdjacencyGraph.h"
#include "graph/ArcLoader.h"
#include "graph/AllocationStop.h"
#include "host/GlobalParameters.h"
#include "host/MainUI.h"
#include "operators/ActionNodeAnalysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class QuietUI : public MainUIDelegate {
public:
    void addLog(int level, const QString& text) override
    {
        if (level < 4)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
};

long peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(const char* name, double s) { std::printf("%-34s %9.3f s\n", name, s); }

// The mark loop: one byte per node and thread, the neighbours' lists walked
// for every node.
void markLoop(const AdjacencyGraph& g, int64_t* social, int threads)
{
    const int32_t n = g.nodeCount;
    unsigned char* marks = static_cast<unsigned char*>(std::calloc(size_t(threads) * size_t(n) + 1, 1));
#pragma omp parallel num_threads(threads)
    {
        unsigned char* mark = marks + size_t(omp_get_thread_num()) * size_t(n);
#pragma omp for schedule(dynamic, 1)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t* list = g.neighbours(u);
            const int32_t d = g.degree(u);
            for (int32_t k = 0; k < d; ++k)
                mark[list[k]] = 1;
            int64_t count = 0;
            for (int32_t k = 0; k < d; ++k) {
                const int32_t v = list[k];
                const int32_t* other = g.neighbours(v);
                for (int32_t j = g.degree(v) - 1; j >= 0; --j)
                    count += mark[other[j]];
            }
            for (int32_t k = 0; k < d; ++k)
                mark[list[k]] = 0;
            social[u] = count / 2;
        }
    }
    std::free(marks);
}

// Peeling by passes in decreasing node number at levels 1, 2, ...
void passesStandard(const AdjacencyGraph& g, int32_t* core)
{
    const int32_t n = g.nodeCount;
    std::vector<int32_t> left(static_cast<size_t>(n)), list;
    for (int32_t u = n - 1; u >= 0; --u) {
        left[size_t(u)] = g.degree(u);
        list.push_back(u);
    }
    int32_t L = 1;
    while (!list.empty()) {
        bool removed = false;
        size_t keep = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const int32_t u = list[i];
            if (left[size_t(u)] > L) {
                list[keep++] = u;
                continue;
            }
            core[u] = L;
            removed = true;
            for (int32_t k = g.degree(u) - 1; k >= 0; --k)
                --left[size_t(g.neighbours(u)[k])];
        }
        list.resize(keep);
        if (!removed)
            ++L;
    }
}

// Peeling by passes at given levels.
void passesWeighted(const AdjacencyGraph& g, const std::vector<double>& levels, double* core)
{
    const int32_t n = g.nodeCount;
    std::vector<double> left(static_cast<size_t>(n));
    std::vector<int32_t> list;
    for (int32_t u = n - 1; u >= 0; --u) {
        double s = 0.0;
        for (int32_t k = g.degree(u) - 1; k >= 0; --k)
            s += g.weights(u)[k];
        left[size_t(u)] = s;
        core[u] = 0.0;
        list.push_back(u);
    }
    for (double L : levels) {
        bool removed = true;
        while (removed && !list.empty()) {
            removed = false;
            size_t keep = 0;
            for (size_t i = 0; i < list.size(); ++i) {
                const int32_t u = list[i];
                if (!(L >= left[size_t(u)])) {
                    list[keep++] = u;
                    continue;
                }
                core[u] = L;
                removed = true;
                for (int32_t k = g.degree(u) - 1; k >= 0; --k)
                    left[size_t(g.neighbours(u)[k])] -= g.weights(u)[k];
            }
            list.resize(keep);
        }
    }
}

// The distinct values of a weighted result, ascending: the levels in use.
std::vector<double> levelsUsed(const double* core, int32_t n)
{
    std::vector<double> v(core, core + n);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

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
    Clock::time_point t = Clock::now();
    bool done = item.rowCallback(&item);
    *compute = seconds(t);
    t = Clock::now();
    while (!done)
        done = item.rowCallback(&item);
    const bool ok = writer.flush() && !item.errorFlag;
    ::close(fd);
    *output = seconds(t);
    return ok;
}

std::string argument(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

bool flag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QuietUI ui;
    MainUI::setDelegate(&ui);
    QTemporaryDir work;
    const int all = omp_get_max_threads();

    const std::string runIn = argument(argc, argv, "--run", "");
    if (!runIn.empty()) {
        const std::string out = argument(argc, argv, "--out", "/dev/null");
        const int ncpu = std::atoi(argument(argc, argv, "--ncpu", "-1").c_str());
        double compute = 0, output = 0;
        const Clock::time_point t = Clock::now();
        if (!operatorRun(QString::fromStdString(runIn), QString::fromStdString(out), work.path(), ncpu,
                         &compute, &output))
            return 1;
        report("operator run: load and compute", compute);
        report("operator run: output", output);
        report("operator run: whole", seconds(t));
        std::printf("peak RSS %.1f MiB\n", double(peakRssKiB()) / 1024.0);
        return 0;
    }

    const int scale = std::atoi(argument(argc, argv, "--scale", "20").c_str());
    const int edgeFactor = std::atoi(argument(argc, argv, "--edge-factor", "19").c_str());
    const uint64_t seed = std::strtoull(argument(argc, argv, "--seed", "1").c_str(), nullptr, 10);
    const std::string csvPath = argument(argc, argv, "--csv", (work.path() + "/arcs.csv").toStdString().c_str());
    const std::string ncolPath = argument(argc, argv, "--ncol", "");
    const bool simple = !flag(argc, argv, "--skip-simple");

    Clock::time_point t = Clock::now();
    std::vector<bench::Arc> arcs = bench::generateRmat(seed, scale, edgeFactor);
    std::printf("R-MAT scale %d, edge factor %d, seed %llu: %zu arcs (%.1f s to generate); %d threads\n",
                scale, edgeFactor, (unsigned long long)seed, arcs.size(), seconds(t), all);
    if (!bench::writeCsv(arcs, csvPath)) {
        std::fprintf(stderr, "cannot write %s\n", csvPath.c_str());
        return 1;
    }
    if (!ncolPath.empty()) {
        std::FILE* f = std::fopen(ncolPath.c_str(), "wb");
        for (const bench::Arc& arc : arcs)
            std::fprintf(f, "%u %u %u\n", arc.a, arc.b, arc.weight);
        std::fclose(f);
    }
    std::vector<bench::Arc>().swap(arcs);

    std::vector<int32_t> ids;
    t = Clock::now();
    std::unique_ptr<AdjacencyGraph> g(loadCsv(QString::fromStdString(csvPath), work.path(), ids));
    const double load = seconds(t);
    if (!g)
        return 1;
    const int32_t n = g->nodeCount;
    std::printf("graph: %d nodes, %lld arcs, largest degree %d\n", n, (long long)(g->entryCount / 2),
                g->maxDegree);
    report("load from CSV", load);

    std::vector<int64_t> social(size_t(n) + 0), best(size_t(n) + 0), check(size_t(n) + 0);
    auto timeSocial = [&](int ncpu) {
        omp_set_num_threads(all);  // a run sets the runtime's count for later ones
        double bestTime = 1e300;
        for (int r = 0; r < 3; ++r) {
            const Clock::time_point s = Clock::now();
            g->computeSocialDegrees(social.data(), best.data(), ncpu);
            bestTime = std::min(bestTime, seconds(s));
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
        t = Clock::now();
        markLoop(*g, check.data(), all);
        markAll = seconds(t);
        if (check != social)
            std::printf("MISMATCH: mark loop and social degrees differ\n");
        t = Clock::now();
        markLoop(*g, check.data(), 1);
        mark1 = seconds(t);
        report("mark loop, 1 thread", mark1);
        report("mark loop, all threads", markAll);
    }

    std::vector<int32_t> core(size_t(n) + 1), coreCheck(size_t(n) + 1);
    t = Clock::now();
    g->computeCoreNumbers(core.data());
    const double standard = seconds(t);
    report("standard cores", standard);
    int32_t maxCore = 0;
    for (int32_t i = 0; i < n; ++i)
        maxCore = std::max(maxCore, core[size_t(i)]);
    std::printf("largest core number: %d\n", maxCore);
    double standardPasses = 0;
    if (simple) {
        t = Clock::now();
        passesStandard(*g, coreCheck.data());
        standardPasses = seconds(t);
        report("standard cores by passes", standardPasses);
        if (!std::equal(core.begin(), core.begin() + n, coreCheck.begin()))
            std::printf("MISMATCH: standard cores differ\n");
    }

    std::vector<double> weighted(size_t(n) + 1), weightedCheck(size_t(n) + 1);
    t = Clock::now();
    g->computeWeightedCoreNumbers(weighted.data(), 200);
    const double weightedTime = seconds(t);
    report("weighted cores (ncut 200)", weightedTime);
    double weightedPasses = 0;
    if (simple) {
        // The passes over the levels that the fast routine used (all of
        // them are used: the last takes every node left).
        const std::vector<double> levels = levelsUsed(weighted.data(), n);
        std::printf("weighted levels: %zu\n", levels.size());
        t = Clock::now();
        passesWeighted(*g, levels, weightedCheck.data());
        weightedPasses = seconds(t);
        report("weighted cores by passes", weightedPasses);
        if (std::memcmp(weighted.data(), weightedCheck.data(), sizeof(double) * size_t(n)) != 0)
            std::printf("MISMATCH: weighted cores differ\n");
    }
    g.reset();
    std::printf("bench process peak RSS so far %.1f MiB\n", double(peakRssKiB()) / 1024.0);

    const QString out = work.path() + "/nodes.csv";
    double compute1 = 0, output1 = 0, computeAll = 0, outputAll = 0;
    omp_set_num_threads(all);
    if (!operatorRun(QString::fromStdString(csvPath), out, work.path(), 1, &compute1, &output1))
        return 1;
    omp_set_num_threads(all);  // ncpu 1 left the runtime at one thread
    if (!operatorRun(QString::fromStdString(csvPath), out, work.path(), -1, &computeAll, &outputAll))
        return 1;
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
    return 0;
}
