// The table writer's output, plain and gzip (--out FILE.gz), on the rows of
// a SignificanceLevel run shape (key, key, double, double) over an R-MAT
// graph (default scale 18, edge factor 16: about 4 million rows).
//
// 1. CsvWriter into a file: plain and gzip, with the default team and with
//    one thread (seconds, MB/s of text, compressed size).
// 2. The compression libraries on the same text, one thread, in the 4 MiB
//    pieces the writer compresses: zlib levels 1 and 6 and libdeflate
//    level 1 (GzipMember), each as gzip members (MB/s, size ratio): the
//    measurement behind the writer's choice of libdeflate.
//
// Verify: the gzip file decompressed (zlib, every member) is byte for byte
// the plain file.
//
// usage: bench_gzip_output [--scale S] [--edge-factor E] [--runs R] [--no-verify]

#include "app/table/CsvWriter.h"
#include "app/table/GzipMember.h"
#include "bench/Harness.h"
#include "host/MetaInfo.h"
#include "host/OneRow.h"
#include "reference/RmatGenerator.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Row {
    uint32_t a, b;
    double weight, level;
};

// Writes the rows through a CsvWriter into path; false on a fault.
bool writeTable(const std::vector<Row>& rows, const std::string& path, int threads, CsvWriter::Output output)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    Row buffer{};
    OneRow row;
    row.setNumberOfColumns(4);
    const char* names[] = {"A", "B", "Weight", "significanceLevel"};
    const int codes[] = {MetaInfo::Key, MetaInfo::Key, MetaInfo::Double, MetaInfo::Double};
    for (int i = 0; i < 4; ++i) {
        row.setColName(i, names[i]);
        row.setMetaType(i, MetaInfo(codes[i], -1));
    }
    void** values = row.getAllColForWrite();
    values[0] = &buffer.a;
    values[1] = &buffer.b;
    values[2] = &buffer.weight;
    values[3] = &buffer.level;
    bool ok;
    {
        CsvWriter writer(fd, ',', threads, output);
        for (const Row& r : rows) {
            buffer = r;
            writer.rowReady(row);
        }
        ok = writer.flush();
    }
    return ::close(fd) == 0 && ok;
}

// The text of every gzip member of the file, written to out; false when it
// is not gzip.
bool gunzipFile(const std::string& path, const std::string& out)
{
    gzFile in = gzopen(path.c_str(), "rb");
    std::ofstream file(out, std::ios::binary);
    if (!in || !file)
        return false;
    std::vector<char> buffer(1 << 20);
    int n;
    while ((n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0)
        file.write(buffer.data(), n);
    const bool ok = n == 0;
    gzclose(in);
    return ok && bool(file);
}

// The gzip members of the text in pieces, with zlib at the level; their
// total size.
size_t zlibMembers(const std::string& text, size_t piece, int level)
{
    std::vector<unsigned char> out(compressBound(uLong(piece)) + 64);
    size_t total = 0;
    for (size_t at = 0; at < text.size(); at += piece) {
        z_stream z{};
        deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
        z.avail_in = uInt(std::min(piece, text.size() - at));
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        total += z.total_out;
        deflateEnd(&z);
    }
    return total;
}

double fileMB(const std::string& path) { return double(QFileInfo(QString::fromStdString(path)).size()) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    int scale = 18, edgeFactor = 16, runs = 3;
    bench::CommonOptions common;
    CLI::App cli{"The table writer's plain and gzip output, and the compression libraries on its text"};
    cli.add_option("--scale", scale, "R-MAT scale: 2^S vertices")->capture_default_str();
    cli.add_option("--edge-factor", edgeFactor, "arcs drawn per vertex")->capture_default_str();
    cli.add_option("--runs", runs, "timed runs, best taken")->capture_default_str();
    bench::addCommonOptions(cli, common);
    CLI11_PARSE(cli, argc, argv);
    bench::Verifier verifier(common);

    std::vector<Row> rows;
    for (const reference::Arc& arc : reference::generateRmat(1, scale, edgeFactor))
        rows.push_back({uint32_t(arc.a), uint32_t(arc.b), double(arc.weight),
                        1.0 - 1.0 / (2.0 + double((uint64_t(arc.a) * 2654435761u + arc.b) % 1000))});
    QTemporaryDir dir;
    const std::string plain = dir.filePath("rows.csv").toStdString(), gzip = dir.filePath("rows.csv.gz").toStdString();
    std::printf("%zu rows, default team %d threads\n", rows.size(), CsvWriter::defaultThreads());

    // 1. The writer.
    double textMB = 0;
    for (const int threads : {0, 1}) {
        for (const CsvWriter::Output output : {CsvWriter::Output::Plain, CsvWriter::Output::Gzip}) {
            const bool gz = output == CsvWriter::Output::Gzip;
            const std::string& path = gz ? gzip : plain;
            bool ok = true;
            const double t = bench::bestOf(runs, [&] { ok = writeTable(rows, path, threads, output) && ok; });
            if (!ok)
                return bench::cannotWrite(path);
            if (!gz)
                textMB = fileMB(plain);
            std::printf("  writer %-5s %2d threads %8.3f s  %7.0f MB/s of text  %8.1f MB\n", gz ? "gzip" : "plain",
                        threads ? threads : CsvWriter::defaultThreads(), t, textMB / t, fileMB(path));
        }
    }

    // 2. The libraries on the same text, one thread.
    std::string text;
    {
        std::ifstream in(plain, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t piece = size_t(4) << 20;
    const double mb = double(text.size()) / 1e6;
    for (const int level : {1, 6}) {
        size_t size = 0;
        const double t = bench::bestOf(runs, [&] { size = zlibMembers(text, piece, level); });
        std::printf("  zlib level %d        %8.3f s  %7.0f MB/s  %5.1f%% of the text\n", level, t, mb / t,
                    100.0 * double(size) / double(text.size()));
    }
    {
        GzipMember member;
        std::vector<char> out;
        size_t size = 0;
        const double t = bench::bestOf(runs, [&] {
            size = 0;
            for (size_t at = 0; at < text.size(); at += piece)
                size += member.compress(text.data() + at, std::min(piece, text.size() - at), out);
        });
        std::printf("  libdeflate level %d  %8.3f s  %7.0f MB/s  %5.1f%% of the text\n", GzipMember::kLevel, t,
                    mb / t, 100.0 * double(size) / double(text.size()));
    }

    if (verifier.enabled()) {
        const std::string back = dir.filePath("back.csv").toStdString();
        verifier.check("gzip output decompressed and the plain output",
                       gunzipFile(gzip, back) && bench::fileDigest(back) == bench::fileDigest(plain));
    }
    return verifier.finish();
}
