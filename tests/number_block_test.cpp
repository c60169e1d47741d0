// Blocks of number rows kept as numbers only (parseNumberBlock) against the
// split into cells (parseCsvBlock, cell::convert), its oracle: a block is
// taken only when every record is a plain row of number identifiers and a
// weight of digits, with the same rows, lines and values; any other block
// is left as it was. And a reader that hands such blocks out
// (CsvReader::readyNumbers), taken by runs, by cells and row by row in
// turn, against the same reader on the caller's thread.
#include "app/table/CsvBlock.h"
#include "app/table/CsvReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>

namespace {

// Builds a block by hand: the text, then a zero byte that size doesn't count. With atEnd set, the
// last record may lack its line end.
std::unique_ptr<CsvBlock> blockOf(const std::string& text, bool atEnd)
{
    auto b = std::make_unique<CsvBlock>();
    b->text.assign(text.begin(), text.end());
    b->text.push_back('\0');
    b->size = text.size();
    b->atEnd = atEnd;
    return b;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal, and it accepts a NaN that has the same
// bits.
bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

}  // namespace

TEST(NumberBlock, RowsOfNumbersMatchTheCellsOtherBlocksAreLeftAlone)
{
    struct Case {
        const char* text;
        size_t columns;
        NumberColumns wanted;
        bool numbers;
    };
    const NumberColumns abw{0, 1, 2};
    // The cases mark out the limits. An identifier may be 0 but may not start with a zero
    // otherwise, while a weight may, as in 00 or 007. Both may have 15 digits but not 16; whole
    // numbers of 15 digits are exact in a double, whose exact range ends at 2^53, itself a number
    // of 16 digits. One unfit row, even the last, turns the whole block down.
    const Case cases[] = {
        {"1,2,3\n", 3, abw, true},
        {"0,5,0\n7,0,00\n", 3, abw, true},
        {"33678523655,33740911295,97\n4,4,007\n", 3, abw, true},
        {"999999999999999,1,999999999999999\n", 3, abw, true},
        {"1,2,3\n4,5,6", 3, abw, true},  // the input's last record, no line end
        {"x y,1,2,3\n,4,5,6\n", 4, {1, 2, 3}, true},  // another column of any text
        {"3,9,1\n", 3, {2, 0, 1}, true},              // columns in another order
        {"5,7\n6,8\n", 2, {0, 0, 1}, true},           // both identifiers in one column
        {"1,2,3\r\n", 3, abw, false},
        {"\"1\",2,3\n", 3, abw, false},
        {"1,2,3\n\n4,5,6\n", 3, abw, false},
        {"1,2,3\n\n", 3, abw, false},
        {"\n1,2,3\n", 3, abw, false},
        {"01,2,3\n", 3, abw, false},
        {"1,02,3\n", 3, abw, false},
        {"1,2,3.5\n", 3, abw, false},
        {"1,2,-3\n", 3, abw, false},
        {"1,2,+3\n", 3, abw, false},
        {"1,2,nan\n", 3, abw, false},
        {"1,2,1e3\n", 3, abw, false},
        {"1234567890123456,2,3\n", 3, abw, false},
        {"1,2,1234567890123456\n", 3, abw, false},
        {"1,,3\n", 3, abw, false},
        {"1,2,\n", 3, abw, false},
        {" 1,2,3\n", 3, abw, false},
        {"1,2,3 \n", 3, abw, false},
        {"a,2,3\n", 3, abw, false},
        {"1,2\n", 3, abw, false},
        {"1,2,3,4\n", 3, abw, false},
        {"1,2,3\n1,2\n", 3, abw, false},  // a fault after number rows
        {"1,2,3\n4,5,6\nbob,7,8\n", 3, abw, false},
        {"\"x\",1,2,3\n", 4, {1, 2, 3}, false},
        {"x\ry,1,2,3\n", 4, {1, 2, 3}, false},
        {"", 3, abw, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool atEnd = true;
        auto numbers = blockOf(c.text, atEnd);
        auto cells = blockOf(c.text, atEnd);
        // Kept to show that a refused block still has its original bytes, so that it can be split
        // into cells afterwards.
        const std::vector<char> before = numbers->text;
        parseCsvBlock(*cells, ',', c.columns);
        ASSERT_EQ(parseNumberBlock(*numbers, ',', c.columns, c.wanted), c.numbers);
        EXPECT_EQ(numbers->numberRows, c.numbers);
        if (!c.numbers) {
            // Only the size bytes of input are compared, without the zero byte added after them. A
            // refused block has no number rows, so the remaining checks are skipped.
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + std::ptrdiff_t(numbers->size), numbers->text.begin()));
            continue;
        }
        ASSERT_FALSE(cells->fault);
        ASSERT_EQ(numbers->rows, cells->rows);
        EXPECT_EQ(numbers->lines, cells->lines);
        EXPECT_EQ(numbers->lead, cells->lead);
        EXPECT_EQ(numbers->trailingBlank, cells->trailingBlank);
        EXPECT_FALSE(numbers->fault);
        for (size_t r = 0; r < cells->rows; ++r) {
            // A block that is taken has no blank lines and no quoted line breaks, so row r always
            // lies on line r of the block. That is why the number form can do without a list of
            // row lines.
            EXPECT_EQ(cells->rowLines[r], uint32_t(r));
            // Values lie row after row: with four columns, row 1 starts at index 4. The wanted
            // positions then pick a, b and w, so for "3,9,1" with {2, 0, 1} a is 1, b is 3 and w
            // is 9.
            const CellValue* v = cells->values.data() + r * c.columns;
            const CellValue& a = v[c.wanted.a];
            const CellValue& b = v[c.wanted.b];
            const CellValue& w = v[c.wanted.w];
            ASSERT_TRUE(a.digits && b.digits && w.numberOk) << "row " << r;
            // The two identifiers of a row lie side by side in numberIds: row 1 has a at index 2
            // and b at index 3.
            EXPECT_EQ(numbers->numberIds[2 * r], uint64_t(a.number)) << "row " << r;
            EXPECT_EQ(numbers->numberIds[2 * r + 1], uint64_t(b.number)) << "row " << r;
            EXPECT_TRUE(sameBits(numbers->numberWeights[r], w.number)) << "row " << r;
        }
        // Split again into cells, the block is as if split so at once.
        parseCsvBlock(*numbers, ',', c.columns);
        // The second split has to clear the flag, or the block would still pass for one that holds
        // numbers only.
        EXPECT_FALSE(numbers->numberRows);
        ASSERT_EQ(numbers->rows, cells->rows);
        for (size_t i = 0; i < cells->rows * c.columns; ++i)
            EXPECT_EQ(numbers->cells[i], cells->cells[i]);
    }
}

namespace {

// One row as a test saw it, in a form that is the same whether it came as numbers, as cells or
// alone.
struct Row {
    uint64_t a = 0, b = 0;
    double w = 0;
    bool numbers = false;  // a and b number identifiers, w digits
    int64_t line = 0;
    // How the row was taken: 0 from a run of numbers, 1 from a run of cells, 2 by nextRow, -1 for
    // the oracle. It only helps to read a failure message and is no part of the comparison.
    int way = -1;
    bool operator==(const Row& o) const
    {
        // Rows that aren't plain numbers are compared by flag and line alone; their a, b and w
        // don't count.
        return numbers == o.numbers && line == o.line && (!numbers || (a == o.a && b == o.b && sameBits(w, o.w)));
    }
};

// Reduces a row of cells to a Row. The caller passes the line, or 0 when it fills it in later.
Row rowOf(const OneRow& row, int64_t line)
{
    Row r;
    r.line = line;
    const CellValue a = cell::convert(row.textCell(0)), b = cell::convert(row.textCell(1));
    const std::string_view wText = row.textCell(2);
    // The flag depends on the cells, not on how the row was delivered, so a number row that
    // arrives as cells still equals the same row from a number run. A weight such as 12.5 fails on
    // its point.
    r.numbers = a.digits && b.digits && !wText.empty() && wText.size() <= 15 &&
                wText.find_first_not_of("0123456789") == std::string_view::npos;
    r.a = uint64_t(a.number);
    r.b = uint64_t(b.number);
    r.w = cell::convert(wText).number;
    return r;
}

// Number rows with, now and then, a stretch of rows of other cells:
// decimal weights, quoted cells, CRLF line ends, identifiers with leading
// zeros or of 16 digits.
std::string mixedTable(std::mt19937_64& rng, size_t rows)
{
    std::string text = "A,B,W\n";
    bool plain = true;
    for (size_t i = 0; i < rows; ++i) {
        // Plain stretches last about 1000 rows on average and mixed ones about 100, so there is
        // room for whole blocks of numbers as well as for changes between the two forms.
        if (rng() % (plain ? 1000 : 100) == 0)
            plain = !plain;
        // Values from 33600000000 up don't fit in 32 bits, so an identifier cut short anywhere on
        // the way would show.
        const std::string a = std::to_string(33600000000ull + rng() % 1000);
        const std::string b = std::to_string(rng() % 5 == 0 ? rng() % 10 : 33600000000ull + rng() % 1000);
        const std::string w = std::to_string(rng() % 100);
        // Even in a mixed stretch three rows in four stay plain, which puts number rows next to
        // rows that keep their block from being taken.
        if (plain || rng() % 4 != 0) {
            text += a + "," + b + "," + w + "\n";
            continue;
        }
        switch (rng() % 4) {
        case 0: text += a + "," + b + "," + w + ".5\n"; break;
        case 1: text += "\"" + a + "\"," + b + "," + w + "\n"; break;
        case 2: text += a + "," + b + "," + w + "\r\n"; break;
        default: text += "0" + a + ",1234567890123456," + w + "\n"; break;
        }
    }
    return text;
}

// The rows as the reader on the caller's thread hands them out.
std::vector<Row> serialRows(const QString& path)
{
    // Without a call to readAhead the reader works on the caller's thread, which makes it the
    // oracle for the other reader.
    CsvReader reader(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC), path, ',');
    std::vector<Row> rows;
    while (const OneRow* row = reader.nextRow())
        rows.push_back(rowOf(*row, reader.lineNumber()));
    // nextRow gives null at the end and also when reading fails, so the end of the loop alone
    // doesn't prove that the file was read through.
    EXPECT_FALSE(reader.failed());
    return rows;
}

}  // namespace

TEST(NumberBlock, ReaderHandsOutRowsAsNumbersAsCellsAndOneByOneAlike)
{
    QTemporaryDir dir;
    std::mt19937_64 rng(71);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string text = mixedTable(rng, 20000);
        const QString path = dir.filePath(QStringLiteral("t%1.csv").arg(round));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
        f.close();
        const std::vector<Row> want = serialRows(path);
        // The header isn't among the rows. The exact count also rules out an oracle that stopped
        // early.
        ASSERT_EQ(want.size(), size_t(20000));

        CsvReader reader(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC), path, ',');
        // The rounds use 512, 1024, 2048 and 4096 with 1, 2, 3 and 1, each over a new table, so
        // the blocks' borders fall in different places.
        reader.readAhead(size_t(1) << (9 + round), 1 + round % 3);
        ASSERT_TRUE(reader.readHeader());
        reader.wantNumbers(0, 1, 2);
        std::vector<Row> got;
        size_t asNumbers = 0;
        // Rows as numbers until the last quarter, then no more.
        while (true) {
            // From here on this is called on every turn, so repeated calls must do no harm.
            if (got.size() > 15000)
                reader.stopNumbers();
            NumberRun numbers;
            RowRun cells;
            // The draw only states a preference. When the chosen kind of run isn't ready, the turn
            // falls through to nextRow, which is also the only place where the loop can end.
            const int way = int(rng() % 3);
            if (way == 0 && reader.readyNumbers(&numbers)) {
                ASSERT_GT(numbers.rows, size_t(0));
                // Taking 1 up to all rows of the run often leaves a rest, which the next turn may
                // ask for in another form.
                const size_t n = 1 + rng() % numbers.rows;
                const size_t from = got.size();
                for (size_t r = 0; r < n; ++r) {
                    Row row;
                    row.a = numbers.ids[2 * r];
                    row.b = numbers.ids[2 * r + 1];
                    row.w = numbers.weights[r];
                    row.numbers = true;
                    // A number run carries no line numbers, so the oracle's are filled in here;
                    // the reader's own count is checked after takeRows, for the last row taken.
                    row.line = want.size() > from + r ? want[from + r].line : 0;
                    row.way = 0;
                    got.push_back(row);
                }
                reader.takeRows(n);
                asNumbers += n;
                EXPECT_EQ(reader.lineNumber(), got.back().line);
            } else if (way == 1 && reader.readyRows(&cells)) {
                const size_t n = 1 + rng() % cells.rows;
                // The cells are read after takeRows here, so this branch relies on takeRows
                // leaving the run's cells and values in place.
                reader.takeRows(n);
                for (size_t r = 0; r < n; ++r) {
                    OneRow row;
                    row.setNumberOfColumns(int(cells.columns));
                    row.setTextCells(cells.cells + r * cells.columns, cells.values + r * cells.columns);
                    got.push_back(rowOf(row, 0));
                    got.back().way = 1;
                }
                // Only the last row taken gets the reader's own line, so the comparison at the end
                // checks the count once for each run.
                got.back().line = reader.lineNumber();
                // The lines of the run's rows before its last: the oracle's.
                for (size_t r = got.size() - n; r + 1 < got.size(); ++r)
                    got[r].line = want.size() > r ? want[r].line : 0;
            } else if (const OneRow* row = reader.nextRow()) {
                got.push_back(rowOf(*row, reader.lineNumber()));
                got.back().way = 2;
            } else {
                break;
            }
        }
        EXPECT_FALSE(reader.failed()) << reader.errorMessage().toStdString();
        // Without this the test could pass with nearly every row delivered as cells, and the
        // number runs would go untested.
        EXPECT_GT(asNumbers, size_t(1000));
        ASSERT_EQ(got.size(), want.size());
        for (size_t r = 0; r < want.size(); ++r)
            ASSERT_TRUE(got[r] == want[r]) << "row " << r << " line " << want[r].line << " got line " << got[r].line << ": " << got[r].numbers << " " << got[r].a << " " << got[r].b << " " << got[r].w << " way " << got[r].way << " before " << (r ? got[r - 1].way : -1) << " want " << want[r].numbers << " " << want[r].a << " " << want[r].b << " " << want[r].w;
    }
}
