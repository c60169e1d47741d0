// CsvReader reading ahead (CsvBlockPipeline, CsvBlock) against the same
// reader on the caller's thread, its oracle: random tables with quotes,
// CRLF, doubled quotes, quoted line breaks, blank lines and faults, read in
// tiny blocks so that every block boundary falls at every place, give the
// same cells, converted values, line numbers and faults.
#include "app/table/CsvBlock.h"
#include "app/table/CsvReader.h"
#include "app/table/GzipMember.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Everything a reader hands out, cell by cell, and how it ends.
struct Reading {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::vector<std::string>> values;  // key and double of each cell, with their ok flags
    std::vector<int64_t> lines;
    QString error;
    bool inputFault = false;
    int64_t textBytes = 0;
};

std::string valueText(const OneRow& row, int i)
{
    bool keyOk = false, numberOk = false;
    const uint32_t key = row.colAsKey(i, &keyOk);
    const double number = row.colAsDouble(i, &numberOk);
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return std::to_string(keyOk) + ":" + std::to_string(key) + ":" + std::to_string(numberOk) + ":" +
           std::to_string(bits);
}

// blockBytes 0: on the caller's thread (bufferSize as given); -1: as
// CsvReader::open reads the file.
Reading readAll(const QString& path, size_t blockBytes, int workers, size_t bufferSize = CsvReader::DefaultBufferSize)
{
    Reading r;
    std::unique_ptr<CsvReader> opened;
    if (blockBytes == size_t(-1)) {
        QString error;
        opened = CsvReader::open(path, ',', &error);
        EXPECT_TRUE(opened) << error.toStdString();
    } else {
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        opened = std::make_unique<CsvReader>(fd, path, ',', -1, bufferSize);
        if (blockBytes)
            opened->readAhead(blockBytes, workers);
    }
    CsvReader& reader = *opened;
    if (reader.readHeader()) {
        for (const QString& name : reader.header())
            r.header.push_back(name.toStdString());
        while (OneRow* row = reader.nextRow()) {
            std::vector<std::string> cells, values;
            for (int i = 0; i < row->numberOfColumns(); ++i) {
                cells.emplace_back(row->textCell(i));
                values.push_back(valueText(*row, i));
            }
            r.rows.push_back(std::move(cells));
            r.values.push_back(std::move(values));
            r.lines.push_back(reader.lineNumber());
        }
    }
    r.error = reader.errorMessage();
    r.inputFault = reader.inputFault();
    r.textBytes = reader.textBytes();
    EXPECT_EQ(reader.failed(), !r.error.isEmpty());
    EXPECT_FALSE(reader.interrupted());
    return r;
}

void expectSame(const Reading& serial, const Reading& ahead, const std::string& what)
{
    EXPECT_EQ(ahead.header, serial.header) << what;
    ASSERT_EQ(ahead.rows.size(), serial.rows.size()) << what << "\n" << serial.error.toStdString() << "\n"
                                                     << ahead.error.toStdString();
    for (size_t k = 0; k < serial.rows.size(); ++k) {
        ASSERT_EQ(ahead.rows[k], serial.rows[k]) << what << " row " << k;
        ASSERT_EQ(ahead.values[k], serial.values[k]) << what << " row " << k;
        ASSERT_EQ(ahead.lines[k], serial.lines[k]) << what << " row " << k;
    }
    EXPECT_EQ(ahead.error, serial.error) << what;
    EXPECT_EQ(ahead.inputFault, serial.inputFault) << what;
    if (serial.error.isEmpty()) {
        EXPECT_EQ(ahead.textBytes, serial.textBytes) << what;
    }
}

QString writeFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes)
{
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
    return path;
}

// One gzip member of text.
std::string gzip(const std::string& text)
{
    GzipMember member;
    std::vector<char> out;
    const size_t size = member.compress(text.data(), text.size(), out);
    return std::string(out.data(), size);
}

// A table of cells that are numbers, blanks, quoted text with delimiters,
// doubled quotes and line breaks; rows end in LF or CRLF.
std::string randomTable(std::mt19937& rng, size_t rows, size_t columns)
{
    static const char* const cells[] = {"0", "17", "4294967295", "4294967296", " 12 ", "-3", "1.5", "1e400",
                                        "nan", "inf", "0x1", "", "abc", "00000000000000000042", "2.5e-320",
                                        "\t7\t", "1,5", "a\"b", "x\ny", "\"", "\r", "9007199254740993"};
    std::string text;
    for (size_t c = 0; c < columns; ++c)
        text.append(c ? ",c" : "c").append(std::to_string(c));
    text += "\n";
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            if (c)
                text += ',';
            const std::string cell = cells[rng() % std::size(cells)];
            const bool quote = cell.find_first_of(",\"\r\n") != std::string::npos || rng() % 5 == 0;
            if (!quote) {
                text += cell;
                continue;
            }
            text += '"';
            for (const char ch : cell)
                text += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            text += '"';
        }
        text += rng() % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// The same table with one fault (or a tail) put at a random place.
std::string withFault(std::string text, std::mt19937& rng, int kind)
{
    const size_t header = text.find('\n') + 1;
    // A place where a record starts (after a '\n' outside quotes is not
    // known here: any '\n' will do, a quoted one makes another fault).
    size_t at = header;
    for (int tries = 0; tries < 40; ++tries) {
        const size_t p = text.find('\n', header + rng() % (text.size() - header));
        if (p != std::string::npos) {
            at = p + 1;
            break;
        }
    }
    switch (kind) {
    case 0: return text.insert(at, "1,2,3,4,5,6,7\n");              // too many fields
    case 1: return text.insert(at, "7\n");                          // too few
    case 2: return text.insert(at, "\"a\"b,1,2\n");                 // text after a closing quote
    case 3: return text.insert(at, "\n");                           // blank line inside
    case 4: return text.insert(at, "\r\n\n");                       // blank lines inside
    case 5: return text + "\n\r\n\n";                               // blank lines at the end
    case 6: return text + "\"open,1\n2,3\n";                        // unterminated
    case 7: return text.substr(0, text.size() - 1);                 // no last line end
    case 8: return text.insert(at, "\n") + "\"open\n";              // blank line, then unterminated
    case 9: return text.insert(at, "x\"y,1\n");                     // a quote inside unquoted text
    default: return text;
    }
}

}  // namespace

// Random tables, clean and with each fault, through blocks of every small
// size and one or several splitting threads, against the caller's-thread
// reader with a default and a tiny buffer.
TEST(CsvReadAhead, RandomTablesMatchTheReaderOnTheCallersThread)
{
    std::mt19937 rng(2024);
    QTemporaryDir dir;
    for (int table = 0; table < 24; ++table) {
        const size_t columns = 1 + rng() % 3;
        std::string text = randomTable(rng, 40 + rng() % 200, columns);
        const int kind = table % 11;  // 10: clean
        text = withFault(text, rng, kind);
        if (table % 4 == 3)
            text.insert(0, "\xEF\xBB\xBF");
        const QString path = writeFile(dir, std::string("t").append(std::to_string(table)), text);
        const Reading serial = readAll(path, 0, 0);
        EXPECT_EQ(readAll(path, 0, 0, 5).rows, serial.rows);
        for (const size_t block : {size_t(4), size_t(5), size_t(9), size_t(31), size_t(200), size_t(4096)})
            for (const int workers : {1, 3})
                expectSame(serial, readAll(path, block, workers),
                           "table " + std::to_string(table) + " kind " + std::to_string(kind) + " block " +
                               std::to_string(block) + " workers " + std::to_string(workers));
    }
}

// The fuzz seeds, a table of small tables that each show one rule, and
// gzip input (whole, and cut short: the rows before the fault and the fault
// are the same).
TEST(CsvReadAhead, SeedsAndGzipMatchTheReaderOnTheCallersThread)
{
    QTemporaryDir dir;
    std::vector<QString> paths;
    const QDir seeds(QStringLiteral(SNA_SOURCE_DIR "/fuzz/corpus/csv_reader"));
    for (const QString& name : seeds.entryList(QDir::Files))
        paths.push_back(seeds.filePath(name));
    ASSERT_FALSE(paths.empty());
    const char* const small[] = {
        "A,B\n1,2\n\n",           "A,B\n1,2\n\n3,4\n",        "A,B\n\n\n\"x\n",           "A,B\n\"\"\"\",\"a\nb\"\r\n",
        "A,B\n1,\"2\"\"\n",      "A,B\n1,2\r",                "A,B\n\r\n1,2\n",          "A\n\"\"\n\n",
        "A,B\n\"a\"\"\"\"b\",c\n", "A,B\n1,2\n3,\"4\n5,6\n", "A,B\n\"x\ny\",2\n3,\"a\"b\n", "A\n1\n2\n3",
    };
    for (size_t k = 0; k < std::size(small); ++k)
        paths.push_back(writeFile(dir, std::string("small").append(std::to_string(k)), small[k]));
    std::mt19937 rng(5);
    const std::string text = randomTable(rng, 3000, 3);
    paths.push_back(writeFile(dir, "table.csv.gz", gzip(text)));
    paths.push_back(writeFile(dir, "twice.csv.gz", gzip(text) + gzip("1,2,3\n")));
    const std::string whole = gzip(text);
    paths.push_back(writeFile(dir, "cut.csv.gz", whole.substr(0, whole.size() / 2)));
    for (const QString& path : paths) {
        const Reading serial = readAll(path, 0, 0);
        for (const size_t block : {size_t(4), size_t(13), size_t(1000)}) {
            const Reading ahead = readAll(path, block, 2);
            if (serial.inputFault) {
                // How much of a damaged stream gets through depends on how
                // much is inflated at once: the rows are a prefix of the
                // longer reading, the fault the same.
                const Reading& shorter = ahead.rows.size() < serial.rows.size() ? ahead : serial;
                const Reading& longer = &shorter == &ahead ? serial : ahead;
                EXPECT_TRUE(std::equal(shorter.rows.begin(), shorter.rows.end(), longer.rows.begin()));
                EXPECT_EQ(ahead.error, serial.error);
                EXPECT_TRUE(ahead.inputFault);
                continue;
            }
            expectSame(serial, ahead, path.toStdString() + " block " + std::to_string(block));
        }
    }
}

// The 64 MiB row limit where the row ends, and a blank line before a row
// that is too long: the limit is met first.
TEST(CsvReadAhead, RowLimitMatchesTheReaderOnTheCallersThread)
{
    QTemporaryDir dir;
    const size_t limit = size_t(64) << 20;
    const std::string head = "A,B\n1,2\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"fits with its line end", head + std::string(limit - 3, 'x') + ",\n" + "3,4\n"},
        {"no line end at the limit", head + std::string(limit - 1, 'x') + ","},
        {"blank line, then too long", head + "\n" + std::string(limit + 10, 'y') + ",1\n"},
        {"quoted, too long", head + "\"" + std::string(limit, 'z') + "\",1\n"},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(dir, "long.csv", c.text);
        const Reading serial = readAll(path, 0, 0);
        expectSame(serial, readAll(path, size_t(1) << 20, 2), c.name);
    }
}

// A file as large as CsvReader::open reads ahead, with a fault in its last
// line: the same rows and the fault at the same line.
TEST(CsvReadAhead, OpenReadsALargeFileAheadAlike)
{
    QTemporaryDir dir;
    std::mt19937 rng(9);
    std::string text = randomTable(rng, 10, 3);
    const std::string label = "\"" + std::string(100, 'x') + "\"\"" + std::string(100, 'y') + "\"\n";
    while (text.size() < size_t(CsvReader::ReadAheadFrom) + 4096)
        text.append(std::to_string(rng() % 100000))
            .append(",")
            .append(std::to_string(rng() % 100000))
            .append(",")
            .append(label);
    text += "1,2\n";
    const QString path = writeFile(dir, "large.csv", text);
    const Reading serial = readAll(path, 0, 0);
    ASSERT_FALSE(serial.error.isEmpty());
    expectSame(serial, readAll(path, size_t(-1), 0), "opened");
}

// lastRecordEnd on its own: where the last whole record of a piece of text
// ends, quotes and all.
TEST(CsvReadAhead, LastRecordEnd)
{
    struct Case {
        const char* text;
        size_t end;
    };
    const Case cases[] = {
        {"a,b\nc,d\ne", 8},   {"a,b", 0},          {"\"a\nb\",c\nd", 8}, {"\"a\nb", 0},
        {"x\"y\nz", 4},        {"\"a\"\"\n\",b\n", 9}, {"a\n\"", 2},         {"a\n\"b\"", 2},
        {"\"\"\n", 3},         {"a,\"b\"\n\"c", 6},  {"\n\n", 2},          {"a\"\nb\"\n", 6},
    };
    for (const Case& c : cases) {
        int64_t examined = 0;
        EXPECT_EQ(lastRecordEnd(c.text, std::strlen(c.text), ',', &examined), c.end) << c.text;
    }
}
