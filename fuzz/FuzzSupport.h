#pragma once
// What the fuzz harnesses share: a log that keeps the lines of one input
// instead of printing them, a private directory for the files an input
// needs (removed when the process ends), and a table from the fuzzer's bytes
// as a file descriptor that a CsvReader can own.
//
// A harness reports a fault by abort(): libFuzzer then keeps the input.

#include "host/MainUI.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// The log of the current input, by level.
class KeptLog : public MainUIDelegate {
public:
    KeptLog() { MainUI::setDelegate(this); }
    ~KeptLog() override { MainUI::setDelegate(nullptr); }
    void addLog(int level, const QString& text) override { (level == 1 ? errors : progress) << text; }
    void clear()
    {
        errors.clear();
        progress.clear();
    }
    QStringList errors, progress;
};

// A private directory (mode 0700) under $TMPDIR or /tmp, made on first use
// and removed with its files at exit.
const QString& privateDir();
// The number of entries in a directory other than "." and "..".
int entriesIn(const QString& dir);

// An unnamed in-memory file holding the bytes, positioned at its start; the
// caller owns it. Aborts when the system cannot make one.
int bytesAsFd(const uint8_t* data, size_t size);
// Writes the bytes to a file (replacing it); aborts on failure.
void writeFile(const QString& path, const uint8_t* data, size_t size);

// Ends the process through abort() with a line on stderr, so that the
// fuzzer keeps the input that led here.
[[noreturn]] inline void fault(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "fuzz fault: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

inline void check(bool condition, const char* what, const QString& detail = QString())
{
    if (!condition)
        fault(what, detail);
}

}  // namespace fuzz
