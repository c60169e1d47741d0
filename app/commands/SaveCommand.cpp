// sna save OPERATOR [--set NAME=VALUE]... --doc FILE: a document holding the
// operator's element as its saveXML writes it. An existing document keeps
// everything else it holds: the operator's element in it is replaced (or
// added), so one document can hold all three operators. The file is replaced
// whole or not at all (a device or FIFO is written directly, see
// OutputFile); a file that is not well-formed XML is left alone; a signal or
// exit() on the way removes the temporary file.
#include "app/commands/CommandOperator.h"
#include "app/commands/Commands.h"
#include "app/hosting/ConsoleUI.h"
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"
#include "app/process/ExitCleanup.h"
#include "app/process/OutputFile.h"
#include "app/process/SignalStop.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"

#include <QString>

#include <memory>

int saveCommand(const GlobalOptions& global, const OperatorOptions& options)
{
    exit_cleanup::install();
    signal_stop::install(nullptr);
    // The overrides start from the defaults: the document is the output.
    CommandOperator op;
    if (const int status = op.open(global, options.op, QString(), options.sets))
        return status;
    QString error;
    GlobalParameters parameters;
    std::unique_ptr<ActionItem> item = op.build(&parameters);
    if (!item)
        return exit_status::Failed;
    const QString docPath = pathOption(options.doc);
    QString document;
    if (!OperatorSetup::documentToSave(docPath, item.get(), &document, &error)) {
        printError(error);
        return exit_status::Failed;
    }
    const QByteArray text = document.toUtf8();
    OutputFile file;
    if (!file.create(docPath, &error)) {
        printError(error);
        return exit_status::Failed;
    }
    if (!file.write(text.constData(), size_t(text.size()), &error) || !file.commit(&error)) {
        printError(error);
        return exit_status::Failed;
    }
    return exit_status::Ok;
}
