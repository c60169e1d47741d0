#pragma once
#include <QString>

class QPixmap;

// Opens the help document at the anchor (through the application).
void openHelp(const QString& anchor, const QString& document);

// The icon at the size the host asks for: a size above 0 scales the image
// into the cache pixmap and returns the cache; otherwise the image itself.
QPixmap* resizeIcon(double size, QPixmap* image, QPixmap* cache);
