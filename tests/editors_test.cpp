// The parameter editors: filling from the operator without side effects,
// the column choosers, the largest-node-identifier rule, each editor's own
// fields and commitEdits, the form's names and texts; and the application's
// editor window that hosts them.
#include "app/hosting/EditorWindow.h"
#include "app/hosting/PluginLoader.h"
#include "app/table/TableHeader.h"
#include "host/UpdateClassWidget.h"
#include "operators/ActionLeadership.h"
#include "operators/ActionNodeAnalysis.h"
#include "operators/ActionSignificanceLevel.h"
#include "tests/AppProcess.h"
#include "tests/QtTestApp.h"
#include "tests/TestHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QImage>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A host whose column chooser answers what the test set, and records how it
// was asked.
class ChoosingUI : public testhost::CapturingUI {
public:
    struct Call {
        QWidget* window;
        QString current;
        int pin;
        ActionItem* item;
        void* metaData;
    };
    // Back to a fresh state; the delegate stays installed.
    void reset()
    {
        lines.clear();
        modified = propertiesChangedCount = 0;
        answer.clear();
        confirm = false;
        calls.clear();
    }
    QWidget* window() override { return mainWindow; }
    QString selectColumn(QWidget* w, MorvelinGraph*, const QString& current, int pin,
                         ActionItem* item, bool* ok, void* metaData) override
    {
        calls.push_back({w, current, pin, item, metaData});
        if (ok && confirm)
            *ok = true;
        return answer;
    }
    QWidget* mainWindow = nullptr;
    QString answer;
    bool confirm = false;
    std::vector<Call> calls;
};

enum class Kind { Leadership, NodeAnalysis, SignificanceLevel };

std::unique_ptr<ActionItem> makeOperator(Kind kind)
{
    switch (kind) {
    case Kind::Leadership: return std::make_unique<ActionLeadership>(XMLNode::emptyNode(), nullptr);
    case Kind::NodeAnalysis: return std::make_unique<ActionNodeAnalysis>(XMLNode::emptyNode(), nullptr);
    default: return std::make_unique<ActionSignificanceLevel>(XMLNode::emptyNode(), nullptr);
    }
}

uint32_t& maxNodeIdxOf(ActionItem* item)
{
    if (auto* l = dynamic_cast<ActionLeadership*>(item))
        return l->maxNodeIdx;
    if (auto* n = dynamic_cast<ActionNodeAnalysis*>(item))
        return n->maxNodeIdx;
    return dynamic_cast<ActionSignificanceLevel*>(item)->maxNodeIdx;
}

// The column parameter that a chooser button edits.
QString& columnOf(ActionItem* item, const std::string& button)
{
    auto pick = [&](auto* op) -> QString& {
        if (button == "pbA")
            return op->a;
        if (button == "pbB")
            return op->b;
        return op->w;
    };
    if (auto* l = dynamic_cast<ActionLeadership*>(item)) {
        if (button == "pbNodeID")
            return l->nodeID;
        if (button == "pbCommunityID")
            return l->communityID;
        return pick(l);
    }
    if (auto* n = dynamic_cast<ActionNodeAnalysis*>(item))
        return pick(n);
    return pick(dynamic_cast<ActionSignificanceLevel*>(item));
}

std::wstring xmlOf(ActionItem* item)
{
    XMLOutStream stream;
    item->saveXML(stream, QStringLiteral("op"));
    return stream.str();
}

template <typename T>
T* child(QWidget* editor, const char* name)
{
    T* widget = editor->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class Editors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testhost::qtApp(); }

    // The operator's own editor, made the way the host makes it.
    std::unique_ptr<UpdateClassWidget> editorFor(ActionItem* item)
    {
        QWidget* w = item->createEditor(nullptr);
        auto* editor = dynamic_cast<UpdateClassWidget*>(w);
        EXPECT_NE(editor, nullptr);
        return std::unique_ptr<UpdateClassWidget>(editor);
    }
    void expectNoNotification() const
    {
        EXPECT_EQ(ui.modified, 0);
        EXPECT_EQ(ui.propertiesChangedCount, 0);
    }

    ChoosingUI ui;
};

// ---- common frame ----------------------------------------------------------

TEST_F(Editors, ColumnChoosersAskTheirPinAndStoreOnlyAConfirmedNewName)
{
    struct Case {
        Kind kind;
        const char* button;
        int pin;
    };
    const Case cases[] = {
        {Kind::Leadership, "pbA", 0},          {Kind::Leadership, "pbB", 0},
        {Kind::Leadership, "pbWeight", 0},     {Kind::Leadership, "pbNodeID", 1},
        {Kind::Leadership, "pbCommunityID", 1}, {Kind::NodeAnalysis, "pbA", 0},
        {Kind::NodeAnalysis, "pbB", 0},        {Kind::NodeAnalysis, "pbWeight", 0},
        {Kind::SignificanceLevel, "pbA", 0},   {Kind::SignificanceLevel, "pbB", 0},
        {Kind::SignificanceLevel, "pbWeight", 0},
    };
    QWidget mainWindow;
    ui.mainWindow = &mainWindow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto op = makeOperator(c.kind);
        auto editor = editorFor(op.get());
        QPushButton* button = child<QPushButton>(editor.get(), c.button);
        const QString original = columnOf(op.get(), c.button);
        EXPECT_EQ(button->text(), original);

        // Cancelled: whatever the chooser returns is ignored.
        ui.reset();
        ui.mainWindow = &mainWindow;
        ui.answer = QStringLiteral("Other");
        ui.confirm = false;
        button->click();
        ASSERT_EQ(ui.calls.size(), 1u);
        EXPECT_EQ(ui.calls[0].window, &mainWindow);
        EXPECT_EQ(ui.calls[0].current, original);
        EXPECT_EQ(ui.calls[0].pin, c.pin);
        EXPECT_EQ(ui.calls[0].item, op.get());
        EXPECT_EQ(ui.calls[0].metaData, nullptr);
        // Confirmed but the same name.
        ui.answer = original;
        ui.confirm = true;
        button->click();
        EXPECT_EQ(columnOf(op.get(), c.button), original);
        EXPECT_EQ(button->text(), original);
        expectNoNotification();

        // Confirmed new name.
        ui.answer = QStringLiteral("Caller's id");
        button->click();
        EXPECT_EQ(columnOf(op.get(), c.button), QStringLiteral("Caller's id"));
        EXPECT_EQ(button->text(), QStringLiteral("Caller's id"));
        EXPECT_EQ(ui.propertiesChangedCount, 1);
        EXPECT_EQ(ui.modified, 0);
    }
}

TEST_F(Editors, MaxNodeIdxShowsTheNearestAllowedValueAndMarksTheDocumentOnEdit)
{
    struct Case {
        uint32_t stored;
        int shown;
    };
    const Case cases[] = {{50u, 100000000}, {123456789u, 123456789}, {3000000000u, 999999999}};
    for (Kind kind : {Kind::Leadership, Kind::NodeAnalysis, Kind::SignificanceLevel}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.stored);
            ui.reset();
            auto op = makeOperator(kind);
            maxNodeIdxOf(op.get()) = c.stored;
            auto editor = editorFor(op.get());
            QSpinBox* box = child<QSpinBox>(editor.get(), "sbMaxNodeIdx");
            EXPECT_EQ(box->minimum(), 100000000);
            EXPECT_EQ(box->maximum(), 999999999);
            EXPECT_EQ(box->singleStep(), 1);
            EXPECT_EQ(box->value(), c.shown);
            editor->commitEdits();
            EXPECT_EQ(maxNodeIdxOf(op.get()), c.stored) << "kept until the user edits the box";
            EXPECT_EQ(ui.modified, 0);

            const int before = ui.propertiesChangedCount;
            box->setValue(200000000);
            EXPECT_EQ(maxNodeIdxOf(op.get()), 200000000u);
            EXPECT_EQ(ui.modified, 1);
            box->setValue(c.shown);  // back to what was shown: still an edit
            EXPECT_EQ(maxNodeIdxOf(op.get()), uint32_t(c.shown));
            EXPECT_EQ(ui.modified, 2);
            EXPECT_EQ(ui.propertiesChangedCount, before);
        }
    }
}

TEST_F(Editors, OpeningAnEditorChangesNothingAndNotifiesNothing)
{
    for (Kind kind : {Kind::Leadership, Kind::NodeAnalysis, Kind::SignificanceLevel}) {
        auto op = makeOperator(kind);
        maxNodeIdxOf(op.get()) = 1234;
        if (auto* l = dynamic_cast<ActionLeadership*>(op.get())) {
            l->algo3 = l->algo4 = true;
            l->minDelta = 0.125;
            l->maxNIteration = 5;  // below the spin box's minimum
            l->separateDisconnectedComponents = true;
        }
        if (auto* n = dynamic_cast<ActionNodeAnalysis*>(op.get())) {
            n->ncut = 3;
            n->ncpu = 400;
        }
        const std::wstring before = xmlOf(op.get());
        auto editor = editorFor(op.get());
        EXPECT_EQ(xmlOf(op.get()), before);
        expectNoNotification();
    }
}

TEST_F(Editors, FormsCarryTheirNamesSlotsAndSizes)
{
    struct Case {
        Kind kind;
        const char* className;
        QSize size;
        std::vector<const char*> expectedSlots;
    };
    const Case cases[] = {
        {Kind::Leadership, "Interface_ActionLeadership", {546, 293},
         {"on_pbA_clicked()", "on_pbB_clicked()", "on_pbWeight_clicked()", "on_pbNodeID_clicked()",
          "on_pbCommunityID_clicked()", "on_cbAlgo1_clicked(bool)", "on_cbAlgo2_clicked(bool)",
          "on_cbAlgo3_clicked(bool)", "on_cbAlgo4_clicked(bool)", "on_cbAlgo5_clicked(bool)",
          "on_cbAlgo6_clicked(bool)", "on_cbSeparateComponents_clicked(bool)",
          "on_sbMaxNIteration_valueChanged(int)", "on_leMinDelta_textChanged(QString)",
          "on_sbMaxNodeIdx_valueChanged(int)"}},
        {Kind::NodeAnalysis, "Interface_ActionNodeAnalysis", {407, 258},
         {"on_pbA_clicked()", "on_pbB_clicked()", "on_pbWeight_clicked()", "on_sbNCut_valueChanged()",
          "on_sbNCpu_valueChanged()", "on_sbMaxNodeIdx_valueChanged(int)"}},
        {Kind::SignificanceLevel, "Interface_ActionSignificanceLevel", {400, 198},
         {"on_pbA_clicked()", "on_pbB_clicked()", "on_pbWeight_clicked()",
          "on_sbMaxNodeIdx_valueChanged(int)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        auto op = makeOperator(c.kind);
        auto editor = editorFor(op.get());
        const QMetaObject* meta = editor->metaObject();
        EXPECT_STREQ(meta->className(), c.className);
        EXPECT_EQ(meta->superClass(), &QWidget::staticMetaObject);
        EXPECT_EQ(meta->propertyCount(), meta->propertyOffset());
        std::vector<std::string> declared;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            EXPECT_EQ(meta->method(i).methodType(), QMetaMethod::Slot);
            declared.push_back(meta->method(i).methodSignature().toStdString());
        }
        EXPECT_EQ(declared, std::vector<std::string>(c.expectedSlots.begin(), c.expectedSlots.end()));
        EXPECT_EQ(editor->objectName(), QString::fromLatin1(c.className));
        EXPECT_EQ(editor->windowTitle(), QString::fromLatin1(c.className));
        EXPECT_EQ(editor->size(), c.size);

        for (const char* name : {"pbA", "pbB", "pbWeight"}) {
            QPushButton* button = child<QPushButton>(editor.get(), name);
            EXPECT_EQ(button->styleSheet(), QStringLiteral("QPushButton  { background-color: #FFFFFF; }"));
            EXPECT_FALSE(button->isFlat());
            EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
            EXPECT_EQ(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        }
        QScrollArea* scroll = child<QScrollArea>(editor.get(), "scrollArea");
        EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
        EXPECT_TRUE(scroll->widgetResizable());
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(),
                  c.kind == Kind::NodeAnalysis ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
}

TEST_F(Editors, TextsAreTranslatedInTheEditorsContext)
{
    // A translator that marks every text of the Leadership editor's context.
    class Marking : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (QByteArray(context) == "Interface_ActionLeadership")
                return QStringLiteral("<") + QString::fromUtf8(source) + QStringLiteral(">");
            return QString();
        }
    } marking;
    QCoreApplication::installTranslator(&marking);
    auto op = makeOperator(Kind::Leadership);
    auto editor = editorFor(op.get());
    QCoreApplication::removeTranslator(&marking);
    QTabWidget* tabs = child<QTabWidget>(editor.get(), "tabWidget");
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("<Standard Parameters>"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("<Interface_ActionLeadership>"));
    auto significance = makeOperator(Kind::SignificanceLevel);
    auto other = editorFor(significance.get());
    EXPECT_EQ(child<QLabel>(other.get(), "label")->text(),
              QStringLiteral("Compute Significance Level of each arc."));
}

// ---- Leadership ------------------------------------------------------------

TEST_F(Editors, LeadershipShowsItsParameters)
{
    ActionLeadership op(XMLNode::emptyNode(), nullptr);
    op.a = "From";
    op.nodeID = "Node";
    op.communityID = "Group";
    op.algo2 = op.algo5 = true;
    op.maxNIteration = 250;
    op.separateDisconnectedComponents = true;
    auto editor = editorFor(&op);
    EXPECT_EQ(child<QPushButton>(editor.get(), "pbA")->text(), QStringLiteral("From"));
    EXPECT_EQ(child<QPushButton>(editor.get(), "pbNodeID")->text(), QStringLiteral("Node"));
    EXPECT_EQ(child<QPushButton>(editor.get(), "pbCommunityID")->text(), QStringLiteral("Group"));
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(child<QCheckBox>(editor.get(), ("cbAlgo" + std::to_string(k)).c_str())->isChecked(),
                  k == 2 || k == 5)
            << k;
    EXPECT_EQ(child<QSpinBox>(editor.get(), "sbMaxNIteration")->value(), 250);
    EXPECT_EQ(child<QLineEdit>(editor.get(), "leMinDelta")->text(), QStringLiteral("1e-08"));
    EXPECT_TRUE(child<QCheckBox>(editor.get(), "cbSeparateComponents")->isChecked());

    QTabWidget* tabs = child<QTabWidget>(editor.get(), "tabWidget");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Connections && Communities"));
    EXPECT_EQ(child<QLabel>(editor.get(), "label_4")->text(),
              QStringLiteral("Highest Leadership\nRanking weighted by\nconnection weight    "));
    EXPECT_EQ(child<QLabel>(editor.get(), "label_10")->text(), QStringLiteral("Highest Leadership\nRanking     "));
    expectNoNotification();
}

TEST_F(Editors, LeadershipCheckBoxesNotifyEveryClick)
{
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        ui.reset();
        ActionLeadership op(XMLNode::emptyNode(), nullptr);
        auto editor = editorFor(&op);
        QCheckBox* box = child<QCheckBox>(editor.get(), ("cbAlgo" + std::to_string(k)).c_str());
        box->click();
        for (int j = 1; j <= 6; ++j)
            EXPECT_EQ(op.algo(j), j == k) << j;
        EXPECT_EQ(ui.propertiesChangedCount, 1);
        box->click();
        EXPECT_FALSE(op.algo(k));
        EXPECT_EQ(ui.propertiesChangedCount, 2);
        EXPECT_EQ(ui.modified, 0);
    }
    ui.reset();
    ActionLeadership op(XMLNode::emptyNode(), nullptr);
    auto editor = editorFor(&op);
    QCheckBox* separate = child<QCheckBox>(editor.get(), "cbSeparateComponents");
    separate->click();
    EXPECT_TRUE(op.separateDisconnectedComponents);
    separate->click();
    EXPECT_FALSE(op.separateDisconnectedComponents);
    EXPECT_EQ(ui.propertiesChangedCount, 2);
}

TEST_F(Editors, LeadershipMinDeltaReadsTheTypedNumber)
{
    struct Case {
        const char* text;
        double stored;
        int notifications;
    };
    const Case cases[] = {
        {"1e-8", 1e-8, 0},   // equal to the default: nothing happens
        {"1E-08", 1e-8, 0},
        {"0.001", 0.001, 1},
        {"abc", 0.0, 1},     // not a number reads as 0
        {"", 0.0, 1},
        {"nan", 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ui.reset();
        ActionLeadership op(XMLNode::emptyNode(), nullptr);
        auto editor = editorFor(&op);
        child<QLineEdit>(editor.get(), "leMinDelta")->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(op.minDelta, c.stored);
        EXPECT_EQ(ui.propertiesChangedCount, c.notifications);
        EXPECT_EQ(ui.modified, 0);
    }
}

TEST_F(Editors, LeadershipIterationBoxStepsByHundredFromTen)
{
    ActionLeadership op(XMLNode::emptyNode(), nullptr);
    auto editor = editorFor(&op);
    QSpinBox* box = child<QSpinBox>(editor.get(), "sbMaxNIteration");
    EXPECT_EQ(box->minimum(), 10);
    EXPECT_EQ(box->maximum(), 999999999);
    box->stepBy(1);
    EXPECT_EQ(op.maxNIteration, 1100);
    EXPECT_EQ(ui.propertiesChangedCount, 1);
    box->setValue(3);
    EXPECT_EQ(op.maxNIteration, 10);
    EXPECT_EQ(ui.propertiesChangedCount, 2);
    box->setValue(10);  // same value: no signal, no notification
    editor->commitEdits();
    EXPECT_EQ(ui.propertiesChangedCount, 2);
}

TEST_F(Editors, LeadershipCommitWritesOnlyWhatDiffers)
{
    {
        ActionLeadership op(XMLNode::emptyNode(), nullptr);
        auto editor = editorFor(&op);
        editor->commitEdits();
        expectNoNotification();
    }
    {
        // A stored minDelta with more than six significant digits survives a
        // commit untouched.
        ActionLeadership op(XMLNode::emptyNode(), nullptr);
        op.minDelta = 1.23456789e-5;
        auto editor = editorFor(&op);
        editor->commitEdits();
        EXPECT_EQ(op.minDelta, 1.23456789e-5);
        expectNoNotification();
    }
    {
        // A stored iteration limit below 10 shows 10, which commit writes.
        ActionLeadership op(XMLNode::emptyNode(), nullptr);
        op.maxNIteration = 5;
        auto editor = editorFor(&op);
        EXPECT_EQ(child<QSpinBox>(editor.get(), "sbMaxNIteration")->value(), 10);
        EXPECT_EQ(op.maxNIteration, 5);
        editor->commitEdits();
        EXPECT_EQ(op.maxNIteration, 10);
        EXPECT_EQ(ui.propertiesChangedCount, 1);
    }
}

// ---- NodeAnalysis and SignificanceLevel -----------------------------------

TEST_F(Editors, NodeAnalysisShowsClampedValuesAndCommitWritesThem)
{
    struct Case {
        int ncut, ncpu, shownNcut, shownNcpu;
    };
    const Case cases[] = {{200, -1, 200, -1}, {5, 500, 10, 99}, {200000, -7, 99999, -1}, {37, 0, 37, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ncut);
        ui.reset();
        ActionNodeAnalysis op(XMLNode::emptyNode(), nullptr);
        op.ncut = c.ncut;
        op.ncpu = c.ncpu;
        auto editor = editorFor(&op);
        EXPECT_EQ(child<QSpinBox>(editor.get(), "sbNCut")->value(), c.shownNcut);
        EXPECT_EQ(child<QSpinBox>(editor.get(), "sbNCpu")->value(), c.shownNcpu);
        EXPECT_EQ(op.ncut, c.ncut);
        EXPECT_EQ(op.ncpu, c.ncpu);
        expectNoNotification();
        editor->commitEdits();
        EXPECT_EQ(op.ncut, c.shownNcut);
        EXPECT_EQ(op.ncpu, c.shownNcpu);
        EXPECT_EQ(ui.propertiesChangedCount, 2);  // written and told even when unchanged
    }
}

TEST_F(Editors, NodeAnalysisSpinBoxesNotifyEveryStep)
{
    ActionNodeAnalysis op(XMLNode::emptyNode(), nullptr);
    auto editor = editorFor(&op);
    QSpinBox* cut = child<QSpinBox>(editor.get(), "sbNCut");
    QSpinBox* cpu = child<QSpinBox>(editor.get(), "sbNCpu");
    EXPECT_EQ(cut->minimum(), 10);
    EXPECT_EQ(cut->maximum(), 99999);
    EXPECT_EQ(cpu->minimum(), -1);
    EXPECT_EQ(cpu->maximum(), 99);
    cut->stepBy(1);
    EXPECT_EQ(op.ncut, 201);
    EXPECT_EQ(ui.propertiesChangedCount, 1);
    cpu->stepBy(1);
    EXPECT_EQ(op.ncpu, 0);
    cpu->stepBy(1);
    EXPECT_EQ(op.ncpu, 1);
    EXPECT_EQ(ui.propertiesChangedCount, 3);
    EXPECT_EQ(ui.modified, 0);
}

TEST_F(Editors, SignificanceLevelNotifiesOnlyANewColumn)
{
    ActionSignificanceLevel op(XMLNode::emptyNode(), nullptr);
    auto editor = editorFor(&op);
    child<QSpinBox>(editor.get(), "sbMaxNodeIdx")->setValue(300000000);
    editor->commitEdits();
    editor->discardEdits();
    EXPECT_EQ(ui.propertiesChangedCount, 0);
    EXPECT_EQ(ui.modified, 1);
    ui.answer = QStringLiteral("Duration");
    ui.confirm = true;
    child<QPushButton>(editor.get(), "pbWeight")->click();
    EXPECT_EQ(op.w, QStringLiteral("Duration"));
    EXPECT_EQ(ui.propertiesChangedCount, 1);
}

// ---- the application's editor window -------------------------------------

class EditorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testhost::qtApp(); }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    testhost::CapturingUI log;  // the delegate the window replaces
    QTemporaryDir dir;
};

// Answers the next modal input dialog once it is shown.
void answerInputDialog(std::function<void(QInputDialog*)> answer)
{
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    });
}

TEST_F(EditorWindowTest, SaveWritesTheDocumentTheOperatorReadsBack)
{
    ActionNodeAnalysis op(XMLNode::emptyNode(), nullptr);
    const QString doc = path("doc.xml");
    {
        EditorWindow window(&op, doc);
        ASSERT_NE(window.editor(), nullptr);
        EXPECT_EQ(MainUI::window(), &window);
        EXPECT_FALSE(window.isWindowModified()) << "opening is no change";
        child<QSpinBox>(&window, "sbNCut")->setValue(50);
        EXPECT_TRUE(window.isWindowModified());
        QString error;
        ASSERT_TRUE(window.save(&error)) << error.toStdString();
        EXPECT_FALSE(window.isWindowModified());
        MainUI::addLog(4, QStringLiteral("through the window"));
    }
    EXPECT_EQ(MainUI::delegate(), &log) << "the previous delegate is back";
    EXPECT_TRUE(log.contains(QStringLiteral("through the window")));

    const QByteArray text = read(doc);
    XMLNode root = XMLNode::parseString(QString::fromUtf8(text));
    ASSERT_FALSE(root.isNull()) << text.toStdString();
    EXPECT_EQ(root.name(), QStringLiteral("MorvelinDocument"));
    ASSERT_EQ(root.nChildNode(), 1);
    XMLNode element = root.getChildNode(0);
    EXPECT_EQ(element.getAttribute("type"), QStringLiteral("NodeAnalysis"));
    std::unique_ptr<ActionItem> back(op.createFromXML(element, nullptr, 0));
    EXPECT_EQ(dynamic_cast<ActionNodeAnalysis*>(back.get())->ncut, 50);
}

TEST_F(EditorWindowTest, FailedSaveKeepsTheWindowModified)
{
    ActionSignificanceLevel op(XMLNode::emptyNode(), nullptr);
    EditorWindow window(&op, path("missing/dir/doc.xml"));
    child<QSpinBox>(&window, "sbMaxNodeIdx")->setValue(200000000);
    QString error;
    EXPECT_FALSE(window.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(window.isWindowModified());
}

// The window saves as sna save does: through a link to its final file (the
// link stays a link), keeping an existing file's mode and the other
// operators of its document.
TEST_F(EditorWindowTest, SaveWritesThroughALinkAndKeepsTheFilesMode)
{
    const QString target = path("kept.xml");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MorvelinDocument>\n<ActionItem type='NodeAnalysis' "
                "name='NodeAnalysis' version='2.08' a='A' b='B' w='Weight' ncut='7'/>\n</MorvelinDocument>\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QString link = path("link.xml");
    ASSERT_EQ(::symlink("kept.xml", QFile::encodeName(link).constData()), 0);

    ActionSignificanceLevel op(XMLNode::emptyNode(), nullptr);
    EditorWindow window(&op, link);
    child<QSpinBox>(&window, "sbMaxNodeIdx")->setValue(200000000);
    QString error;
    ASSERT_TRUE(window.save(&error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray document = saved.readAll();
    EXPECT_TRUE(document.contains("type='SignificanceLevel'")) << document.toStdString();
    EXPECT_TRUE(document.contains("maxNodeIdx='200000000'")) << document.toStdString();
    EXPECT_TRUE(document.contains("ncut='7'")) << document.toStdString();
}

TEST_F(EditorWindowTest, ColumnChooserOffersTheTableHeaderAndHonoursCancel)
{
    const QString arcs = path("arcs.csv");
    {
        QFile f(arcs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From,\"Call, \"\"long\"\"\",Seconds\r\n1,2,3\r\n");
    }
    const QStringList header = csvHeaderColumns(arcs);
    ASSERT_EQ(header, (QStringList{"From", "Call, \"long\"", "Seconds"}));

    ActionLeadership op(XMLNode::emptyNode(), nullptr);
    EditorWindow window(&op, path("doc.xml"), {QStringLiteral("arcs.csv"), header});
    QPushButton* weight = child<QPushButton>(&window, "pbWeight");
    QStringList offered;
    answerInputDialog([&offered](QInputDialog* d) {
        offered = d->comboBoxItems();
        d->setTextValue(QStringLiteral("Seconds"));
        d->accept();
    });
    weight->click();
    EXPECT_EQ(op.w, QStringLiteral("Seconds"));
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(offered, (QStringList{"Weight", "From", "Call, \"long\"", "Seconds"}));

    // No table for pin 1: the user types; cancelling changes nothing.
    answerInputDialog([](QInputDialog* d) {
        d->setTextValue(QStringLiteral("Ignored"));
        d->reject();
    });
    child<QPushButton>(&window, "pbCommunityID")->click();
    EXPECT_EQ(op.communityID, QStringLiteral("Community"));
    answerInputDialog([](QInputDialog* d) {
        d->setTextValue(QStringLiteral("Club"));
        d->accept();
    });
    child<QPushButton>(&window, "pbCommunityID")->click();
    EXPECT_EQ(op.communityID, QStringLiteral("Club"));
}

TEST_F(EditorWindowTest, HeaderReaderHandlesTabsCompressionAndBadFiles)
{
    const QString tsv = path("arcs.tsv.gz");
    {
        gzFile out = gzopen(QFile::encodeName(tsv).constData(), "wb");
        ASSERT_NE(out, nullptr);
        const char text[] = "\xEF\xBB\xBF" "A\tB\tWeight\n1\t2\t3\n";
        gzwrite(out, text, unsigned(sizeof text - 1));
        gzclose(out);
    }
    EXPECT_EQ(csvHeaderColumns(tsv), (QStringList{"A", "B", "Weight"}));

    QString error;
    EXPECT_TRUE(csvHeaderColumns(path("absent.csv"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    QFile empty(path("empty.csv"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    error.clear();
    EXPECT_TRUE(csvHeaderColumns(empty.fileName(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // An unreadable table is reported before any window opens.
    ActionSignificanceLevel op(XMLNode::emptyNode(), nullptr);
    EditorWindowOptions options;
    options.arcs = path("absent.csv");
    EXPECT_EQ(showEditorWindow(&op, path("doc.xml"), options), 1);
    EXPECT_FALSE(log.texts(1).isEmpty());
}

// A semicolon table is one column unless the delimiter is given; a .tsv
// name splits at tabs.
TEST_F(EditorWindowTest, HeaderReaderTakesTheGivenDelimiter)
{
    struct Case {
        const char* name;
        const char* text;
        char delimiter;
        QStringList columns;
    };
    const Case cases[] = {
        {"semi.csv", "A;B;Weight\n1;2;3\n", 0, {"A;B;Weight"}},
        {"semi.csv", "A;B;Weight\n1;2;3\n", ';', {"A", "B", "Weight"}},
        {"tabs.tsv", "A\tB\tWeight\n", 0, {"A", "B", "Weight"}},
        {"tabs.txt", "A\tB\tWeight\n", '\t', {"A", "B", "Weight"}},
        {"quoted.csv", "\"A;1\";B\n", ';', {"A;1", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        EXPECT_EQ(csvHeaderColumns(f.fileName(), nullptr, c.delimiter), c.columns);
    }
}

// The exported parameters of an operator type, for the tool tips.
class WithParameters : public EditorWindowTest {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(loader.load(QStringLiteral(SNA_PLUGIN_PATH), &error)) << error.toStdString();
    }
    std::span<const SnaParameter> parametersOf(Kind kind) const
    {
        return loader.parameters(kind == Kind::NodeAnalysis ? 0 : kind == Kind::SignificanceLevel ? 1 : 2);
    }
    PluginLoader loader;
};

QString meaningOf(std::span<const SnaParameter> parameters, const QString& attribute)
{
    for (const SnaParameter& p : parameters)
        if (QString::fromUtf8(p.attribute) == attribute)
            return QString::fromUtf8(p.meaning);
    return QString();
}

// Every parameter widget of every editor: the object names with a widget
// kind's prefix (pb, sb, cb, le) and a capital after it.
QList<QWidget*> parameterWidgets(QWidget* editor)
{
    QList<QWidget*> found;
    for (QWidget* w : editor->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.size() > 2 && name.at(2).isUpper() &&
            QStringList({"pb", "sb", "cb", "le"}).contains(name.left(2)))
            found << w;
    }
    return found;
}

TEST_F(WithParameters, EveryParameterWidgetExplainsItsParameter)
{
    struct Case {
        Kind kind;
        int widgets;
    };
    const Case cases[] = {{Kind::Leadership, 15}, {Kind::NodeAnalysis, 6}, {Kind::SignificanceLevel, 4}};
    for (const Case& c : cases) {
        auto op = makeOperator(c.kind);
        EditorWindow window(op.get(), path("doc.xml"), {}, {}, parametersOf(c.kind));
        const QList<QWidget*> widgets = parameterWidgets(window.editor());
        EXPECT_EQ(widgets.size(), c.widgets);
        for (QWidget* w : widgets) {
            SCOPED_TRACE(w->objectName().toStdString());
            const QString tip = w->toolTip();
            const QString attribute = tip.section(QStringLiteral(": "), 0, 0);
            ASSERT_FALSE(meaningOf(parametersOf(c.kind), attribute).isEmpty()) << tip.toStdString();
            EXPECT_EQ(tip, attribute + QStringLiteral(": ") + meaningOf(parametersOf(c.kind), attribute));
            EXPECT_TRUE(w->objectName().contains(attribute.left(1), Qt::CaseInsensitive));
        }
    }
    ActionLeadership op(XMLNode::emptyNode(), nullptr);
    EditorWindow window(&op, path("doc.xml"), {}, {}, parametersOf(Kind::Leadership));
    EXPECT_EQ(child<QPushButton>(&window, "pbWeight")->toolTip(),
              QStringLiteral("w: input column (pin 0) with the arc weight"));
    EXPECT_EQ(child<QCheckBox>(&window, "cbSeparateComponents")->toolTip().section(':', 0, 0),
              QStringLiteral("separateDisconnectedComponents"));
    EXPECT_EQ(child<QSpinBox>(&window, "sbMaxNIteration")->toolTip(),
              QStringLiteral("maxNIteration: largest number of iterations"));
    EXPECT_TRUE(window.logLines().isEmpty());
}

TEST_F(WithParameters, AButtonNamingAColumnTheTableLacksSaysSo)
{
    ActionLeadership op(XMLNode::emptyNode(), nullptr);
    const PinTable arcs{QStringLiteral("calls.csv"), {"A", "B", "w"}};
    EditorWindow window(&op, path("doc.xml"), arcs, {}, parametersOf(Kind::Leadership));
    const QString warning = QStringLiteral("'Weight' is not a column of 'calls.csv'");
    QPushButton* weight = child<QPushButton>(&window, "pbWeight");
    EXPECT_EQ(weight->toolTip(), QStringLiteral("w: input column (pin 0) with the arc weight\n") + warning);
    EXPECT_FALSE(child<QPushButton>(&window, "pbA")->toolTip().contains(QStringLiteral("not a column")));
    // No table on pin 1: nothing to compare with.
    EXPECT_FALSE(child<QPushButton>(&window, "pbNodeID")->toolTip().contains(QStringLiteral("not a column")));
    const QString line = QStringLiteral("sna: warning: ") + warning + QStringLiteral(" (pbWeight)");
    EXPECT_EQ(window.logLines(), QStringList{line});
    EXPECT_EQ(log.texts(4), QStringList{line}) << "also in the log the window forwards to";
    window.show();
    QApplication::processEvents();
    auto* pane = child<QPlainTextEdit>(&window, "logPane");
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(pane->horizontalScrollBar()->isVisible()) << "the window is wide enough for its lines";

    // Choosing a column of the table clears the warning; a stale one brings it back.
    answerInputDialog([](QInputDialog* d) {
        d->setTextValue(QStringLiteral("w"));
        d->accept();
    });
    weight->click();
    EXPECT_EQ(op.w, QStringLiteral("w"));
    EXPECT_FALSE(weight->toolTip().contains(QStringLiteral("not a column")));
    answerInputDialog([](QInputDialog* d) {
        d->setTextValue(QStringLiteral("Seconds"));
        d->accept();
    });
    child<QPushButton>(&window, "pbB")->click();
    EXPECT_TRUE(child<QPushButton>(&window, "pbB")->toolTip().endsWith(
        QStringLiteral("'Seconds' is not a column of 'calls.csv'")));
    EXPECT_EQ(window.logLines().size(), 2);
}

// Typing a column's exact name keeps it, even when a listed name starts
// with it in another case; the current name that the table lacks is listed
// first and marked.
TEST_F(EditorWindowTest, ColumnChooserCompletesWithCaseAndMarksAStaleName)
{
    ActionSignificanceLevel op(XMLNode::emptyNode(), nullptr);
    EditorWindow window(&op, path("doc.xml"), {QStringLiteral("calls.csv"), {"A", "B", "w"}});
    QStringList offered;
    QString label, itemTip;
    bool italic = false;
    answerInputDialog([&](QInputDialog* d) {
        offered = d->comboBoxItems();
        label = d->labelText();
        QComboBox* combo = d->findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);
        itemTip = combo->itemData(0, Qt::ToolTipRole).toString();
        italic = combo->itemData(0, Qt::FontRole).value<QFont>().italic();
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("w"));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        if (d->isVisible())
            d->accept();
    });
    child<QPushButton>(&window, "pbWeight")->click();
    EXPECT_EQ(op.w, QStringLiteral("w"));
    EXPECT_EQ(offered, (QStringList{"Weight", "A", "B", "w"}));
    EXPECT_EQ(itemTip, QStringLiteral("'Weight' is not a column of 'calls.csv'"));
    EXPECT_TRUE(italic);
    EXPECT_TRUE(label.endsWith(QStringLiteral("\n'Weight' is not a column of 'calls.csv'")));

    // A name of the table is not marked.
    answerInputDialog([&](QInputDialog* d) {
        label = d->labelText();
        offered = d->comboBoxItems();
        d->reject();
    });
    child<QPushButton>(&window, "pbWeight")->click();
    EXPECT_EQ(offered, (QStringList{"A", "B", "w"}));
    EXPECT_EQ(label, QStringLiteral("Column on input pin 0:"));
}

// The window opens at a size where every scroll area shows its whole
// content (no group box clipped, nothing to scroll), on every tab.
TEST_F(EditorWindowTest, WindowShowsEveryEditorWhole)
{
    for (Kind kind : {Kind::Leadership, Kind::NodeAnalysis, Kind::SignificanceLevel}) {
        auto op = makeOperator(kind);
        EditorWindow window(op.get(), path("doc.xml"));
        SCOPED_TRACE(window.windowTitle().toStdString());
        window.show();
        QApplication::processEvents();
        QList<QTabWidget*> tabs = window.findChildren<QTabWidget*>();
        const int pages = tabs.isEmpty() ? 1 : tabs[0]->count();
        for (int page = 0; page < pages; ++page) {
            if (!tabs.isEmpty())
                tabs[0]->setCurrentIndex(page);
            QApplication::processEvents();
            for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
                if (!area->isVisible())
                    continue;
                const QSize need = area->widget()->sizeHint().expandedTo(area->widget()->minimumSizeHint());
                EXPECT_GE(area->viewport()->width(), need.width()) << area->objectName().toStdString();
                EXPECT_GE(area->viewport()->height(), need.height()) << area->objectName().toStdString();
                EXPECT_FALSE(area->verticalScrollBar()->isVisible());
            }
            for (QGroupBox* box : window.findChildren<QGroupBox*>()) {
                if (!box->isVisible())
                    continue;
                const QRect inWindow(box->mapTo(&window, QPoint(0, 0)), box->size());
                EXPECT_TRUE(window.rect().contains(inWindow)) << box->objectName().toStdString();
            }
        }
    }
}

// sna edit --screenshot: the window rendered without a display, the tables'
// headers read as run reads them (--delimiter, or by file name).
TEST_F(EditorWindowTest, EditCommandRendersTheWindowAndReadsTablesAsRunDoes)
{
    const QString semi = path("semi.csv");
    {
        QFile f(semi);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("A;B;Weight\n1;2;3\n");
    }
    const QString picture = path("window.png");
    // No display and no runtime directory: the window is drawn offscreen,
    // and the runtime files Qt makes go with sna.
    QTemporaryDir tmp;
    apptest::ChildSetup noDisplay;
    noDisplay.launcher = {"/usr/bin/env", "-u", "QT_QPA_PLATFORM", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                          "-u", "XDG_RUNTIME_DIR"};
    noDisplay.environment = {{"TMPDIR", tmp.path().toStdString()}};
    struct Case {
        QStringList extra;
        bool warned;
    };
    const Case cases[] = {{{}, true}, {{"--delimiter", ";"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.join(' ').toStdString());
        QFile::remove(picture);
        apptest::Child child(QStringList{"edit", "SignificanceLevel", "--doc", path("doc.xml"), "--arcs", semi,
                                         "--screenshot", picture} +
                                 c.extra,
                             noDisplay);
        const apptest::Result r = child.wait();
        EXPECT_EQ(r.status, 0) << r.err;
        const QImage image(picture);
        EXPECT_GE(image.width(), 300);
        EXPECT_GE(image.height(), 150);
        for (const char* column : {"A", "B", "Weight"}) {
            const QString warning = QStringLiteral("sna: warning: '%1' is not a column of 'semi.csv'").arg(column);
            EXPECT_EQ(QString::fromStdString(r.err).contains(warning), c.warned) << column << r.err;
        }
        EXPECT_FALSE(QFile::exists(path("doc.xml"))) << "a picture saves nothing";
        EXPECT_FALSE(QString::fromStdString(r.err).contains(QLatin1String("XDG_RUNTIME_DIR"))) << r.err;
        EXPECT_TRUE(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    const apptest::Result bad = apptest::run({"edit", "SignificanceLevel", "--delimiter", ";;", "--screenshot", picture});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.errLines().contains(QStringLiteral(
        "sna: --delimiter takes one character other than a quote or a line break (or \\t), got ';;'")));
    const apptest::Result unwritable =
        apptest::run({"edit", "NodeAnalysis", "--screenshot", path("missing/dir/window.png")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(QString::fromStdString(unwritable.err).contains(QStringLiteral("ERROR: cannot write"))) << unwritable.err;
}

// ---- one real edit per editor, as a user makes it ----------------------
// Keys and clicks reach the widgets through QTest; the document that Save
// writes is compared whole. These also run on a real X server (Xvfb): see
// tests/CMakeLists.txt.

class EditorSession : public EditorWindowTest {
protected:
    // Replaces a text field's text by typing.
    static void type(QWidget* field, const QString& text)
    {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    static void type(QSpinBox* box, const QString& text) { type(box->findChild<QLineEdit*>(), text); }
    // Clicks a chooser button and types the column into the chooser.
    static void chooseByTyping(QPushButton* button, const QString& column)
    {
        answerInputDialog([column](QInputDialog* d) {
            QComboBox* combo = d->findChild<QComboBox*>();
            ASSERT_NE(combo, nullptr);
            type(combo->lineEdit(), column);
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
            ASSERT_FALSE(d->isVisible()) << "Return confirms the choice";
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
    static QString save(EditorWindow& window, const QString& doc)
    {
        QTest::mouseClick(child<QPushButton>(&window, "pbSave"), Qt::LeftButton);
        EXPECT_FALSE(window.isWindowModified());
        return QString::fromUtf8(read(doc));
    }
    static QString document(const char* element)
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MorvelinDocument>\n") +
               QString::fromLatin1(element) + QStringLiteral("\n</MorvelinDocument>\n");
    }
    const PinTable calls{QStringLiteral("calls.csv"), {"From", "To", "Duration"}};
};

TEST_F(EditorSession, Leadership)
{
    ActionLeadership op(XMLNode::emptyNode(), nullptr);
    const QString doc = path("leadership.xml");
    EditorWindow window(&op, doc, calls, {QStringLiteral("groups.csv"), {"Node", "Group"}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    clickBox(child<QCheckBox>(&window, "cbAlgo3"));
    clickBox(child<QCheckBox>(&window, "cbAlgo4"));
    type(child<QSpinBox>(&window, "sbMaxNIteration"), QStringLiteral("250"));
    type(child<QLineEdit>(&window, "leMinDelta"), QStringLiteral("0.001"));
    QTabWidget* tabs = child<QTabWidget>(&window, "tabWidget");
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    chooseByTyping(child<QPushButton>(&window, "pbWeight"), QStringLiteral("Duration"));
    chooseByTyping(child<QPushButton>(&window, "pbCommunityID"), QStringLiteral("Group"));
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(save(window, doc),
              document("<ActionItem type='Leadership' name='Leadership' version='2.08' a='A' b='B' w='Duration' "
                       "nodeID='A' communityID='Group' algo4='1' algo3='1' minDelta='0.001' maxNIteration='250'/>"));
}

TEST_F(EditorSession, NodeAnalysis)
{
    ActionNodeAnalysis op(XMLNode::emptyNode(), nullptr);
    const QString doc = path("nodes.xml");
    EditorWindow window(&op, doc, calls);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    type(child<QSpinBox>(&window, "sbNCut"), QStringLiteral("50"));
    QSpinBox* cpu = child<QSpinBox>(&window, "sbNCpu");
    QTest::keyClick(cpu, Qt::Key_Up);
    QTest::keyClick(cpu, Qt::Key_Up);
    chooseByTyping(child<QPushButton>(&window, "pbA"), QStringLiteral("From"));
    EXPECT_EQ(save(window, doc),
              document("<ActionItem type='NodeAnalysis' name='NodeAnalysis' version='2.08' ncpu='1' a='From' "
                       "b='B' w='Weight' ncut='50'/>"));
}

TEST_F(EditorSession, SignificanceLevel)
{
    ActionSignificanceLevel op(XMLNode::emptyNode(), nullptr);
    const QString doc = path("levels.xml");
    EditorWindow window(&op, doc, calls);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    type(child<QSpinBox>(&window, "sbMaxNodeIdx"), QStringLiteral("123456789"));
    chooseByTyping(child<QPushButton>(&window, "pbB"), QStringLiteral("To"));
    EXPECT_EQ(save(window, doc),
              document("<ActionItem type='SignificanceLevel' name='SignificanceLevel' version='2.08' a='A' "
                       "b='To' w='Weight' maxNodeIdx='123456789'/>"));
}

// Opens every file URL it is given in a list instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(EditorWindowTest, HelpOpensTheOperatorsSectionOfTheHelpPage)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    struct Case {
        Kind kind;
        const char* anchor;
    };
    const Case cases[] = {{Kind::Leadership, "6_business_leaders_mainly_for_"},
                          {Kind::NodeAnalysis, "4_centrality_measure"},
                          {Kind::SignificanceLevel, "7_arc_significance_"}};
    for (const Case& c : cases) {
        auto op = makeOperator(c.kind);
        EditorWindow window(op.get(), path("doc.xml"));
        child<QPushButton>(&window, "pbHelp")->click();
        ASSERT_FALSE(catcher.urls.isEmpty());
        const QUrl url = catcher.urls.takeLast();
        EXPECT_EQ(url.fragment(), QString::fromLatin1(c.anchor));
        const QByteArray page = read(url.toLocalFile());
        EXPECT_TRUE(page.contains(QByteArray("id=\"") + c.anchor + '"')) << url.toString().toStdString();
        EXPECT_TRUE(window.logLines().isEmpty());
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

}  // namespace

#include "editors_test.moc"

// A stop signal ends the editor window as it ends a run: status 130.
TEST(EditCommand, AStopSignalEndsTheWindowWithStatus130)
{
    apptest::ChildSetup offscreen;
    offscreen.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    apptest::Child child(QStringList{"edit", "NodeAnalysis"}, offscreen);
    // Once SIGTERM is caught (the handlers are installed before the window).
    const auto catchesTerm = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(child.pid()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        return false;
    };
    for (int i = 0; i < 500 && !catchesTerm(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(catchesTerm());
    ::kill(child.pid(), SIGTERM);
    const apptest::Result r = child.wait();
    EXPECT_EQ(r.status, 130) << r.err;
}
