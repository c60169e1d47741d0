#include "app/hosting/HelpPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString helpPagePath()
{
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/sna/help.html"));
    return QFileInfo::exists(path) ? QDir::cleanPath(path) : QString();
}

QUrl helpPageUrl(const QString& anchor)
{
    const QString path = helpPagePath();
    if (path.isEmpty())
        return QUrl();
    QUrl url = QUrl::fromLocalFile(path);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}
