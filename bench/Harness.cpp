// The benchmarks' shared harness: log sink, memory probe, common options,
// verify step and the CSV form of a generated table (see Harness.h).
#include "bench/Harness.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace bench {

QuietLog::QuietLog() { MainUI::setDelegate(this); }

QuietLog::~QuietLog() { MainUI::setDelegate(nullptr); }

void QuietLog::addLog(int level, const QString& text)
{
    lines_.push_back({text.trimmed(), Clock::now()});
    if (level < 4)
        std::fprintf(stderr, "log: %s\n", text.toLocal8Bit().constData());
}

Clock::time_point QuietLog::timeOf(const char* text) const
{
    for (const auto& [line, when] : lines_)
        if (line == QLatin1String(text))
            return when;
    return Clock::time_point();
}

long statusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

void resetPeakRss()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void addCommonOptions(CLI::App& app, CommonOptions& options)
{
    app.add_flag("--verify,!--no-verify", options.verify,
                 "check (default) or skip checking each timed result against the plain loops of reference/");
}

void Verifier::check(const char* what, bool same)
{
    if (same) {
        std::printf("verified: %s\n", what);
    } else {
        std::printf("MISMATCH: %s differ\n", what);
        failed_ = true;
    }
}

int Verifier::finish() const
{
    if (!enabled_)
        std::printf("verify step skipped (--no-verify)\n");
    return exitStatus();
}

uint64_t fileDigest(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    uint64_t h = 14695981039346656037ull;
    std::vector<unsigned char> buffer(1 << 20);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
        for (size_t i = 0; i < got; ++i)
            h = (h ^ buffer[i]) * 1099511628211ull;
    std::fclose(f);
    return h;
}

bool writeArcCsv(const std::vector<reference::Arc>& arcs, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::string buffer;
    buffer.reserve(1 << 22);
    buffer += "A,B,Weight\n";
    char tmp[16];
    for (const reference::Arc& arc : arcs) {
        for (uint32_t v : {arc.a, arc.b, arc.weight}) {
            auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
            buffer.append(tmp, r.ptr);
            buffer += ',';
        }
        buffer.back() = '\n';
        if (buffer.size() > (1u << 22) - 64) {
            std::fwrite(buffer.data(), 1, buffer.size(), f);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), f);
    return std::fclose(f) == 0;
}

}  // namespace bench
