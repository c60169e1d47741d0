// Operator parameters: defaults, the exact XML text saveXML writes, and the
// round trip through createFromXML.
#include "operators/ActionLeadership.h"
#include "operators/ActionNodeAnalysis.h"
#include "operators/ActionSignificanceLevel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The operator's attributes as saveXML writes them after the host's part.
std::wstring ownAttributes(ActionItem& item)
{
    XMLOutStream stream;
    item.saveXML(stream, QStringLiteral("op"));
    XMLOutStream host;
    item.saveAI(host, QStringLiteral("op"), 2.08);
    const std::wstring all = stream.str(), prefix = host.str();
    EXPECT_EQ(all.substr(0, prefix.size()), prefix);
    return all.substr(prefix.size());
}

template <typename T>
std::unique_ptr<ActionItem> roundTrip(T& item)
{
    XMLOutStream stream;
    item.saveXML(stream, QStringLiteral("op"));
    QString error;
    XMLNode node = XMLNode::parseString(QString::fromStdWString(stream.str()), &error);
    EXPECT_FALSE(node.isNull()) << error.toStdString();
    return std::unique_ptr<ActionItem>(item.createFromXML(node, nullptr, 0));
}

TEST(OperatorParameters, DefaultTexts)
{
    ActionNodeAnalysis nodeAnalysis(XMLNode::emptyNode(), nullptr);
    EXPECT_EQ(ownAttributes(nodeAnalysis), L" a='A' b='B' w='Weight' ncut='200'/>\n");
    ActionSignificanceLevel significance(XMLNode::emptyNode(), nullptr);
    EXPECT_EQ(ownAttributes(significance), L" a='A' b='B' w='Weight'/>\n");
    ActionLeadership leadership(XMLNode::emptyNode(), nullptr);
    EXPECT_EQ(ownAttributes(leadership), L" a='A' b='B' w='Weight' nodeID='A' communityID='Community'/>\n");
    leadership.algo2 = leadership.algo5 = true;
    EXPECT_EQ(ownAttributes(leadership),
              L" a='A' b='B' w='Weight' nodeID='A' communityID='Community' algo5='1' algo2='1'/>\n");
}

TEST(OperatorParameters, NonDefaultTexts)
{
    ActionNodeAnalysis nodeAnalysis(XMLNode::emptyNode(), nullptr);
    nodeAnalysis.ncpu = 4;
    nodeAnalysis.ncut = 50;
    nodeAnalysis.maxNodeIdx = 4000000000u;
    EXPECT_EQ(ownAttributes(nodeAnalysis),
              L" ncpu='4' a='A' b='B' w='Weight' ncut='50' maxNodeIdx='4000000000'/>\n");
    ActionLeadership leadership(XMLNode::emptyNode(), nullptr);
    leadership.algo1 = leadership.algo6 = true;
    leadership.minDelta = 0.00025;
    leadership.maxNIteration = 77;
    leadership.separateDisconnectedComponents = true;
    leadership.maxNodeIdx = 123;
    EXPECT_EQ(ownAttributes(leadership),
              L" a='A' b='B' w='Weight' nodeID='A' communityID='Community' maxNodeIdx='123'"
              L" algo6='1' algo1='1' minDelta='0.00025' maxNIteration='77'"
              L" separateDisconnectedComponents='1'/>\n");
}

TEST(OperatorParameters, RoundTripKeepsEveryField)
{
    ActionLeadership leadership(XMLNode::emptyNode(), nullptr);
    leadership.a = QStringLiteral("O'Brien & co");
    leadership.b = QStringLiteral("<b>\"x\"");
    leadership.communityID = QStringLiteral("group&id");
    leadership.algo3 = leadership.algo4 = true;
    leadership.minDelta = 1.5e-12;
    leadership.maxNIteration = 5;
    leadership.maxNodeIdx = 4294967295u;
    leadership.separateDisconnectedComponents = true;
    auto copy = roundTrip(leadership);
    auto& l = static_cast<ActionLeadership&>(*copy);
    EXPECT_EQ(l.a, leadership.a);
    EXPECT_EQ(l.b, leadership.b);
    EXPECT_EQ(l.w, QStringLiteral("Weight"));
    EXPECT_EQ(l.communityID, leadership.communityID);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(l.algo(k), k == 3 || k == 4) << k;
    EXPECT_EQ(l.minDelta, 1.5e-12);
    EXPECT_EQ(l.maxNIteration, 5);
    EXPECT_EQ(l.maxNodeIdx, 4294967295u);
    EXPECT_TRUE(l.separateDisconnectedComponents);
    EXPECT_EQ(l.nbPinIn, 2);

    ActionNodeAnalysis nodeAnalysis(XMLNode::emptyNode(), nullptr);
    nodeAnalysis.w = QStringLiteral("it's");
    nodeAnalysis.ncpu = 0;
    nodeAnalysis.ncut = 7;
    auto copy2 = roundTrip(nodeAnalysis);
    auto& n = static_cast<ActionNodeAnalysis&>(*copy2);
    EXPECT_EQ(n.w, QStringLiteral("it's"));
    EXPECT_EQ(n.ncpu, 0);
    EXPECT_EQ(n.ncut, 7);
    EXPECT_EQ(n.maxNodeIdx, 500000000u);
}

TEST(OperatorParameters, MinDeltaKeepsSixDigitsUnlessTheyLoseTheValue)
{
    struct Case {
        double value;
        const wchar_t* text;
    } cases[] = {{0.001, L"0.001"}, {2.5e-10, L"2.5e-10"}, {1.23456789e-5, L"1.23456789e-05"}};
    for (const Case& c : cases) {
        ActionLeadership leadership(XMLNode::emptyNode(), nullptr);
        leadership.minDelta = c.value;
        const std::wstring text = ownAttributes(leadership);
        EXPECT_NE(text.find(std::wstring(L" minDelta='") + c.text + L"'"), std::wstring::npos)
            << std::string(text.begin(), text.end());
        auto copy = roundTrip(leadership);
        EXPECT_EQ(static_cast<ActionLeadership&>(*copy).minDelta, c.value);
    }
}

TEST(OperatorParameters, MissingAttributesReadAsDefaults)
{
    XMLNode node = XMLNode::parseString(QStringLiteral("<ActionItem algo2='1' a='X'/>"));
    ActionLeadership l(node, nullptr);
    EXPECT_EQ(l.a, QStringLiteral("X"));
    EXPECT_EQ(l.nodeID, QStringLiteral("A"));
    EXPECT_EQ(l.minDelta, 1e-8);
    EXPECT_EQ(l.maxNIteration, 1000);
    EXPECT_EQ(l.maxNodeIdx, 500000000u);
    EXPECT_TRUE(l.algo2);
    EXPECT_FALSE(l.algo1);
    EXPECT_FALSE(l.separateDisconnectedComponents);
}

TEST(OperatorParameters, CloneGoesThroughTheXmlForm)
{
    GlobalParameters parameters;
    ActionSignificanceLevel item(XMLNode::emptyNode(), &parameters);
    item.a = QStringLiteral("from");
    item.maxNodeIdx = 1000;
    std::unique_ptr<ActionItem> copy(item.clone());
    ASSERT_NE(copy, nullptr);
    auto& c = static_cast<ActionSignificanceLevel&>(*copy);
    EXPECT_EQ(c.a, QStringLiteral("from"));
    EXPECT_EQ(c.maxNodeIdx, 1000u);
    EXPECT_EQ(c.globalParameters(), &parameters);
    EXPECT_NE(c.getIdx(), item.getIdx());
}

}  // namespace
