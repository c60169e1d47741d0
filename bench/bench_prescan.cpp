// Benchmark of the --ids auto pre-scan (preScanTable) against the table
// reader's own speed.
//
//   bench_prescan [--csv PATH] [--scale S] [--edge-factor E] [--workers W]... [--runs R] [--no-verify]
//
// The table: PATH, or an R-MAT table (default scale 20, edge factor 8:
// about 8M arcs) written into a temporary folder. In process, run by run
// in turn: the reader alone reading ahead (CsvReader as open() reads a large
// file, every row's keys and weight taken: the floor the pre-scan is held
// to), the pre-scan on the calling thread, and the pre-scan on all cores
// with each number of workers (default: the number preScanIds takes, and
// 2, 4). Each is given as its median and range over R runs, in seconds
// and MB/s of table text.
//
// Verify: every way of scanning gives the same scan (identifiers, largest,
// arcs) as the calling thread's.
#include "app/hosting/ArcFeed.h"
#include "app/hosting/AutoIds.h"
#include "app/table/CsvReader.h"
#include "bench/Harness.h"
#include "reference/RmatGenerator.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

struct Way {
    std::string name;
    PreScanReading reading;  // workers -1: the reader alone
    std::vector<double> seconds;
    std::optional<AutoIdsScan> scan;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"The --ids auto pre-scan against the table reader"};
    std::string csv;
    int scale = 20, edgeFactor = 8, runs = 5;
    std::vector<int> workers;
    bench::CommonOptions common;
    app.add_option("--csv", csv, "an arc table with the columns A, B, Weight");
    app.add_option("--scale", scale, "R-MAT scale of the generated table");
    app.add_option("--edge-factor", edgeFactor, "R-MAT edge factor of the generated table");
    app.add_option("--workers", workers, "numbers of workers to scan with");
    app.add_option("--runs", runs, "runs of each way");
    bench::addCommonOptions(app, common);
    CLI11_PARSE(app, argc, argv);

    QTemporaryDir dir;
    if (csv.empty()) {
        csv = dir.filePath(QStringLiteral("arcs.csv")).toStdString();
        if (!bench::writeArcCsv(reference::generateRmat(1, scale, edgeFactor), csv))
            return bench::cannotWrite(csv);
    }
    if (workers.empty())
        workers = {preScanWorkers(), 2, 4};
    std::sort(workers.begin(), workers.end());
    workers.erase(std::unique(workers.begin(), workers.end()), workers.end());

    std::vector<Way> ways;
    ways.push_back({"reader alone, reading ahead", {0, -1}, {}, {}});
    ways.push_back({"pre-scan, calling thread", {0, 0}, {}, {}});
    for (const int w : workers)
        if (w > 0)
            ways.push_back({"pre-scan, " + std::to_string(w) + " workers", {CsvReader::ReadAheadBlockBytes, w}, {},
                            {}});

    ArcFeedSetup setup;
    setup.a = QStringLiteral("A");
    setup.b = QStringLiteral("B");
    setup.w = QStringLiteral("Weight");
    setup.maxNodeIdx = 0x7fffffff;
    const QString path = QString::fromStdString(csv);
    int64_t textBytes = 0;
    for (int r = 0; r < std::max(runs, 1); ++r)
        for (Way& way : ways) {
            if (way.reading.workers < 0) {
                QString error;
                const std::unique_ptr<CsvReader> reader = CsvReader::open(path, ',', &error);
                if (!reader) {
                    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
                    return 1;
                }
                way.seconds.push_back(bench::secondsOf([&] { bench::sumRows(*reader); }));
                textBytes = reader->textBytes();
                continue;
            }
            way.seconds.push_back(
                bench::secondsOf([&] { way.scan = preScanTable(path, ',', setup, nullptr, way.reading); }));
        }

    const double mb = double(textBytes) / 1e6;
    std::printf("table %s: %.1f MB of text, %d runs each (median, range)\n", csv.c_str(), mb, runs);
    for (const Way& way : ways) {
        const double m = median(way.seconds);
        const auto [lo, hi] = std::minmax_element(way.seconds.begin(), way.seconds.end());
        bench::printSeconds(2, 32, way.name.c_str(), m, "%.0f MB/s, %.3f..%.3f s", mb / m, *lo, *hi);
    }
    bench::Verifier verifier(common);
    if (verifier.enabled())
        for (const Way& way : ways)
            if (way.reading.workers > 0)
                verifier.check((way.name + ": the calling thread's scan").c_str(),
                               way.scan.has_value() && ways[1].scan.has_value() && *way.scan == *ways[1].scan);
    return verifier.finish();
}
