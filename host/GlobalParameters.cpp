#include "host/GlobalParameters.h"

#include <QDir>

GlobalParameters::GlobalParameters(QString workingDir)
    : workingDir_(workingDir.isEmpty() ? QDir::tempPath() : std::move(workingDir))
{
}
