// Each operator's parameter schema held together with what it drives and
// with what must agree with it: the defaults of a new operator, the XML form
// that saveXML writes and the constructor reads back, the editor's widgets
// (their ranges and the values they show), the records the plug-in exports
// and the parameter lines of `sna describe`. One table of expected
// parameters per operator, independent of the schema.
#include "operators/ActionLeadership.h"
#include "operators/ActionNodeAnalysis.h"
#include "operators/ActionSignificanceLevel.h"
#include "plugin/ParameterQuery.h"
#include "tests/AppProcess.h"
#include "tests/QtTestApp.h"
#include "tests/TestHost.h"

#include <QCheckBox>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Expected {
    const char* attribute;
    const char* type;         // as describe names it
    const char* defaultText;  // also the value describe shows for a new operator
    bool savedAtDefault;      // saveXML writes it with its default value
    std::optional<schema::Range> range;
    const char* widget;       // the editor's widget for it
    const char* other;        // a value besides the default, as saveXML writes it
    std::optional<schema::Defined> defined = {};  // the integers the operator defines, when not all
    int64_t readAsAtMost = 0;                     // above 0: larger values are read as this one
};

const std::vector<Expected> arcParameters = {
    {"a", "string", "A", true, {}, "pbA", "from"},
    {"b", "string", "B", true, {}, "pbB", "to"},
    {"w", "string", "Weight", true, {}, "pbWeight", "calls"},
    {"maxNodeIdx", "unsigned 32-bit integer", "500000000", false, schema::Range{100000000, 999999999},
     "sbMaxNodeIdx", "4000000000", {}, 2147483647},
};

std::vector<Expected> withArcs(std::vector<Expected> own)
{
    std::vector<Expected> all = arcParameters;
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

struct OperatorCase {
    int type;  // the factory's number
    const frame::Descriptor& descriptor;
    std::vector<Expected> parameters;
};

const std::vector<OperatorCase>& cases()
{
    static const std::vector<OperatorCase> list = {
        {0, ActionNodeAnalysis::descriptor,
         withArcs({
             {"ncut", "signed 32-bit integer", "200", true, schema::Range{10, 99999}, "sbNCut", "50",
              schema::Defined{1, 2147483647}},
             {"ncpu", "signed 32-bit integer", "-1", false, schema::Range{-1, 99}, "sbNCpu", "4"},
         })},
        {1, ActionSignificanceLevel::descriptor, arcParameters},
        {2, ActionLeadership::descriptor,
         withArcs({
             {"nodeID", "string", "A", true, {}, "pbNodeID", "node"},
             {"communityID", "string", "Community", true, {}, "pbCommunityID", "group"},
             {"algo1", "boolean (1, 0, true, false)", "false", false, {}, "cbAlgo1", "1"},
             {"algo2", "boolean (1, 0, true, false)", "false", false, {}, "cbAlgo2", "1"},
             {"algo3", "boolean (1, 0, true, false)", "false", false, {}, "cbAlgo3", "1"},
             {"algo4", "boolean (1, 0, true, false)", "false", false, {}, "cbAlgo4", "1"},
             {"algo5", "boolean (1, 0, true, false)", "false", false, {}, "cbAlgo5", "1"},
             {"algo6", "boolean (1, 0, true, false)", "false", false, {}, "cbAlgo6", "1"},
             {"minDelta", "number", "1e-08", false, {}, "leMinDelta", "0.00025"},
             {"maxNIteration", "signed 32-bit integer", "1000", false, schema::Range{10, 999999999},
              "sbMaxNIteration", "77"},
             {"separateDisconnectedComponents", "boolean (1, 0, true, false)", "false", false, {},
              "cbSeparateComponents", "1"},
         })},
    };
    return list;
}

std::unique_ptr<ActionItem> make(const OperatorCase& c, const XMLNode& node = XMLNode::emptyNode())
{
    return std::unique_ptr<ActionItem>(c.descriptor.create(node, nullptr));
}

// The attributes of the operator's element as saveXML writes it.
XMLNode savedElement(ActionItem& item)
{
    XMLOutStream stream;
    item.saveXML(stream, QStringLiteral("op"));
    QString error;
    XMLNode node = XMLNode::parseString(QString::fromStdWString(stream.str()), &error);
    EXPECT_FALSE(node.isNull()) << error.toStdString();
    return node;
}

// The operator's attributes in the order saveXML writes them.
QStringList attributeOrder(ActionItem& item, const schema::Schema& schema)
{
    XMLOutStream stream;
    item.saveXML(stream, QStringLiteral("op"));
    const QString text = QString::fromStdWString(stream.str());
    std::vector<std::pair<qsizetype, QString>> found;
    for (const schema::Parameter& p : schema.parameters) {
        const qsizetype at = text.indexOf(QStringLiteral(" %1='").arg(QString::fromLatin1(p.attribute)));
        if (at >= 0)
            found.emplace_back(at, QString::fromLatin1(p.attribute));
    }
    std::sort(found.begin(), found.end());
    QStringList names;
    for (const auto& f : found)
        names << f.second;
    return names;
}

class ParameterSchema : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testhost::qtApp(); }
    testhost::CapturingUI ui;
};

TEST_F(ParameterSchema, ListsTheExpectedParametersInOrder)
{
    const char* typeNames[] = {"string", "unsigned 32-bit integer", "signed 32-bit integer", "number",
                               "boolean (1, 0, true, false)"};
    for (const OperatorCase& c : cases()) {
        const schema::Schema& schema = c.descriptor.parameters;
        ASSERT_EQ(schema.parameters.size(), c.parameters.size()) << c.descriptor.typeName;
        for (size_t i = 0; i < c.parameters.size(); ++i) {
            const schema::Parameter& p = schema.parameters[i];
            const Expected& e = c.parameters[i];
            SCOPED_TRACE(std::string(c.descriptor.typeName) + "." + e.attribute);
            EXPECT_STREQ(p.attribute, e.attribute);
            EXPECT_STREQ(typeNames[int(p.kind())], e.type);
            EXPECT_STREQ(p.defaultText, e.defaultText);
            EXPECT_EQ(p.saved == schema::Saved::Always, e.savedAtDefault);
            ASSERT_EQ(p.range.has_value(), e.range.has_value());
            ASSERT_EQ(p.defined.has_value(), e.defined.has_value());
            if (e.defined) {
                EXPECT_EQ(p.defined->minimum, e.defined->minimum);
                EXPECT_EQ(p.defined->maximum, e.defined->maximum);
            }
            EXPECT_EQ(p.readAsAtMost, e.readAsAtMost);
            EXPECT_STREQ(p.widget, e.widget);
            // A column button chooses among the columns of its input pin.
            const bool column = std::string(e.widget).rfind("pb", 0) == 0;
            const bool communityPin = std::string(e.attribute) == "nodeID" || std::string(e.attribute) == "communityID";
            EXPECT_EQ(p.pin, column ? (communityPin ? 1 : 0) : -1);
            if (e.range) {
                EXPECT_EQ(p.range->minimum, e.range->minimum);
                EXPECT_EQ(p.range->maximum, e.range->maximum);
            }
        }
    }
}

TEST_F(ParameterSchema, NewOperatorsSaveTheirDefaultsAndReadOtherValuesBack)
{
    for (const OperatorCase& c : cases()) {
        const schema::Schema& schema = c.descriptor.parameters;
        auto fresh = make(c);
        const XMLNode defaults = savedElement(*fresh);
        QStringList savedOrder;
        for (size_t i : schema.saveOrder)
            savedOrder << QString::fromLatin1(schema.parameters[i].attribute);
        for (const Expected& e : c.parameters) {
            SCOPED_TRACE(std::string(c.descriptor.typeName) + "." + e.attribute);
            // A new operator: the default, written only where the form
            // always writes it.
            const auto atDefault = defaults.getAttribute(e.attribute);
            EXPECT_EQ(atDefault.has_value(), e.savedAtDefault);
            if (atDefault) {
                EXPECT_EQ(*atDefault, QString::fromLatin1(e.defaultText));
            }

            // Another value read from the element is written back as it was
            // given, the others stay at their defaults, and the attributes
            // come in the order of the form.
            XMLNode element = XMLNode::emptyNode();
            element.setAttribute(QString::fromLatin1(e.attribute), QString::fromLatin1(e.other));
            auto item = make(c, element);
            const XMLNode saved = savedElement(*item);
            EXPECT_EQ(saved.getAttribute(e.attribute), QString::fromLatin1(e.other));
            QStringList expected;
            for (const QString& name : savedOrder)
                if (name == QLatin1String(e.attribute) || defaults.getAttribute(name.toLatin1().constData()))
                    expected << name;
            EXPECT_EQ(attributeOrder(*item, schema), expected);
        }
    }
}

TEST_F(ParameterSchema, EditorWidgetsOfferTheRangeAndShowTheDefault)
{
    for (const OperatorCase& c : cases()) {
        auto item = make(c);
        std::unique_ptr<QWidget> editor(item->createEditor(nullptr));
        ASSERT_NE(editor, nullptr);
        for (const Expected& e : c.parameters) {
            SCOPED_TRACE(std::string(c.descriptor.typeName) + "." + e.widget);
            QWidget* widget = editor->findChild<QWidget*>(QString::fromLatin1(e.widget));
            ASSERT_NE(widget, nullptr);
            const QString def = QString::fromLatin1(e.defaultText);
            auto* box = qobject_cast<QSpinBox*>(widget);
            ASSERT_EQ(box != nullptr, e.range.has_value()) << "a range goes with a spin box";
            if (box) {
                EXPECT_EQ(box->minimum(), e.range->minimum);
                EXPECT_EQ(box->maximum(), e.range->maximum);
                EXPECT_EQ(box->value(), def.toInt());
            } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
                EXPECT_EQ(check->isChecked(), def == QLatin1String("true"));
            } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                EXPECT_EQ(line->text(), def);
            } else {
                auto* button = qobject_cast<QPushButton*>(widget);
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->text(), def);
            }
        }
        EXPECT_EQ(ui.modified, 0);
        EXPECT_EQ(ui.propertiesChangedCount, 0);
    }
}

TEST_F(ParameterSchema, PluginExportsTheSchema)
{
    QLibrary library(QStringLiteral(SNA_PLUGIN_PATH));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    using Query = const SnaParameter* (*)(int, int*);
    auto query = reinterpret_cast<Query>(library.resolve(SNA_PARAMETER_QUERY));
    ASSERT_NE(query, nullptr);
    for (const OperatorCase& c : cases()) {
        int count = -1;
        const SnaParameter* records = query(c.type, &count);
        ASSERT_NE(records, nullptr);
        ASSERT_EQ(size_t(count), c.parameters.size()) << c.descriptor.typeName;
        for (size_t i = 0; i < c.parameters.size(); ++i) {
            const schema::Parameter& p = c.descriptor.parameters.parameters[i];
            const SnaParameter& r = records[i];
            SCOPED_TRACE(std::string(c.descriptor.typeName) + "." + p.attribute);
            EXPECT_STREQ(r.attribute, p.attribute);
            EXPECT_EQ(r.kind, int(p.kind()));
            EXPECT_STREQ(r.defaultText, p.defaultText);
            EXPECT_STREQ(r.meaning, p.meaning);
            EXPECT_EQ(r.hasRange, p.range ? 1 : 0);
            EXPECT_EQ(r.minimum, p.range ? p.range->minimum : 0);
            EXPECT_EQ(r.maximum, p.range ? p.range->maximum : 0);
            EXPECT_EQ(r.hasDefined, p.defined ? 1 : 0);
            EXPECT_EQ(r.definedMinimum, p.defined ? p.defined->minimum : 0);
            EXPECT_EQ(r.definedMaximum, p.defined ? p.defined->maximum : 0);
            EXPECT_EQ(r.readAsAtMost, p.readAsAtMost);
            EXPECT_STREQ(r.widget, p.widget);
            EXPECT_EQ(r.pin, p.pin);
        }
    }
    for (int type : {-1, 3}) {
        int count = -1;
        EXPECT_EQ(query(type, &count), nullptr);
        EXPECT_EQ(count, 0);
    }
}

TEST_F(ParameterSchema, DescribeListsTheSchema)
{
    for (const OperatorCase& c : cases()) {
        const apptest::Result r = apptest::run({"describe", QString::fromLatin1(c.descriptor.typeName)});
        ASSERT_EQ(r.status, 0) << r.err;
        QStringList lines = QString::fromStdString(r.out).split(QLatin1Char('\n'));
        const qsizetype header = lines.indexOf(QRegularExpression("^  attribute +type +default +value +meaning$"));
        ASSERT_GE(header, 0) << r.out;
        // The cells by the header's columns; the meaning may go on over the
        // lines that start blank up to its column.
        std::vector<qsizetype> at;
        for (const char* title : {"attribute", "type", "default", "value", "meaning"})
            at.push_back(lines[header].indexOf(QRegularExpression(QStringLiteral("\\b%1\\b").arg(title))));
        std::vector<QStringList> rows;
        for (qsizetype l = header + 1; l < lines.size() && !lines[l].isEmpty(); ++l) {
            const QString& line = lines[l];
            if (line.left(at[4]).trimmed().isEmpty() && !rows.empty()) {
                rows.back()[4] += QLatin1Char(' ') + line.mid(at[4]);
                continue;
            }
            QStringList cells;
            for (size_t k = 0; k < at.size(); ++k)
                cells << line.mid(at[k], k + 1 < at.size() ? at[k + 1] - at[k] : -1).trimmed();
            rows.push_back(cells);
        }
        ASSERT_EQ(rows.size(), c.parameters.size()) << r.out;
        for (size_t i = 0; i < c.parameters.size(); ++i) {
            const Expected& e = c.parameters[i];
            EXPECT_EQ(rows[i], QStringList({QString::fromLatin1(e.attribute), QString::fromLatin1(e.type),
                                            QString::fromLatin1(e.defaultText), QString::fromLatin1(e.defaultText),
                                            QString::fromLatin1(c.descriptor.parameters.parameters[i].meaning)}));
        }
    }
}

}  // namespace
