// CsvReader: RFC 4180 tables read back cell for cell (against a simple
// reference writer, across buffer refills and gzip), every malformed table
// failing with its line, and the header columns the editor offers read
// through the same reader.
#include "app/table/CsvReader.h"
#include "app/table/TableHeader.h"
#include "app/table/UnquotedFields.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Table = std::vector<std::vector<std::string>>;

// Quotes a cell the way RFC 4180 allows (always, when asked).
std::string quoteCell(const std::string& cell, char delimiter, bool always)
{
    const bool needs = cell.find_first_of(std::string("\"\r\n") + delimiter) != std::string::npos ||
                       (!cell.empty() && cell.front() == '"');
    if (!needs && !always)
        return cell;
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string writeTable(const Table& table, char delimiter, const char* lineEnd, std::mt19937& rng)
{
    std::string text;
    for (const auto& row : table) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i)
                text += delimiter;
            text += quoteCell(row[i], delimiter, rng() % 4 == 0);
        }
        text += lineEnd;
    }
    return text;
}

QString writeFile(const QTemporaryDir& dir, const char* name, const std::string& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes.data(), qint64(bytes.size()));
    return path;
}

QString writeGzip(const QTemporaryDir& dir, const char* name, const std::string& bytes)
{
    const QString path = dir.filePath(name);
    gzFile f = gzopen(path.toLocal8Bit().constData(), "wb");
    gzwrite(f, bytes.data(), unsigned(bytes.size()));
    gzclose(f);
    return path;
}

// Reads every row; *error gets the failure message. A buffer size other
// than the default builds the reader on the file directly.
Table readTable(const QString& path, char delimiter, QString* error = nullptr,
                size_t bufferSize = CsvReader::DefaultBufferSize)
{
    QString openError;
    std::unique_ptr<CsvReader> reader;
    if (bufferSize == CsvReader::DefaultBufferSize) {
        reader = CsvReader::open(path, delimiter, &openError);
    } else {
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            reader = std::make_unique<CsvReader>(fd, path, delimiter, -1, bufferSize);
    }
    EXPECT_TRUE(reader) << openError.toStdString();
    Table table;
    if (!reader)
        return table;
    if (!reader->readHeader()) {
        if (error)
            *error = reader->errorMessage();
        return table;
    }
    std::vector<std::string> header;
    for (const QString& name : reader->header())
        header.push_back(name.toStdString());
    table.push_back(header);
    while (OneRow* row = reader->nextRow()) {
        std::vector<std::string> cells;
        for (int i = 0; i < row->numberOfColumns(); ++i)
            cells.emplace_back(row->textCell(i));
        table.push_back(cells);
    }
    if (error)
        *error = reader->errorMessage();
    EXPECT_EQ(reader->failed(), !reader->errorMessage().isEmpty());
    return table;
}

Table randomTable(std::mt19937& rng, size_t rows, size_t columns)
{
    static const std::string alphabet = "abcXYZ019 ,;\t\"\r\n.-\xc3\xa9";
    Table table;
    for (size_t r = 0; r <= rows; ++r) {
        std::vector<std::string> row;
        for (size_t c = 0; c < columns; ++c) {
            std::string cell;
            const size_t length = rng() % 12;
            for (size_t k = 0; k < length; ++k)
                cell += alphabet[rng() % alphabet.size()];
            if (r == 0) {  // names are UTF-8 text
                char name[24];
                std::snprintf(name, sizeof name, "h%zu", c);
                cell = name;
            }
            row.push_back(cell);
        }
        // A one-column row whose only cell is empty would be a blank line.
        if (columns == 1 && row[0].empty())
            row[0].push_back('x');  // (it is empty)
        table.push_back(row);
    }
    return table;
}

}  // namespace

TEST(CsvReader, RandomQuotedTablesReadBackExactly)
{
    // About 10 MB: the rows cross the 4 MiB buffer's refills at every
    // possible place, also inside quoted fields with line breaks.
    std::mt19937 rng(7);
    QTemporaryDir dir;
    for (char delimiter : {',', '\t', ';'}) {
        for (const char* lineEnd : {"\n", "\r\n"}) {
            const Table table = randomTable(rng, 60000, 1 + rng() % 6);
            const std::string text = writeTable(table, delimiter, lineEnd, rng);
            QString error;
            EXPECT_EQ(readTable(writeFile(dir, "t.csv", text), delimiter, &error), table);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(readTable(writeGzip(dir, "t.csv.gz", text), delimiter, &error), table);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
    }
}

TEST(CsvReader, HeaderDetailsAndLongRows)
{
    QTemporaryDir dir;
    // BOM, CRLF, a last line without a line end, trailing blank lines.
    Table t = readTable(writeFile(dir, "a.csv", "\xEF\xBB\xBF" "A,\"B\"\r\n1,2\r\n3,4"), ',');
    EXPECT_EQ(t, Table({{"A", "B"}, {"1", "2"}, {"3", "4"}}));
    t = readTable(writeFile(dir, "b.csv", "A,B\n1,2\n\n\r\n\n"), ',');
    EXPECT_EQ(t, Table({{"A", "B"}, {"1", "2"}}));
    // Empty cells, and a quote inside an unquoted cell taken as it stands.
    t = readTable(writeFile(dir, "c.csv", "A,B,C\n,,\na\"b,\"\",x\n"), ',');
    EXPECT_EQ(t, Table({{"A", "B", "C"}, {"", "", ""}, {"a\"b", "", "x"}}));
    // A cell longer than the whole buffer.
    const std::string big(9 << 20, 'z');
    t = readTable(writeFile(dir, "d.csv", "A,B\n\"" + big + "\",1\n2," + big + "\n"), ',');
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1][0], big);
    EXPECT_EQ(t[2][1], big);
}

// A row far longer than one read of a pipe (64 KiB) is examined a bounded
// number of times, not once more after every read: the splitters resume
// where they stopped. Counted, not timed.
TEST(CsvReader, LongRowsThroughAPipeAreExaminedOnce)
{
    const std::string big(size_t(8) << 20, 'z');
    std::string quotedBig = "\"";
    for (size_t i = 0; i < big.size(); i += 4096)
        quotedBig += big.substr(i, 4094) + "\"\"";  // doubled quotes all along
    quotedBig += "\"";
    const std::string quotedBigText = [&] {
        std::string t;
        for (size_t i = 0; i < big.size(); i += 4096)
            t += big.substr(i, 4094) + "\"";
        return t;
    }();
    const struct {
        const char* name;
        std::string text;
        Table expected;
    } cases[] = {
        {"plain cell", "A,B\n1," + big + "\n2,3\n", {{"A", "B"}, {"1", big}, {"2", "3"}}},
        {"quoted cell", "A,B\n" + quotedBig + ",1\n2,3\n", {{"A", "B"}, {quotedBigText, "1"}, {"2", "3"}}},
        {"quoted cell over lines", "A,B\n1,\"" + big + "\n" + big + "\"\n", {{"A", "B"}, {"1", big + "\n" + big}}},
        {"header", big + ",B\n1,2\n", {{big, "B"}, {"1", "2"}}},
        {"quoted header", "A," + quotedBig + "\n1,2\n", {{"A", quotedBigText}, {"1", "2"}}},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread feeder([&] {
            for (size_t done = 0; done < c.text.size();) {
                const ssize_t n = ::write(fds[1], c.text.data() + done, std::min<size_t>(4096, c.text.size() - done));
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            ::close(fds[1]);
        });
        CsvReader reader(fds[0], QStringLiteral("pipe"), ',');
        Table table;
        if (reader.readHeader()) {
            std::vector<std::string> header;
            for (const QString& name : reader.header())
                header.push_back(name.toStdString());
            table.push_back(header);
            while (OneRow* row = reader.nextRow()) {
                std::vector<std::string> cells;
                for (int i = 0; i < row->numberOfColumns(); ++i)
                    cells.emplace_back(row->textCell(i));
                table.push_back(cells);
            }
        }
        feeder.join();
        EXPECT_FALSE(reader.failed()) << c.name << ": " << reader.errorMessage().toStdString();
        EXPECT_TRUE(table == c.expected) << c.name;
        EXPECT_EQ(reader.textBytes(), int64_t(c.text.size())) << c.name;
        // Every splitter pass is counted; a rescan per read would examine
        // the row about (8 MiB / 64 KiB) / 2 = 64 times over.
        EXPECT_LE(reader.examinedBytes(), 5 * reader.textBytes()) << c.name;
        EXPECT_GE(reader.examinedBytes(), reader.textBytes()) << c.name;
    }
}

TEST(CsvReader, MalformedTablesFailWithTheirLine)
{
    struct Case {
        std::string text;
        const char* message;  // after "ERROR: file '<path>' "
        size_t rowsBefore;    // rows read before the fault
    };
    const std::vector<Case> cases = {
        {"A,B\n1,2\n3,\"4\n5,6\n", "line 3: unterminated quoted field.", 1},
        {"A,B\n1,2\n3\n", "line 3: 1 field where the header has 2.", 1},
        {"A,B\n1,2,3\n", "line 2: 3 fields where the header has 2.", 0},
        {"A,B\n\"x\ny\",2\n3,\"a\"b\n", "line 4: text after a closing quote.", 1},
        {"A,B\n1,2\n\n3,4\n", "line 3: blank line inside the table.", 1},
        {"", "line 1: no header line.", 0},
        {"\n1,2\n", "line 1: empty header line.", 0},
        // Compressions other than gzip, by their magic.
        {"BZh91AY&SY\x01\x02\x03", "is bzip2-compressed: sna reads plain or gzip-compressed tables; decompress "
                                  "it first (bzip2 -dc FILE | sna run ... --arcs -, or --communities -).", 0},
        {std::string("\xFD" "7zXZ\0\0\x04\xE6", 9), "is xz-compressed: sna reads plain or gzip-compressed "
                                                  "tables; decompress it first (xz -dc FILE | sna run ... --arcs -, "
                                                  "or --communities -).", 0},
        {"\x28\xB5\x2F\xFD\x24\x05", "is zstd-compressed: sna reads plain or gzip-compressed tables; "
                                   "decompress it first (zstd -dc FILE | sna run ... --arcs -, or --communities -).",
         0},
        {"PK\x03\x04\x14\x00\x08", "is zip-compressed: sna reads plain or gzip-compressed tables; decompress "
                               "it first (unzip -p FILE | sna run ... --arcs -, or --communities -).", 0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = writeFile(dir, "bad.csv", c.text);
        QString error;
        const Table t = readTable(path, ',', &error);
        EXPECT_EQ(error, QStringLiteral("ERROR: file '%1' %2").arg(path, QString::fromLatin1(c.message))) << c.text;
        EXPECT_EQ(t.empty() ? 0 : t.size() - 1, c.rowsBefore) << c.text;
    }
    // Text that only starts like a magic is a table.
    for (const char* text : {"BZh9,B\n1,2\n", "PK,B\n1,2\n", "BZh91AY&S,B\n1,2\n"}) {
        QString error;
        const Table t = readTable(writeFile(dir, "near.csv", text), ',', &error);
        EXPECT_TRUE(error.isEmpty()) << text << ": " << error.toStdString();
        EXPECT_EQ(t.size(), size_t(2)) << text;
    }
    // A damaged gzip stream is a fault too, not a short table.
    std::string table = "A,B\n";
    for (int i = 0; i < 20000; ++i)
        table += std::to_string(i) + "," + std::to_string(i * 7) + "\n";
    const QString gz = writeGzip(dir, "t.gz", table);
    QFile f(gz);
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    f.close();
    const QString cut = writeFile(dir, "cut.gz", bytes.left(bytes.size() / 2).toStdString());
    QString error;
    readTable(cut, ',', &error);
    EXPECT_EQ(error, QStringLiteral("ERROR: file '%1': truncated gzip data.").arg(cut));
}

// The buffer's first size changes how much is read at once, never what is
// read: tiny buffers cut every row, quote and line end at every place and
// double many times, and give the rows and the faults of the default one.
TEST(CsvReader, AnyBufferSizeReadsTheSameTable)
{
    std::mt19937 rng(11);
    QTemporaryDir dir;
    std::vector<QString> paths;
    for (const char* lineEnd : {"\n", "\r\n"}) {
        const std::string text = writeTable(randomTable(rng, 300, 1 + rng() % 4), ',', lineEnd, rng);
        paths.push_back(writeFile(dir, lineEnd[1] ? "crlf.csv" : "lf.csv", text));
        paths.push_back(writeGzip(dir, lineEnd[1] ? "crlf.csv.gz" : "lf.csv.gz", text));
    }
    const char* malformed[] = {"\xEF\xBB\xBF" "A,B\n1,2", "A,B\n1,2\n3,\"4\n5,6\n", "A,B\n1,2\n\n3,4\n",
                               "A,B\n\"x\ny\",2\n3,\"a\"b\n", "A,B\n1,2\n\n\r\n\n", "\n1,2\n", "A",
                               "BZh91AY&SY,B\n1,2\n", "PK\x03\x04,B\n1,2\n", "BZh9,B\n1,2\n"};
    for (const char* text : malformed)
        paths.push_back(writeFile(dir, ("m" + std::to_string(paths.size()) + ".csv").c_str(), text));
    for (const QString& path : paths) {
        QString expectedError;
        const Table expected = readTable(path, ',', &expectedError);
        for (size_t bufferSize : {size_t(1), size_t(4), size_t(5), size_t(7), size_t(64), size_t(1000)}) {
            SCOPED_TRACE(path.toStdString() + " buffer " + std::to_string(bufferSize));
            QString error;
            EXPECT_EQ(readTable(path, ',', &error, bufferSize), expected);
            EXPECT_EQ(error, expectedError);
        }
    }
}

// The rows, lines and faults a reader gives, taken either through nextRow
// alone or, when takePlain, also as plain lines split by the taker (a
// random number of them each time, the rest through nextRow).
struct ReadRecord {
    std::vector<std::pair<int64_t, std::vector<std::string>>> rows;
    QString error;
    int64_t examined = 0;
    int64_t lastLine = 0;
    bool operator==(const ReadRecord&) const = default;
};

ReadRecord readRecord(const QString& path, char delimiter, size_t bufferSize, bool takePlain, std::mt19937& rng)
{
    ReadRecord record;
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    CsvReader reader(fd, path, delimiter, -1, bufferSize);
    if (!reader.readHeader()) {
        record.error = reader.errorMessage();
        return record;
    }
    const size_t n = size_t(reader.header().size());
    std::vector<std::string_view> cells(n);
    while (true) {
        if (takePlain) {
            const CsvReader::PlainLines text = reader.plainLines();
            const int64_t most = int64_t(rng() % 50);
            char* p = text.begin;
            std::vector<std::vector<std::string>> taken;
            while (p < text.end && int64_t(taken.size()) < most) {
                size_t k = 0;
                char* f = p;
                char* const q = splitUnquotedFieldsBytes(p, delimiter, n, cells.data(), k, f);
                char* lineEnd = q;
                if (lineEnd > f && lineEnd[-1] == '\r')
                    --lineEnd;
                if (*q == '"' || k + 1 != n || (k == 0 && lineEnd == p))
                    break;
                cells[k] = std::string_view(f, size_t(lineEnd - f));
                taken.emplace_back(cells.begin(), cells.end());
                p = q + 1;
            }
            reader.takePlainRows(size_t(p - text.begin), int64_t(taken.size()));
            for (size_t i = 0; i < taken.size(); ++i)
                record.rows.emplace_back(reader.lineNumber() - int64_t(taken.size() - 1 - i), std::move(taken[i]));
        }
        const OneRow* row = reader.nextRow();
        if (!row)
            break;
        std::vector<std::string> cellsOfRow;
        for (int i = 0; i < row->numberOfColumns(); ++i)
            cellsOfRow.emplace_back(row->textCell(i));
        record.rows.emplace_back(reader.lineNumber(), std::move(cellsOfRow));
    }
    record.error = reader.errorMessage();
    record.examined = reader.examinedBytes();
    record.lastLine = reader.lineNumber();
    return record;
}

// A taker that splits the plain lines itself gets the rows, their lines,
// the faults and the bytes examined of nextRow alone, at any buffer size,
// on random tables (quotes, line breaks in quotes, CRLF) and malformed ones.
TEST(CsvReader, PlainLinesTakenByTheCallerReadAsNextRow)
{
    std::mt19937 rng(23);
    QTemporaryDir dir;
    std::vector<QString> paths;
    for (const char* lineEnd : {"\n", "\r\n"})
        for (size_t columns = 1; columns <= 4; ++columns)
            paths.push_back(writeFile(dir, ("t" + std::to_string(paths.size()) + ".csv").c_str(),
                                      writeTable(randomTable(rng, 400, columns), ',', lineEnd, rng)));
    const char* malformed[] = {"A,B\n1,2\n3,\"4\n5,6\n", "A,B\n1,2\n\n3,4\n", "A,B\n1,2\n\n\r\n\n",
                               "A,B\n1,2\n3\n4,5\n", "A,B\n1,2\n3,4,5\n", "A,B\n1,2\r\n,\r\n3,4",
                               "A,B\n\"x\ny\",2\n3,4\n5,\"a\"b\n", "A\n1\n\n2\n", "A\n1\n\r\n"};
    for (const char* text : malformed)
        paths.push_back(writeFile(dir, ("m" + std::to_string(paths.size()) + ".csv").c_str(), text));
    for (const QString& path : paths)
        for (size_t bufferSize : {size_t(5), size_t(64), size_t(1000), CsvReader::DefaultBufferSize}) {
            SCOPED_TRACE(path.toStdString() + " buffer " + std::to_string(bufferSize));
            const ReadRecord expected = readRecord(path, ',', bufferSize, false, rng);
            for (int round = 0; round < 3; ++round)
                EXPECT_EQ(readRecord(path, ',', bufferSize, true, rng), expected);
        }
}

TEST(CsvHeaderColumns, ReadThroughTheTableReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string big(size_t(5) << 20, 'x');  // a header longer than the reader's buffer
    const struct {
        const char* name;
        std::string bytes;
        bool gzip;
        QStringList columns;  // empty: the error below
        const char* error;    // %1 is the path
    } cases[] = {
        {"plain.csv", "A,B,Weight\n1,2,3\n", false, {"A", "B", "Weight"}, ""},
        {"quoted.csv", "From,\"Call, \"\"long\"\"\",Seconds\r\n1,2,3\r\n", false,
         {"From", "Call, \"long\"", "Seconds"}, ""},
        {"break.csv", "\"a\nb\",c", false, {"a\nb", "c"}, ""},
        {"bom.csv", "\xEF\xBB\xBF" "A;B,C\r\n", false, {"A;B", "C"}, ""},
        {"tabs.TSV", "A\tB,C\tD\n", false, {"A", "B,C", "D"}, ""},
        {"tabs.tab.gz", "\xEF\xBB\xBF" "A\tB\tWeight\n1\t2\t3\n", true, {"A", "B", "Weight"}, ""},
        {"named.csv", "A\tB\n", true, {"A\tB"}, ""},  // gzip whatever the name says
        {"long.csv", big + ",y\n", false, {QString::fromStdString(big), "y"}, ""},
        {"empty.csv", "", false, {}, "'%1' has no header line"},
        {"blank.csv", "\r\nA,B\n", false, {}, "'%1' has no header line"},
        {"bomonly.csv", "\xEF\xBB\xBF", false, {}, "'%1' has no header line"},
        {"emptygz.csv.gz", "", true, {}, "'%1' has no header line"},
        {"open.csv", "\"A,B\n", false, {}, "'%1' has no header line"},
        {"notgzip.csv", "\x1f\x8b" "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n", false, {}, "cannot read '%1'"},
    };
    for (const auto& c : cases) {
        const QString path = c.gzip ? writeGzip(dir, c.name, c.bytes) : writeFile(dir, c.name, c.bytes);
        QString error;
        EXPECT_EQ(csvHeaderColumns(path, &error), c.columns) << c.name;
        EXPECT_EQ(error, c.columns.isEmpty() ? QString::fromUtf8(c.error).arg(path) : QString()) << c.name;
    }

    // Files that cannot be opened or read; "-" names a file, not standard input.
    const struct {
        QString path;
        const char* error;
    } unreadable[] = {
        {dir.filePath("absent.csv"), "cannot open '%1'"},
        {QStringLiteral("-"), "cannot open '%1'"},
        {dir.path(), "cannot read '%1'"},
    };
    for (const auto& c : unreadable) {
        QString error;
        EXPECT_TRUE(csvHeaderColumns(c.path, &error).isEmpty()) << c.path.toStdString();
        EXPECT_EQ(error, QString::fromUtf8(c.error).arg(c.path));
    }
    EXPECT_TRUE(csvHeaderColumns(dir.filePath("absent.csv")).isEmpty());  // no error wanted
}
