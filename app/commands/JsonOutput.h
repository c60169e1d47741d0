#pragma once
// The JSON forms of list and describe (--json), for scripts: one document on
// standard output, UTF-8, indented, keys as the text output names them.

#include <QJsonDocument>
#include <QJsonObject>

struct OperatorInfo;

// {"type", "typeName", "description", "categories": [...], "keywords": [...]}
QJsonObject operatorObject(const OperatorInfo& info);

// Writes the document and a line break to standard output.
void printJson(const QJsonDocument& document);
