#include "app/hosting/IdentifierMessages.h"

#include "app/hosting/ArcFeed.h"
#include "app/hosting/CommunityFeed.h"

#include <QRegularExpression>

IdentifierMessages::IdentifierMessages(const ArcFeed* arcs, const CommunityFeed* communities)
    : arcs_(arcs), communities_(communities)
{
}

QString IdentifierMessages::identifier(const QString& number) const
{
    bool ok = false;
    const uint32_t n = number.toUInt(&ok);
    return ok ? QString::fromStdString(arcs_->userIdentifier(n)) : number;
}

QString IdentifierMessages::rewrite(int level, const QString& line)
{
    if (level != 1)
        return line;
    static const QRegularExpression duplicated(QStringLiteral("^Error: Arc\\((\\d+),(\\d+)\\) is duplicated$"));
    static const QRegularExpression undefined(QStringLiteral("^ERROR: community for node '(\\d+)' is undefined$"));
    static const QRegularExpression inconsistent(
        QStringLiteral("^ERROR: multiply defined && inconsistent community for node '.*'\\.$"),
        QRegularExpression::DotMatchesEverythingOption);
    const bool dense = arcs_ && arcs_->dense();

    if (const QRegularExpressionMatch m = duplicated.match(line); m.hasMatch()) {
        if (dense)
            return QStringLiteral("Error: Arc(%1,%2) is duplicated")
                .arg(identifier(m.captured(1)), identifier(m.captured(2)));
        return line;
    }
    if (!dense)
        return line;
    if (const QRegularExpressionMatch m = undefined.match(line); m.hasMatch())
        return QStringLiteral("ERROR: community for node '%1' is undefined").arg(identifier(m.captured(1)));
    if (communities_ && inconsistent.match(line).hasMatch())
        return QStringLiteral("ERROR: multiply defined && inconsistent community for node '") +
               QString::fromStdString(communities_->lastNodeCell()) + QStringLiteral("'.");
    return line;
}
