// rmat_table: writes the generated R-MAT table of sna's rmat: inputs as
// CSV, for the CSV path of the scale runs and for builds that have no
// generated tables:
//   rmat_table SCALE EDGEFACTOR [SEED] --out PATH [--communities PATH]
// PATH gets the arc table (A,B,Weight): the rows of
// --arcs rmat:SCALE:EDGEFACTOR:SEED in the same order with the same cells;
// --communities gets the community table of --communities rmat:... (A,Community).
//
// The table is generated once (RmatTable); the arc rows are formatted on
// every core, a block of rows per thread, and the blocks written in order.
// Prints the seconds of the generation and of the writing on stdout.
#include "bench/Harness.h"

#include "app/table/RmatSource.h"
#include "app/table/RmatTable.h"

#include <omp.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t BlockRows = uint64_t(1) << 18;

char* appendDecimal(char* at, uint32_t value) { return std::to_chars(at, at + 10, value).ptr; }

// Writes the arc rows of the generated table, blocks formatted in parallel.
bool writeArcs(const RmatTable& table, std::FILE* out)
{
    const int threads = std::max(1, omp_get_num_procs());
    std::vector<std::vector<char>> blocks(size_t(threads), std::vector<char>(size_t(BlockRows) * 28));
    std::vector<size_t> sizes(size_t(threads), 0);
    bool ok = std::fputs("A,B,Weight\n", out) >= 0;
    const uint64_t rows = table.arcCount();
    for (uint64_t first = 0; ok && first < rows; first += BlockRows * uint64_t(threads)) {
#pragma omp parallel for num_threads(threads) schedule(static, 1)
        for (int t = 0; t < threads; ++t) {
            char* const begin = blocks[size_t(t)].data();
            char* at = begin;
            const uint64_t from = first + uint64_t(t) * BlockRows;
            for (uint64_t i = from; i < std::min(rows, from + BlockRows); ++i) {
                const RmatTable::Arc arc = table.arc(i);
                at = appendDecimal(at, arc.a);
                *at++ = ',';
                at = appendDecimal(at, arc.b);
                *at++ = ',';
                at = appendDecimal(at, arc.weight);
                *at++ = '\n';
            }
            sizes[size_t(t)] = size_t(at - begin);
        }
        for (int t = 0; ok && t < threads; ++t)
            ok = std::fwrite(blocks[size_t(t)].data(), 1, sizes[size_t(t)], out) == sizes[size_t(t)];
    }
    return ok;
}

bool writeCommunities(const std::shared_ptr<RmatTable>& table, std::FILE* out)
{
    RmatCommunitySource source(table, true);
    bool ok = std::fputs("A,Community\n", out) >= 0;
    while (OneRow* row = ok ? source.nextRow() : nullptr)
        ok = std::fprintf(out, "%.*s,%.*s\n", int(row->textCell(0).size()), row->textCell(0).data(),
                          int(row->textCell(1).size()), row->textCell(1).data()) > 0;
    return ok;
}

bool writeFile(const std::string& path, auto&& write)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = write(out);
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App cli{"rmat_table: the generated R-MAT table of sna's rmat:SCALE:EDGEFACTOR[:SEED] as CSV"};
    int scale = 0, edgeFactor = 0;
    uint64_t seed = 1;
    std::string outPath, communitiesPath;
    cli.add_option("SCALE", scale, "2^SCALE vertices")->required();
    cli.add_option("EDGEFACTOR", edgeFactor, "draws per vertex")->required();
    cli.add_option("SEED", seed, "seed of the generator")->capture_default_str();
    cli.add_option("--out", outPath, "the arc table (A,B,Weight)")->required();
    cli.add_option("--communities", communitiesPath, "the community table (A,Community)");
    CLI11_PARSE(cli, argc, argv);

    const std::string name = "rmat:" + std::to_string(scale) + ":" + std::to_string(edgeFactor) + ":" +
                             std::to_string(seed);
    RmatSpec spec;
    if (!parseRmatSpec(name, &spec)) {
        std::fprintf(stderr, "%s\n", qPrintable(rmatSpecError("rmat_table", name)));
        return 2;
    }
    auto table = std::make_shared<RmatTable>(spec);
    if (!communitiesPath.empty())
        table->wantNodes();
    const double generation = bench::secondsOf([&] { table->generate(); });
    bench::printSeconds(0, 24, "generated", generation, "%llu arcs", (unsigned long long)table->arcCount());
    bool ok = true;
    const double writing = bench::secondsOf([&] {
        ok = writeFile(outPath, [&](std::FILE* out) { return writeArcs(*table, out); });
    });
    if (!ok)
        return bench::cannotWrite(outPath);
    bench::printSeconds(0, 24, "arc table written", writing);
    table->releaseArcs();
    if (!communitiesPath.empty()) {
        const double seconds = bench::secondsOf([&] {
            ok = writeFile(communitiesPath, [&](std::FILE* out) { return writeCommunities(table, out); });
        });
        if (!ok)
            return bench::cannotWrite(communitiesPath);
        bench::printSeconds(0, 24, "community table written", seconds);
    }
    return 0;
}
