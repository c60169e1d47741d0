#pragma once
// File names as the file system holds them: bytes in no fixed encoding. The
// host keeps a name in a QString without losing any byte: the valid UTF-8 of
// the name decodes as UTF-8, and every other byte b becomes the unpaired
// surrogate U+DC00 + b; fileNameBytes turns such a text back into the same
// bytes. (Qt's own file-name conversion takes the bytes as UTF-8 and makes
// every invalid byte U+FFFD, so a name that is not UTF-8 could neither be
// opened nor written under its own name.) Every path that reaches a system
// call goes through fileNameBytes; every name from the system or the command
// line through fileNameText. Both are linear in the name's length.

#include <QByteArray>
#include <QString>

// The text of a file name's bytes.
QString fileNameText(const QByteArray& bytes);
// The bytes of a file name's text: UTF-8, with each unpaired surrogate
// U+DC80 to U+DCFF as its one byte (any other unpaired surrogate as U+FFFD).
QByteArray fileNameBytes(const QString& text);
// True when the file name's bytes are UTF-8, so that Qt's own file-name
// conversion names the same file.
bool fileNameIsUtf8(const QString& text);
