#pragma once
// The operators' help page: docs/help.html of the project, with one anchor
// per operator (the operator's help anchor). It is installed as
// share/sna/help.html beside the application's bin/ folder; the build copies
// it to the same place relative to build/app/.

#include <QString>
#include <QUrl>

// The page's path, found relative to the running application; empty when
// it is not there.
QString helpPagePath();

// The page at the anchor, as a file URL; invalid when there is no page.
QUrl helpPageUrl(const QString& anchor);
