#include "app/hosting/Hints.h"

#include "app/hosting/ArcFeed.h"
#include "app/hosting/PinFeed.h"
#include "host/HDFile.h"
#include "host/OneRow.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kListedColumns = 12;

// The parameters naming the columns each input pin is read by, in the order
// the operators look them up.
const char* const kPinColumns[2][3] = {{"a", "b", "w"}, {"nodeID", "communityID", nullptr}};

// The text between prefix and suffix when text is prefix + ... + suffix.
bool between(const QString& text, const QString& prefix, const QString& suffix, QString* middle)
{
    if (text.size() < prefix.size() + suffix.size() || !text.startsWith(prefix) || !text.endsWith(suffix))
        return false;
    *middle = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
    return true;
}

QString quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// The first kListedColumns names, quoted, and how many there are beyond.
QString quotedList(const QStringList& names)
{
    QStringList shown;
    for (qsizetype i = 0; i < names.size() && i < kListedColumns; ++i)
        shown << quoted(names[i]);
    QString list = shown.join(QStringLiteral(", "));
    if (names.size() > kListedColumns)
        list += QStringLiteral(", ... (%1 columns)").arg(names.size());
    return list;
}

// The delimiter a one-column header seems to hold: the most frequent of the
// usual ones; 0 when it holds none.
char likelyDelimiter(const QString& header)
{
    char best = 0;
    qsizetype most = 0;
    for (const char c : {',', ';', '\t', '|'}) {
        const qsizetype n = header.count(QLatin1Char(c));
        if (n > most) {
            most = n;
            best = c;
        }
    }
    return best;
}

}  // namespace

RunHints::RunHints(const OperatorInfo& info, const XMLNode& element) : info_(info), element_(element) {}

QString RunHints::tableName(const QString& path)
{
    return path == QLatin1String("-") ? QStringLiteral("standard input") : QStringLiteral("file ") + quoted(path);
}

QString parameterInForce(const OperatorInfo& info, const XMLNode& element, const char* attribute)
{
    if (const auto value = element.getAttribute(attribute))
        return *value;
    const SnaParameter* p = OperatorSetup::findParameter(info, QString::fromLatin1(attribute));
    return p ? QString::fromLatin1(p->defaultText) : QString();
}

QString RunHints::parameter(const char* attribute) const { return parameterInForce(info_, element_, attribute); }

int RunHints::lastPin() const
{
    int pin = -1;
    uint64_t last = 0;
    for (int i = 0; i < 2; ++i)
        if (feeds_[size_t(i)] && feeds_[size_t(i)]->lastRead() > last) {
            last = feeds_[size_t(i)]->lastRead();
            pin = i;
        }
    return pin;
}

QString RunHints::hintFor(int level, const QString& text) const
{
    if (level != 1)
        return QString();
    QString pair;
    const QString line = text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
    if (!merging_ && between(line, QStringLiteral("Error: Arc("), QStringLiteral(") is duplicated"), &pair)) {
        // "a,a": a node joined to itself (an identifier may hold commas, so
        // the two halves are compared).
        const qsizetype half = pair.size() / 2;
        const bool selfLoop = pair.size() % 2 == 1 && pair[half] == QLatin1Char(',') && pair.left(half) == pair.mid(half + 1);
        return selfLoop ? QStringLiteral("hint: a row of the arc table joins a node to itself; "
                                         "--merge sum|max|min|count|first drops such rows")
                        : QStringLiteral("hint: the arc table holds this pair of nodes more than once "
                                         "(in one direction or both); --merge sum|max|min|count|first "
                                         "makes one arc of the rows of each pair");
    }
    // The arc loader's spool, in the run's working directory.
    QString spool;
    const bool cannotOpen = between(line, QStringLiteral("Cannot open Community Detection Temp file '"),
                                    QStringLiteral("' for write."), &spool);
    const QString writeFault = QStringLiteral("ERROR: temporary file '");
    if (!cannotOpen && line.startsWith(writeFault))
        spool = line.mid(writeFault.size()).section(QStringLiteral("': "), 0, 0);
    if (!spool.isEmpty()) {
        const QString reason = cannotOpen ? CItemHDWriter::lastOpenFailure() : QString();
        return QStringLiteral("hint: %1the arcs' spool (16 bytes per arc) goes to the working directory '%2': "
                              "choose one with room and write permission with --workdir DIR")
            .arg(reason.isEmpty() ? QString() : reason + QStringLiteral("; "), QFileInfo(spool).path());
    }
    if (text == QLatin1String("ERROR: nothing to compute?\n") && info_.typeName == QLatin1String("Leadership"))
        return QStringLiteral("hint: request at least one variant: --set algo1=1 ... --set algo6=1 "
                              "(see: sna describe Leadership)");
    const int pin = lastPin();
    if (pin < 0)
        return QString();
    QString middle;
    if (between(text, QStringLiteral("ERROR: column '"), QStringLiteral("' not found.\n"), &middle))
        return missingColumn(pin, middle);
    // The table reader's fault of a row longer than the header.
    static const QRegularExpression longRow(
        QStringLiteral("^ERROR: file '.*' line \\d+: \\d+ fields where the header has [12]\\.$"));
    if (longRow.match(line).hasMatch())
        return headerShapeHint(pin);
    if (pin == 1 && between(line, QStringLiteral("ERROR: community for node '"), QStringLiteral("' is undefined"),
                            &middle))
        return QStringLiteral("hint: %1 has no row for node %2, which the arc table has: every node of the arcs needs "
                              "a community")
            .arg(feeds_[1]->displayName(), quoted(middle));
    if (between(text, QStringLiteral("ERROR: multiply defined && inconsistent community for node '"),
                QStringLiteral("'."), &middle))
        return QStringLiteral("hint: %1; an earlier row gives node %2 another community").arg(rowPlace(pin), quoted(middle));
    // The row messages name a column the operator's parameters give.
    for (const char* attribute : kPinColumns[pin]) {
        if (!attribute)
            continue;
        const QString column = parameter(attribute);
        const QString head = QStringLiteral("ERROR: column '") + column;
        QString cell;
        if (between(text, head + QStringLiteral("' contains an invalid number '"), QStringLiteral("'."), &cell))
            return badCell(pin, attribute, cell, false);
        if (between(text, head + QStringLiteral("' contains an invalid number '"), QStringLiteral("'.\n"), &cell))
            return badCell(pin, attribute, cell, true);
        if (between(text, head + QStringLiteral("' contains a negative number '"), QStringLiteral("'.\n"), &cell))
            return QStringLiteral("hint: %1; weights are numbers of 0 or more").arg(rowPlace(pin));
    }
    return QString();
}

QString RunHints::rowPlace(int pin) const
{
    const PinFeed* feed = feeds_[size_t(pin)];
    const int64_t line = feed->lineOfLastRow();
    if (line > 0)
        return QStringLiteral("the row at line %1 of %2").arg(line).arg(feed->displayName());
    return QStringLiteral("row %1 of %2").arg(feed->rows()).arg(feed->displayName());
}

QString RunHints::badCell(int pin, const QString& attribute, const QString& cell, bool weight) const
{
    const QString place = rowPlace(pin);
    if (weight)
        return QStringLiteral("hint: %1; a weight is a decimal number of 0 or more, with a point before its "
                              "decimals (2, 0.5, 1e-3)")
            .arg(place);
    if (attribute == QLatin1String("communityID"))
        return QStringLiteral("hint: %1; communities are integers from 0 to 4294967295").arg(place);
    // An empty or overlong cell is no identifier however they are numbered.
    const bool noText = cell.trimmed().isEmpty() || cell.toUtf8().size() > qsizetype(IdentifierMap::kMaxLength);
    if (pin == 0 && ((arcFeed_ && arcFeed_->anyIdentifier()) || noText))
        return QStringLiteral("hint: %1; a node identifier is a text of 1 to %2 bytes, blanks around it not counted")
            .arg(place)
            .arg(IdentifierMap::kMaxLength);
    uint32_t key = 0;
    const QString maxNodeIdx = parameter("maxNodeIdx");
    if (pin == 0 && cell::parseKey(cell.toStdString(), &key))
        return QStringLiteral("hint: %1; %2 is above maxNodeIdx (%3): use --ids dense to number any identifiers "
                              "densely, or raise the limit with --set maxNodeIdx=N (N up to 4294967295)")
            .arg(place, quoted(cell), maxNodeIdx);
    return QStringLiteral("hint: %1; node identifiers are integers from 0 to maxNodeIdx (%2): "
                          "use --ids dense for any other identifiers (phone numbers, 64-bit numbers, names)")
        .arg(place, maxNodeIdx);
}

QStringList RunHints::repeatedColumns() const
{
    QStringList warnings;
    for (int pin = 0; pin < 2; ++pin) {
        const OneRow* header = feeds_[size_t(pin)] ? feeds_[size_t(pin)]->layout() : nullptr;
        if (!header)
            continue;
        const QStringList names = header->colNames();
        QStringList seen;
        for (const char* attribute : kPinColumns[pin]) {
            const QString column = attribute ? parameter(attribute) : QString();
            const qsizetype times = names.count(column);
            if (column.isEmpty() || seen.contains(column) || times < 2)
                continue;
            seen << column;
            warnings << QStringLiteral("sna: warning: the header of %1 names %2 %3; the run read the first of them "
                                       "(column %4)")
                            .arg(feeds_[size_t(pin)]->displayName(), quoted(column),
                                 times == 2 ? QStringLiteral("twice") : QStringLiteral("%1 times").arg(times))
                            .arg(names.indexOf(column) + 1);
        }
    }
    return warnings;
}

QString RunHints::headerShapeHint(int pin) const
{
    const PinFeed* feed = feeds_[size_t(pin)];
    const OneRow* header = feed->layout();
    if (!header)
        return QString();
    // "sep=;" alone, or "sep=" and an empty column when the line's
    // delimiter is the run's.
    const QStringList names = header->colNames();
    const QString first = names.value(0);
    if (first.startsWith(QLatin1String("sep=")) &&
        ((names.size() == 1 && first.size() == 5) || (names.size() == 2 && first.size() == 4 && names[1].isEmpty())))
        return QStringLiteral("hint: the first line of %1 is a spreadsheet's delimiter line (sep=), not the header: "
                              "remove it (tail -n +2 FILE | sna run ... %2 -)")
            .arg(feed->displayName(), pin == 0 ? QStringLiteral("--arcs") : QStringLiteral("--communities"));
    const char d = names.size() == 1 ? likelyDelimiter(first) : 0;
    if (!d)
        return QString();
    return QStringLiteral("hint: the header of %1 is one column, %2: give its delimiter with --delimiter '%3'%4")
        .arg(feed->displayName(), quoted(first), d == '\t' ? QStringLiteral("\\t") : QString(QLatin1Char(d)),
             feeds_[0] && feeds_[1] ? QStringLiteral(" (one delimiter for both tables of the run)") : QString());
}

QString RunHints::missingColumn(int pin, const QString& column) const
{
    const PinFeed* feed = feeds_[size_t(pin)];
    const OneRow* header = feed->layout();
    if (!header)
        return QString();
    const QStringList names = header->colNames();
    // Every other byte NUL: text of two bytes a character.
    for (const QString& name : names)
        if (name.contains(QChar(0)))
            return QStringLiteral("hint: the header of %1 holds NUL bytes: the table looks like UTF-16 text; save it "
                                  "as UTF-8 (iconv -f UTF-16 -t UTF-8)")
                .arg(feed->displayName());
    if (const QString hint = headerShapeHint(pin); !hint.isEmpty())
        return hint;
    // An arc table of node columns only: no column can be the weight.
    if (pin == 0 && column == parameter("w") &&
        std::all_of(names.begin(), names.end(),
                    [this](const QString& name) { return name == parameter("a") || name == parameter("b"); }))
        return QStringLiteral("hint: the header of %1 has the columns %2 and no weight column: add one (weights "
                              "above 0; 1 for every arc of an unweighted graph), named 'Weight' or with --set w=COLUMN")
            .arg(feed->displayName(), quotedList(names));
    // The parameters of the pin that name a column the header lacks, the
    // reported one among them: all of them fixed at once.
    // A header name that is the column with blanks around it is named as
    // it stands.
    QStringList sets;
    bool blanks = false;
    for (const char* candidate : kPinColumns[pin]) {
        if (!candidate)
            continue;
        const QString wanted = parameter(candidate);
        if (wanted != column && names.contains(wanted))
            continue;
        const auto padded = std::find_if(names.begin(), names.end(), [&wanted](const QString& name) {
            return name != wanted && name.trimmed() == wanted;
        });
        blanks = blanks || padded != names.end();
        sets << (padded != names.end() ? QStringLiteral("--set '%1=%2'").arg(QString::fromLatin1(candidate), *padded)
                                       : QStringLiteral("--set %1=COLUMN").arg(QString::fromLatin1(candidate)));
    }
    QString hint = QStringLiteral("hint: the header of %1 has the columns %2").arg(feed->displayName(), quotedList(names));
    const QString columns = sets.size() == 1 ? QStringLiteral("column") : QStringLiteral("columns");
    if (blanks)
        hint += QStringLiteral(", names with blanks around them: remove the blanks, or name the %1 as they stand with ")
                    .arg(columns) +
                sets.join(QLatin1Char(' '));
    else if (!sets.isEmpty())
        hint += QStringLiteral("; name the %1 with ").arg(columns) + sets.join(QLatin1Char(' '));
    return hint;
}
