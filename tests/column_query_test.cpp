// The plug-in's output-column query: for each operator type every column its
// row can hold, in the row's order, each named (or named by a parameter),
// typed as the row declares it and explained; nothing for other types. That
// the names are the ones a run's row carries is checked through sna
// describe --json (app_commands_test).
#include "plugin/ParameterQuery.h"

#include <QLibrary>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(ColumnQuery, EveryOutputColumnOfEveryTypeIsExplained)
{
    QLibrary library(QStringLiteral(SNA_PLUGIN_PATH));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    using Query = const SnaColumn* (*)(int, int*);
    auto query = reinterpret_cast<Query>(library.resolve(SNA_COLUMN_QUERY));
    ASSERT_NE(query, nullptr);
    const struct {
        int type;
        QStringList names;  // "=a": named by parameter a
        std::vector<int> codes;
    } cases[] = {
        {0,
         {"id", "socialDegree", "maxSocialDegreeNeighBor", "isSocialLeader_NonStrict", "isSocialLeader_Strict",
          "coreNumber_std", "CoreNumber_weighted"},
         {75, 75, 75, 75, 75, 75, 70}},
        {1, {"=a", "=b", "=w", "significanceLevel"}, {75, 75, 70, 70}},
        {2,
         {"id", "Leadership_(1)", "Leadership_(2)", "Leadership_(3)", "Leadership_(4)", "Leadership_(5)",
          "Leadership_(6)"},
         {75, 70, 70, 70, 70, 70, 70}},
    };
    for (const auto& c : cases) {
        int count = -1;
        const SnaColumn* columns = query(c.type, &count);
        ASSERT_NE(columns, nullptr);
        ASSERT_EQ(count, int(c.names.size())) << c.type;
        QStringList meanings;
        for (int i = 0; i < count; ++i) {
            const SnaColumn& column = columns[i];
            SCOPED_TRACE(c.names[i].toStdString());
            ASSERT_TRUE((column.name == nullptr) != (column.parameter == nullptr));
            EXPECT_EQ(column.name ? QString::fromLatin1(column.name) : "=" + QString::fromLatin1(column.parameter),
                      c.names[i]);
            EXPECT_EQ(column.typeCode, c.codes[size_t(i)]);
            EXPECT_TRUE(QString::fromLatin1(column.typeText).startsWith(column.typeCode == 75 ? "integer" : "floating point"));
            EXPECT_GT(std::strlen(column.meaning), 20u);
            meanings << QString::fromUtf8(column.meaning);
        }
        meanings.removeDuplicates();
        EXPECT_EQ(meanings.size(), count) << "each column its own meaning";
    }
    for (int type : {-1, 3}) {
        int count = -1;
        EXPECT_EQ(query(type, &count), nullptr);
        EXPECT_EQ(count, 0);
    }
}
