/*
 * Forwards help requests to the current delegate and scales icons into a pixmap supplied by the
 * caller.
 */
#include "host/HostServices.h"

#include "host/MainUI.h"

#include <QPixmap>

void openHelp(const QString& anchor, const QString& document)
{
    MainUI::delegate()->openHelp(anchor, document);
}

QPixmap* resizeIcon(double size, QPixmap* image, QPixmap* cache)
{
    if (!image || size <= 0 || image->isNull() || !cache)
        return image;
    const int side = int(size + 0.5);
    // Only the width is compared, so each image needs its own cache.
    if (cache->isNull() || cache->width() != side)
        *cache = image->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return cache;
}
