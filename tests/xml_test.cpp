// The host's XML services: the element handle, the attribute readers and the
// escaping tool.
#include "host/XMLNode.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlServices, AttributeReaders)
{
    EXPECT_EQ(xmltoa(std::nullopt, "d"), "d");
    EXPECT_EQ(xmltoa(QString("x y"), "d"), "x y");
    struct IntCase {
        std::optional<QString> text;
        int expected;
    } ints[] = {{std::nullopt, 7}, {"42", 42},         {" -3 ", -3},  {"4294967295", -1},
                {"abc", 7},        {"99999999999", 7}, {"2147483648", INT32_MIN}};
    for (const IntCase& c : ints)
        EXPECT_EQ(xmltoi(c.text, 7), c.expected) << (c.text ? c.text->toStdString() : "none");
    EXPECT_EQ(xmltof(std::nullopt, 1e-8), 1e-8);
    EXPECT_EQ(xmltof(QString("2.5e-3"), 0), 2.5e-3);
    EXPECT_EQ(xmltob(std::nullopt, 0), 0);
    EXPECT_NE(xmltob(QString("1"), 0), 0);
    EXPECT_NE(xmltob(QString("true"), 0), 0);
    EXPECT_EQ(xmltob(QString("0"), 1), 0);
}

TEST(XmlServices, EscapesTheFiveSpecialCharacters)
{
    ToXMLStringTool tool;
    EXPECT_STREQ(tool.toXML("a&b<c>d'e\"f"), L"a&amp;b&lt;c&gt;d&apos;e&quot;f");
    EXPECT_STREQ(tool.toXML("plain"), L"plain");
    tool.freeBuffer();
}

// Tab, newline and carriage return stand as character references: a reader
// turns them into blanks where they stand as they are.
TEST(XmlServices, EscapedAttributesReadBackAsTheyWere)
{
    ToXMLStringTool tool;
    EXPECT_STREQ(tool.toXML("a\tb\nc\rd"), L"a&#9;b&#10;c&#13;d");
    for (const QString& value : {QString("a\tb\nc\r\nd"), QString(" \n "), QString("'&<>\""),
                                QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80")}) {
        const QString xml = QStringLiteral("<E v='") + QString::fromWCharArray(tool.toXML(value)) +
                            QStringLiteral("'/>");
        QString error;
        const XMLNode node = XMLNode::parseString(xml, &error);
        ASSERT_FALSE(node.isNull()) << error.toStdString();
        EXPECT_EQ(node.getAttribute("v").value(), value) << xml.toStdString();
    }
}

TEST(XmlServices, ElementHandle)
{
    XMLNode empty = XMLNode::emptyNode();
    EXPECT_FALSE(empty.isNull());
    EXPECT_FALSE(empty.getAttribute("a").has_value());
    QString error;
    XMLNode doc = XMLNode::parseString("<Doc><ActionItem type='NodeAnalysis' a='x&amp;y'/></Doc>", &error);
    ASSERT_FALSE(doc.isNull()) << error.toStdString();
    ASSERT_EQ(doc.nChildNode(), 1);
    XMLNode child = doc.getChildNode(0);
    XMLNode copy = child;
    EXPECT_EQ(copy.getAttribute("a").value(), "x&y");
    EXPECT_EQ(copy.getAttribute("type").value(), "NodeAnalysis");
    EXPECT_TRUE(XMLNode::parseString("<broken", &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
