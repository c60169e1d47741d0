#pragma once
// Hints: the line that sna adds after an operator's error message when the
// host knows more than the message says. The message itself stays as the
// plug-in wrote it; the hint follows it as one line starting with "hint: ".
//
// The host recognises the plug-in's messages by their exact texts and
// knows what the message cannot: the tables it fed (their header and the
// line of the row it fed last), the command's options and the parameters
// in force. The pin a row message concerns is the pin read last.
//
//   message                                    hint
//   "ERROR: column '%1' not found.\n"          the header's columns and the
//                                              --set of each parameter whose
//                                              column it lacks; when
//                                              the header is one column that
//                                              holds a delimiter, --delimiter; when it
//                                              holds NUL bytes, UTF-16
//   "ERROR: file '...' line N: M fields where   Excel's sep= line as the
//     the header has 1." (or 2; the table      header, or the delimiter a
//     reader's)                                one-column header holds
//   "... contains an invalid number '...'."    line and table of the row; for
//     (a node identifier)                      an identifier above maxNodeIdx
//                                              or not a 32-bit key: maxNodeIdx
//                                              and --ids dense; after --ids
//                                              dense or auto (ArcFeed), or
//                                              for an empty or overlong cell,
//                                              the identifiers' length
//   "... contains an invalid number '...'.\n"  line and table of the row, and
//     (a weight), "... negative number ...",   what a weight is
//     "... inconsistent community ..."
//   "ERROR: community for node '...' is        the community table that has
//     undefined"                               no row for it
//   "ERROR: nothing to compute?\n"             --set algo1=1 ... algo6=1
//     (Leadership)
//   "Cannot open Community Detection Temp      why the spool was not made
//     file '...' for write.",                  (CItemHDWriter::lastOpenFailure),
//   "ERROR: temporary file '...': ..."         the working directory and
//                                              --workdir

#include "app/hosting/OperatorSetup.h"

#include <QString>

#include <array>

class ArcFeed;
class PinFeed;

// The value of an operator's parameter in force: its attribute in the
// element, else its default.
QString parameterInForce(const OperatorInfo& info, const XMLNode& element, const char* attribute);

class RunHints {
public:
    // The operator and its parameter element (the values in force; a
    // parameter without attribute has its default).
    RunHints(const OperatorInfo& info, const XMLNode& element);

    // The feed of an input pin (0 or 1); not owned.
    void setPin(int pin, const PinFeed* feed) { feeds_[size_t(pin)] = feed; }
    // The preparation of pin 0's table, when there is one; not owned.
    void setArcFeed(const ArcFeed* feed) { arcFeed_ = feed; }
    // Whether the run merges repeated pairs (--merge): otherwise a repeated
    // arc's message gets a hint naming --merge.
    void setMerging(bool merging) { merging_ = merging; }

    // The hint line for a log line, empty when there is none.
    QString hintFor(int level, const QString& text) const;

    // A warning for every column the operator reads that a pin's header
    // names more than once (only the first is read); for the pins whose
    // header was read.
    QStringList repeatedColumns() const;

    // How hints name a table given on the command line: "standard input"
    // for "-", else "file '<path>'".
    static QString tableName(const QString& path);

private:
    QString parameter(const char* attribute) const;
    // The pin read last, -1 when none was read.
    int lastPin() const;
    QString missingColumn(int pin, const QString& column) const;
    // The hint for a header that is Excel's "sep=" line, or one column that
    // seems to hold a delimiter; empty for any other header.
    QString headerShapeHint(int pin) const;
    QString badCell(int pin, const QString& column, const QString& cell, bool weight) const;
    QString rowPlace(int pin) const;

    OperatorInfo info_;
    XMLNode element_;
    std::array<const PinFeed*, 2> feeds_{};
    const ArcFeed* arcFeed_ = nullptr;
    bool merging_ = false;
};
