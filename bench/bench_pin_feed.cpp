// Benchmark of the host's side of a first pass: the rows of an arc table as
// the operator's loader pulls them from its input pin.
//
//   bench_pin_feed [--csv PATH] [--scale S] [--edge-factor E] [--runs R]
//
// The table: PATH, or an R-MAT table (default scale 20, edge factor 8)
// written into a temporary folder. In process, run by run in turn: the
// reader alone (CsvReader as open() reads the file, every row's keys and
// weight taken), and the same reader behind the pin as sna sets it up
// (a PinFeed counting the weights, on an operator's input pin, rows taken
// with ActionItem::getNextRowFromInPin and their two keys and weight read
// as the loader reads them). Each as its median and range over R runs, in
// MB/s of table text, and the calling thread's own processor time per row
// (the splitting threads' work and the waits for them left out): the cost
// the loader's thread pays per row before its own work, which is
// bench_loader's.
#include "app/hosting/PinFeed.h"
#include "app/table/CsvReader.h"
#include "bench/Harness.h"
#include "reference/RmatGenerator.h"

#include <QTemporaryDir>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The calling thread's processor seconds so far.
double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Way {
    const char* name;
    std::vector<double> seconds, threadSeconds;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::unique_ptr<CsvReader> openTable(const QString& path)
{
    QString error;
    std::unique_ptr<CsvReader> reader = CsvReader::open(path, ',', &error);
    if (!reader) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        std::exit(1);
    }
    return reader;
}

// The rows through a pin feed on an operator's pin, as the loader takes
// them; the number of rows.
int64_t pinRows(const QString& path, bench::RowSums* sums)
{
    const std::unique_ptr<CsvReader> reader = openTable(path);
    uint64_t serial = 0;
    CsvReader* const r = reader.get();
    PinFeed feed(r, QStringLiteral("bench"), [r] { return r->lineNumber(); }, &serial);
    feed.countWeights(QStringLiteral("Weight"));
    bench::BenchItem item("BenchPinFeed");
    item.setInputSource(0, &feed);
    int64_t rows = 0;
    while (OneRow* row = item.getNextRowFromInPin(0)) {
        bool ok = true;
        sums->keys += row->colAsKey(0, &ok);
        sums->keys += row->colAsKey(1, &ok);
        sums->weights += row->colAsDouble(2, &ok);
        sums->ok = sums->ok && ok;
        ++rows;
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"The rows of an arc table as the loader pulls them from its pin"};
    std::string csv;
    int scale = 20, edgeFactor = 8, runs = 5;
    app.add_option("--csv", csv, "an arc table with the columns A, B, Weight");
    app.add_option("--scale", scale, "R-MAT scale of the generated table");
    app.add_option("--edge-factor", edgeFactor, "R-MAT edge factor of the generated table");
    app.add_option("--runs", runs, "runs of each way");
    CLI11_PARSE(app, argc, argv);

    QTemporaryDir dir;
    if (csv.empty()) {
        csv = dir.filePath(QStringLiteral("arcs.csv")).toStdString();
        if (!bench::writeArcCsv(reference::generateRmat(1, scale, edgeFactor), csv))
            return bench::cannotWrite(csv);
    }
    const QString path = QString::fromStdString(csv);
    Way alone{"reader alone", {}, {}}, pin{"through the pin", {}, {}};
    int64_t textBytes = 0, rows = 0;
    bench::RowSums aloneSums, pinSums;
    auto time = [](Way& way, auto&& run) {
        const double cpu = threadSeconds();
        way.seconds.push_back(bench::secondsOf(run));
        way.threadSeconds.push_back(threadSeconds() - cpu);
    };
    for (int r = 0; r < std::max(runs, 1); ++r) {
        time(alone, [&] {
            const std::unique_ptr<CsvReader> reader = openTable(path);
            aloneSums = bench::sumRows(*reader);
            textBytes = reader->textBytes();
        });
        time(pin, [&] {
            pinSums = bench::RowSums{};
            rows = pinRows(path, &pinSums);
        });
    }
    const double mb = double(textBytes) / 1e6;
    std::printf("table %s: %.1f MB of text, %lld rows, %d runs each (median, range)\n", csv.c_str(), mb,
                static_cast<long long>(rows), runs);
    const double perRow = 1e9 / double(std::max<int64_t>(rows, 1));
    for (const Way* way : {&alone, &pin}) {
        const double m = median(way->seconds), cpu = median(way->threadSeconds);
        const auto [lo, hi] = std::minmax_element(way->seconds.begin(), way->seconds.end());
        const auto [cpuLo, cpuHi] = std::minmax_element(way->threadSeconds.begin(), way->threadSeconds.end());
        bench::printSeconds(2, 20, way->name, m, "%.0f MB/s, %.3f..%.3f s; calling thread %.1f ns/row, %.1f..%.1f",
                            mb / m, *lo, *hi, cpu * perRow, *cpuLo * perRow, *cpuHi * perRow);
    }
    if (aloneSums.keys != pinSums.keys || aloneSums.weights != pinSums.weights) {
        std::printf("MISMATCH: the rows through the pin and the reader's differ\n");
        return 1;
    }
    return 0;
}
