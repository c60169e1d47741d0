// SignificanceLevel end to end: CSV arc table in, CSV level table out, on an
// R-MAT graph (default scale 20, edge factor 16: about 16 million arcs after
// removing loops and repeats), with pandas + numpy as the yardstick.
//
// 1. The CSV reader alone: the table parsed and every cell converted as the
//    loader converts it (MB/s).
// 2. The operator in this process, phase by phase (read and spool, graph
//    build, the per-node records, rows with their levels written as CSV
//    through the writer; MB/s of both).
// 3. The built `sna run SignificanceLevel` as a user runs it: wall time and
//    peak RSS (wait4), against the memory goal of 40 B per arc (the graph's
//    24 and what the loader and the rows add).
// 4. bench/yardstick_significance.py (pandas read_csv, per-node sums, the
//    power, to_csv): wall time and peak RSS. The script needs python3 with
//    pandas and numpy and stops with a message saying so when they are
//    missing; nothing is installed.
//
// Verify: the reader's sums against the generated table's; the operator's
// rows against the levels of reference/ over the same table drawn again;
// the sna run's output byte for byte against the operator's.
//
// usage: bench_significance [--scale S] [--edge-factor E] [--no-pandas] [--no-verify]
// The sna binary and the script are found beside this program's build and
// source trees (SNA_BENCH_APP, SNA_BENCH_SCRIPT override).

#include "app/table/CsvReader.h"
#include "bench/Harness.h"
#include "operators/ActionSignificanceLevel.h"
#include "reference/GraphFromArcs.h"
#include "reference/RmatGenerator.h"
#include "reference/SignificanceLevels.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using bench::secondsBetween;

double fileMB(const QString& path) { return double(QFileInfo(path).size()) / 1e6; }

// The operator's rows (A, B, Weight, significanceLevel) against the levels
// of reference/ over the graph of the same table: row j is entry j of the
// graph, nodes by ascending identifier. Bits compared.
bool sameAsReference(const QString& levelsPath, uint64_t seed, int scale, int edgeFactor)
{
    std::vector<reference::IdentifiedArc> arcs =
        reference::identifiedArcs(reference::generateRmat(seed, scale, edgeFactor));
    const std::vector<int64_t> ids = reference::identifiersOf(arcs);
    const auto graph = reference::graphFromIdentifiedArcs(arcs);
    std::vector<reference::IdentifiedArc>().swap(arcs);
    const std::vector<double> levels = reference::significanceLevels(*graph);
    QString error;
    auto reader = CsvReader::open(levelsPath, ',', &error);
    if (!reader)
        return false;
    size_t j = 0;
    for (int32_t i = 0; i < graph->nodeCount; ++i)
        for (int32_t e = 0; e < graph->degree(i); ++e, ++j) {
            const OneRow* row = reader->nextRow();
            bool ok = row != nullptr;
            if (!ok)
                return false;
            const double w = row->colAsDouble(2, &ok), level = row->colAsDouble(3, &ok);
            if (!ok || row->colAsKey(0, &ok) != ids[size_t(i)] ||
                row->colAsKey(1, &ok) != ids[size_t(graph->neighbours(i)[e])] ||
                std::memcmp(&w, &graph->weights(i)[e], 8) != 0 || std::memcmp(&level, &levels[j], 8) != 0)
                return false;
        }
    return reader->nextRow() == nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    int scale = 20, edgeFactor = 16;
    bool pandas = true;
    bench::CommonOptions common;
    CLI::App cli{"SignificanceLevel end to end on an R-MAT table, with a pandas yardstick"};
    cli.add_option("--scale", scale, "R-MAT scale: 2^S vertices")->capture_default_str();
    cli.add_option("--edge-factor", edgeFactor, "arcs drawn per vertex")->capture_default_str();
    cli.add_flag("!--no-pandas", pandas, "leave the pandas yardstick out");
    bench::addCommonOptions(cli, common);
    CLI11_PARSE(cli, argc, argv);
    bench::Verifier verifier(common);
    const uint64_t seed = 1;

    QTemporaryDir dir;
    const QString arcsPath = dir.filePath("arcs.csv");
    bench::Timer made;
    std::vector<reference::Arc> arcs = reference::generateRmat(seed, scale, edgeFactor);
    if (!bench::writeArcCsv(arcs, arcsPath.toStdString()))
        return bench::cannotWrite(arcsPath.toStdString());
    const double m = double(arcs.size());
    std::printf("R-MAT scale %d edge factor %d: %zu arcs, %.1f MB of CSV (made in %.1f s)\n", scale, edgeFactor,
                arcs.size(), fileMB(arcsPath), made.seconds());
    uint64_t tableKeySum = 0;
    double tableWeightSum = 0;
    for (const reference::Arc& arc : arcs) {
        tableKeySum += uint64_t(arc.a) + arc.b;
        tableWeightSum += double(arc.weight);
    }
    std::vector<reference::Arc>().swap(arcs);

    // 1. The reader alone.
    {
        QString error;
        auto reader = CsvReader::open(arcsPath, ',', &error);
        bench::RowSums sums;
        const double t = bench::secondsOf([&] { sums = bench::sumRows(*reader); });
        std::printf("CSV reader: %.2f s, %.0f MB/s (checksum %llu %.0f)\n", t, fileMB(arcsPath) / t,
                    (unsigned long long)sums.keys, sums.weights);
        if (verifier.enabled())
            verifier.check("CSV reader's sums and the table's",
                           sums.ok && sums.keys == tableKeySum && sums.weights == tableWeightSum);
    }

    // 2. The operator in this process, phase by phase.
    uint64_t operatorDigest = 0;
    {
        bench::QuietLog log;
        QTemporaryDir work;
        const QString outPath = dir.filePath("levels.csv");
        const bench::OperatorRun run = bench::runOperator<ActionSignificanceLevel>(arcsPath, outPath, work.path());
        const double read = secondsBetween(run.start, log.timeOf("Loading graph..."));
        std::printf("in process: read+spool %.2f s (%.0f MB/s), graph build %.2f s, node records %.2f s, "
                    "levels and write %.2f s (%.0f MB/s, %.1f MB), total %.2f s\n",
                    read, fileMB(arcsPath) / read,
                    secondsBetween(log.timeOf("Loading graph..."), log.timeOf("Graph is loaded...")),
                    secondsBetween(log.timeOf("Computing Significance Levels..."), run.computed),
                    run.outputSeconds(), fileMB(outPath) / run.outputSeconds(), fileMB(outPath),
                    secondsBetween(run.start, run.written));
        if (verifier.enabled()) {
            verifier.check("operator's levels and the reference levels",
                           sameAsReference(outPath, seed, scale, edgeFactor));
            operatorDigest = bench::fileDigest(outPath.toStdString());
        }
        QFile::remove(outPath);
    }

    // 3. The sna binary end to end.
    const QString snaOut = dir.filePath("sna_levels.csv");
    const bench::ChildRun sna = bench::runChild({bench::builtApp(), "run", "SignificanceLevel", "--arcs",
                                                 arcsPath.toStdString(), "--out", snaOut.toStdString(), "--quiet"});
    const double goalMB = 40.0 * m / 1e6;
    std::printf("sna run: exit %d, %.2f s end to end, peak RSS %.0f MB (goal <= %.0f MB: %.1f B/arc)\n",
                sna.status, sna.wall, sna.peakMB, goalMB, sna.peakMB * 1e6 / m);
    if (verifier.enabled())
        verifier.check("sna run's output and the operator's",
                       sna.status == 0 && bench::fileDigest(snaOut.toStdString()) == operatorDigest);

    // 4. pandas.
    if (pandas) {
        // Debian's interpreter, which python3-pandas serves (a python3 earlier
        // on PATH, such as a pyenv one, would not see it).
        const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const QString pdOut = dir.filePath("pandas_levels.csv");
        const bench::ChildRun pd = bench::runChild(
            {python, bench::benchScript("yardstick_significance.py"), arcsPath.toStdString(), pdOut.toStdString()});
        if (pd.status != 0) {
            std::printf("pandas yardstick: not run (exit %d, its reason above)\n", pd.status);
        } else {
            std::printf("pandas yardstick: exit %d, %.2f s end to end, peak RSS %.0f MB\n", pd.status, pd.wall,
                        pd.peakMB);
            std::printf("ratio: sna is %.1fx faster than pandas, with %.2fx its memory\n", pd.wall / sna.wall,
                        sna.peakMB / pd.peakMB);
        }
    }
    return verifier.finish();
}
