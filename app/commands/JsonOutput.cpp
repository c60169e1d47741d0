#include "app/commands/JsonOutput.h"

#include "app/hosting/OperatorSetup.h"

#include <QJsonArray>

#include <cstdio>

QJsonObject operatorObject(const OperatorInfo& info)
{
    return {{QStringLiteral("type"), info.type},
            {QStringLiteral("typeName"), info.typeName},
            {QStringLiteral("description"), info.description},
            {QStringLiteral("categories"), QJsonArray::fromStringList(info.categories)},
            {QStringLiteral("keywords"), QJsonArray::fromStringList(info.keywords)}};
}

void printJson(const QJsonDocument& document)
{
    const QByteArray bytes = document.toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}
