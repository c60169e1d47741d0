#pragma once
// A small host for tests: captures the log, collects output rows, feeds
// in-memory tables to the pins and drives an operator's row callback.

#include "host/ActionItem.h"
#include "host/MainUI.h"
#include "host/RowSource.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

struct LogLine {
    int level;
    QString text;
};

// Installs itself as the MainUI delegate for its lifetime.
class CapturingUI : public MainUIDelegate {
public:
    CapturingUI() { MainUI::setDelegate(this); }
    ~CapturingUI() override { MainUI::setDelegate(nullptr); }
    void addLog(int level, const QString& text) override { lines.push_back({level, text}); }
    void documentWasModified() override { ++modified; }
    void propertiesChanged(UpdateClassWidget*) override { ++propertiesChangedCount; }

    QStringList texts() const
    {
        QStringList t;
        for (const LogLine& l : lines)
            t << l.text;
        return t;
    }
    QStringList texts(int level) const
    {
        QStringList t;
        for (const LogLine& l : lines)
            if (l.level == level)
                t << l.text;
        return t;
    }
    bool contains(const QString& text) const { return texts().contains(text); }

    std::vector<LogLine> lines;
    int modified = 0;
    int propertiesChangedCount = 0;
};

// One output value: a key (code 75) or a double (code 70).
struct Cell {
    int code = 0;
    uint32_t key = 0;
    double value = 0.0;
};

class CollectingSink : public RowSink {
public:
    void rowReady(const OneRow& row) override
    {
        if (names.isEmpty())
            names = row.colNames();
        std::vector<Cell> cells(size_t(row.numberOfColumns()));
        for (int i = 0; i < row.numberOfColumns(); ++i) {
            cells[size_t(i)].code = row.metaType(i).code;
            bool ok = false;
            if (row.metaType(i).code == MetaInfo::Double)
                cells[size_t(i)].value = row.colAsDouble(i, &ok);
            else
                cells[size_t(i)].key = row.colAsKey(i, &ok);
        }
        rows.push_back(std::move(cells));
    }
    QStringList names;
    std::vector<std::vector<Cell>> rows;
};

// A table of arcs with the header A,B,Weight.
inline MemoryTable arcTable(const std::vector<std::vector<std::string>>& rows,
                            const QStringList& header = {"A", "B", "Weight"})
{
    return MemoryTable(header, rows);
}

// Wires an operator to its pins, a sink and fresh GlobalParameters whose
// working directory is a private temporary directory.
class Harness {
public:
    explicit Harness(ActionItem* item) : item_(item), parameters_(dir_.path())
    {
        item_->setGlobalParameters(&parameters_);
        item_->setOutputSink(&sink);
    }

    void setPin(int pin, RowSource* source) { item_->setInputSource(pin, source); }

    // init, installRowCallback, then callback calls until one returns true.
    // Returns false when init failed. calls counts the callback calls.
    bool run(bool full = true)
    {
        item_->setMustComputeFull(full);
        if (item_->init())
            return false;
        item_->installRowCallback();
        calls = 0;
        while (true) {
            ++calls;
            if (item_->rowCallback(item_))
                break;
        }
        return true;
    }

    bool failed() const { return parameters_.runState() == GlobalParameters::Failed || item_->errorFlag; }
    GlobalParameters& parameters() { return parameters_; }
    QString workingDir() const { return dir_.path(); }
    // Files left in the working directory.
    QStringList leftoverFiles() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    CollectingSink sink;
    int calls = 0;

private:
    ActionItem* item_;
    QTemporaryDir dir_;
    GlobalParameters parameters_;
};

}  // namespace testhost
