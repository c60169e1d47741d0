// The delimiter rule of every table: by file name (input and output alike)
// and from the --delimiter option.
#include "app/table/Delimiter.h"

#include <gtest/gtest.h>

TEST(Delimiter, FromName)
{
    const struct {
        const char* path;
        char delimiter;
    } cases[] = {
        {"a.csv", ','},         {"a.TSV", '\t'},       {"a.tab.gz", '\t'},   {"a.csv.gz", ','},
        {"dir.tsv/a.csv", ','}, {"/x/y/B.Tab.GZ", '\t'}, {"a.tsv.gz.gz", ','}, {"tsv", ','},
        {"", ','},              {"-", ','},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delimiterForName(QString::fromUtf8(c.path)), c.delimiter) << c.path;
}

TEST(Delimiter, FromOption)
{
    const struct {
        const char* text;
        bool ok;
        char delimiter;
    } cases[] = {
        {";", true, ';'},   {"|", true, '|'},   {"\\t", true, '\t'}, {"tab", true, '\t'},
        {"TAB", true, '\t'}, {"\t", true, '\t'}, {",", true, ','},    {"Tab", false, 0},
        {"\"", false, 0},   {"\n", false, 0},   {"\r", false, 0},    {";;", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        char delimiter = 0;
        EXPECT_EQ(parseDelimiter(c.text, &delimiter), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(delimiter, c.delimiter) << c.text;
        }
    }
}
