// Saving an operator into an existing document: its element is replaced in
// place or added, every other byte of the document stays; a text that is no
// XML is refused.
#include "app/hosting/OperatorSetup.h"

#include <gtest/gtest.h>

namespace {

const QString kElement = QStringLiteral("<ActionItem type='NodeAnalysis' ncut='5'/>\n");

}  // namespace

TEST(DocumentMerge, ReplacesTheOperatorsElementAndKeepsEverythingElse)
{
    struct Case {
        const char* name;
        QString document;
        QString merged;
    };
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MorvelinDocument>\n");
    const QString sl = QStringLiteral("<ActionItem type='SignificanceLevel' name='SignificanceLevel' a=\"x &amp; y\"/>\n");
    const std::vector<Case> cases = {
        {"added after the others", head + sl + "</MorvelinDocument>\n",
         head + sl + kElement + "</MorvelinDocument>\n"},
        {"replaced in place", head + sl + "<ActionItem type='nodeanalysis' ncut='9'><x/></ActionItem>\n" + sl +
                                  "</MorvelinDocument>\n",
         head + sl + kElement + sl + "</MorvelinDocument>\n"},
        {"only the first of two replaced",
         head + "<ActionItem type='NodeAnalysis' ncut='1'/><ActionItem type='NodeAnalysis' ncut='2'/></MorvelinDocument>",
         head + "<ActionItem type='NodeAnalysis' ncut='5'/><ActionItem type='NodeAnalysis' ncut='2'/></MorvelinDocument>"},
        {"comments, foreign elements and blanks kept",
         "<!-- mine -->\n<Doc  owner='me'>\n  <Other type='x'>text &lt; here</Other>\n  <!-- c --></Doc>",
         "<!-- mine -->\n<Doc  owner='me'>\n  <Other type='x'>text &lt; here</Other>\n  <!-- c -->" + kElement + "</Doc>"},
        {"nested elements of the type are not the operator's",
         "<Doc><Group><ActionItem type='NodeAnalysis'/></Group></Doc>",
         "<Doc><Group><ActionItem type='NodeAnalysis'/></Group>" + kElement + "</Doc>"},
        {"an empty root gets an end tag", "<?xml version='1.0'?>\n<Doc a='1'/>\n",
         "<?xml version='1.0'?>\n<Doc a='1'>\n" + kElement + "</Doc>\n"},
        {"an empty root written with an end tag", "<Doc></Doc>", "<Doc>" + kElement + "</Doc>"},
        {"the root is the operator's element", "<?xml version='1.0'?>\n<ActionItem type='NodeAnalysis' ncut='3'/>\n",
         "<?xml version='1.0'?>\n<ActionItem type='NodeAnalysis' ncut='5'/>\n"},
        {"text beyond ASCII", "<Doc note='caf\u00e9 \U0001F600'>\u4e2d</Doc>",
         "<Doc note='caf\u00e9 \U0001F600'>\u4e2d" + kElement + "</Doc>"},
    };
    for (const Case& c : cases) {
        QString merged, error;
        ASSERT_TRUE(OperatorSetup::mergeDocument(c.document, QStringLiteral("NodeAnalysis"), kElement, &merged, &error))
            << c.name << ": " << error.toStdString();
        EXPECT_EQ(merged.toStdString(), c.merged.toStdString()) << c.name;
    }
}

TEST(DocumentMerge, RefusesTextThatIsNotXml)
{
    for (const char* text : {"<Doc>", "not xml", "<Doc></Other>", "<a/><b/>"}) {
        QString merged, error;
        EXPECT_FALSE(OperatorSetup::mergeDocument(QString::fromUtf8(text), QStringLiteral("NodeAnalysis"), kElement,
                                                  &merged, &error))
            << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}
