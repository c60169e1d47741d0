#include "app/hosting/OperatorSetup.h"

#include "app/hosting/PluginLoader.h"
#include "host/ActionItem.h"
#include "host/FileName.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The integer of the text (blanks around it and a leading '+' allowed), if
// it is one from lo to hi.
std::optional<int64_t> parseInteger(const QString& text, int64_t lo, int64_t hi)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return std::nullopt;
    int64_t v = 0;
    const char* b = s.data();
    if (*b == '+')
        ++b;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// The first character of the value that no XML document can hold, as
// "U+XXXX": the control characters but tab, newline and carriage return,
// unpaired surrogates and U+FFFE, U+FFFF. Empty when there is none.
QString characterNoDocumentHolds(const QString& value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        bool bad = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0x7f && c <= 0x9f) ||
                   c == 0xfffe || c == 0xffff;
        if (QChar::isHighSurrogate(c) && i + 1 < value.size() && value[i + 1].isLowSurrogate())
            ++i;
        else if (QChar::isSurrogate(c))
            bad = true;
        if (bad)
            return QStringLiteral("U+%1").arg(unsigned(c), 4, 16, QLatin1Char('0')).toUpper();
    }
    return QString();
}

// Checks what a --set value must be beyond its type: text a document can
// hold, an integer within the operator's defined range.
bool checkCommandLineValue(const SnaParameter& p, const std::string& bytes, const QString& value, QString* error)
{
    const QLatin1String name(p.attribute);
    if (QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8() !=
        QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))) {
        *error = QStringLiteral("sna: the value for parameter '%1' is not valid UTF-8").arg(name);
        return false;
    }
    const QString bad = characterNoDocumentHolds(value);
    if (!bad.isEmpty()) {
        *error = QStringLiteral("sna: the value for parameter '%1' holds the control character %2, which a "
                                "document cannot hold (tab, newline and carriage return are allowed)")
                     .arg(name, bad);
        return false;
    }
    if (p.hasDefined && !parseInteger(value, p.definedMinimum, p.definedMaximum)) {
        *error = QStringLiteral("sna: value '%1' for parameter '%2' is out of range (%3 to %4 accepted)")
                     .arg(value.trimmed(), name)
                     .arg(p.definedMinimum)
                     .arg(p.definedMaximum);
        return false;
    }
    return true;
}

// Checks an attribute value against the operator's parameters; on success
// stores the normalised text.
bool checkAttribute(const OperatorInfo& info, const QString& name, const QString& value, QString* normalised,
                    QString* error, const QString& where)
{
    const SnaParameter* p = OperatorSetup::findParameter(info, name);
    if (!p) {
        *error = QStringLiteral("sna: %1unknown parameter '%2' for %3 (see: sna describe %3)")
                     .arg(where, name, info.typeName);
        return false;
    }
    if (!OperatorSetup::checkValue(p->kind, value, normalised)) {
        *error = QStringLiteral("sna: %1malformed value '%2' for parameter '%3' (%4 expected)")
                     .arg(where, value, name, QString::fromLatin1(OperatorSetup::kindName(p->kind)));
        return false;
    }
    return true;
}

}  // namespace

const SnaParameter* OperatorSetup::findParameter(const OperatorInfo& info, const QString& attribute)
{
    for (const SnaParameter& p : info.parameters)
        if (attribute == QLatin1String(p.attribute))
            return &p;
    return nullptr;
}

const char* OperatorSetup::kindName(int kind)
{
    switch (kind) {
    case SNA_PARAMETER_STRING: return "string";
    case SNA_PARAMETER_UINT32: return "unsigned 32-bit integer";
    case SNA_PARAMETER_INT32: return "signed 32-bit integer";
    case SNA_PARAMETER_DOUBLE: return "number";
    case SNA_PARAMETER_BOOL: return "boolean (1, 0, true, false)";
    }
    return "";
}

bool OperatorSetup::checkValue(int kind, const QString& text, QString* normalised)
{
    switch (kind) {
    case SNA_PARAMETER_STRING:
        *normalised = text;
        return true;
    case SNA_PARAMETER_UINT32:
        *normalised = text.trimmed();
        return parseInteger(text, 0, int64_t(UINT32_MAX)).has_value();
    case SNA_PARAMETER_INT32:
        *normalised = text.trimmed();
        return parseInteger(text, INT32_MIN, INT32_MAX).has_value();
    case SNA_PARAMETER_DOUBLE: {
        const std::string s = text.trimmed().toStdString();
        double v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        *normalised = text.trimmed();
        return !s.empty() && ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
    }
    case SNA_PARAMETER_BOOL: {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true")) {
            *normalised = QStringLiteral("1");
            return true;
        }
        if (t == QLatin1String("0") || t == QLatin1String("false")) {
            *normalised = QStringLiteral("0");
            return true;
        }
        return false;
    }
    }
    return false;
}

QStringList OperatorSetup::valueWarnings(const OperatorInfo& info, const XMLNode& element)
{
    QStringList warnings;
    for (const SnaParameter& p : info.parameters) {
        if (p.readAsAtMost <= 0)
            continue;
        const auto text = element.getAttribute(p.attribute);
        const auto value = text ? parseInteger(*text, INT64_MIN, INT64_MAX) : std::nullopt;
        if (value && *value > p.readAsAtMost)
            warnings << QStringLiteral("sna: warning: %1 %2 is above %3 and is read as %3")
                            .arg(QLatin1String(p.attribute))
                            .arg(*value)
                            .arg(p.readAsAtMost);
    }
    return warnings;
}

std::vector<OperatorInfo> OperatorSetup::operators() const
{
    std::vector<OperatorInfo> list;
    for (int type = 0; type < TypeCount; ++type) {
        std::unique_ptr<ActionItem> item(plugin_.create(type));
        if (!item)
            continue;
        OperatorInfo info;
        info.type = type;
        info.typeName = QString::fromUtf8(item->typeName());
        info.description = item->description();
        info.categories = item->categories();
        info.keywords = item->keywords();
        info.parameters = plugin_.parameters(type);
        info.columns = plugin_.columns(type);
        list.push_back(info);
    }
    return list;
}

bool OperatorSetup::readDocument(const QString& docPath, QByteArray* bytes, QString* error)
{
    // Opened by its bytes (host/FileName.h), then read through Qt.
    QFile file;
    int fd = ::open(fileNameBytes(docPath).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        errno = EISDIR;
    }
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = QStringLiteral("sna: cannot read the document '%1': %2")
                     .arg(docPath, fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // A file is judged by its size; a pipe or a device, which tells none,
    // by what it gives, up to one byte over the limit.
    bool tooLarge = file.size() > MaxDocumentBytes;
    while (!tooLarge) {
        const QByteArray chunk = file.read(std::min<qint64>(qint64(1) << 16, MaxDocumentBytes + 1 - bytes->size()));
        if (chunk.isEmpty())
            break;
        bytes->append(chunk);
        tooLarge = bytes->size() > MaxDocumentBytes;
    }
    if (tooLarge) {
        *error = QStringLiteral("sna: the document '%1' is larger than %2 MiB").arg(docPath).arg(MaxDocumentBytes >> 20);
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("sna: cannot read the document '%1': %2").arg(docPath, file.errorString());
        return false;
    }
    return true;
}

bool OperatorSetup::findOperator(const QString& name, OperatorInfo* info, QString* error) const
{
    QStringList known;
    for (const OperatorInfo& candidate : operators()) {
        if (candidate.typeName.compare(name, Qt::CaseInsensitive) == 0) {
            *info = candidate;
            return true;
        }
        known << candidate.typeName;
    }
    *error = QStringLiteral("sna: unknown operator '%1' (known: %2)").arg(name, known.join(QStringLiteral(", ")));
    return false;
}

bool OperatorSetup::parameterElement(const OperatorInfo& info, const QString& docPath,
                                     const std::vector<std::string>& sets, XMLNode* element,
                                     QString* error) const
{
    XMLNode node = XMLNode::emptyNode();
    if (!docPath.isEmpty()) {
        QByteArray bytes;
        if (!readDocument(docPath, &bytes, error))
            return false;
        QString parseError;
        const XMLNode root = XMLNode::parseString(QString::fromUtf8(bytes), &parseError);
        if (root.isNull()) {
            *error = QStringLiteral("sna: the document '%1' is not well-formed XML (%2)").arg(docPath, parseError);
            return false;
        }
        // The operator's element: the root itself or one of its children.
        auto matches = [&](const XMLNode& n) {
            const auto type = n.getAttribute("type");
            return type && type->compare(info.typeName, Qt::CaseInsensitive) == 0;
        };
        XMLNode found;
        if (matches(root)) {
            found = root;
        } else {
            for (int i = 0; i < root.nChildNode(); ++i)
                if (matches(root.getChildNode(i))) {
                    found = root.getChildNode(i);
                    break;
                }
        }
        if (found.isNull()) {
            *error = QStringLiteral("sna: the document '%1' holds no %2 operator").arg(docPath, info.typeName);
            return false;
        }
        // The document's values must be well-formed too; the attributes the
        // host writes for every operator are left alone.
        const QString where = QStringLiteral("document '%1': ").arg(docPath);
        for (const QString& name : found.attributeNames()) {
            if (!findParameter(info, name))
                continue;
            QString normalised;
            if (!checkAttribute(info, name, *found.getAttribute(name.toUtf8().constData()),
                                &normalised, error, where))
                return false;
            found.setAttribute(name, normalised);
        }
        node = found;
    }
    for (const std::string& set : sets) {
        const QString text = QString::fromStdString(set);
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            *error = QStringLiteral("sna: --set needs NAME=VALUE, got '%1'").arg(text);
            return false;
        }
        QString name = text.left(eq).trimmed();
        // Parameter names are matched regardless of case, then stored as
        // the operator spells them.
        for (const SnaParameter& p : info.parameters)
            if (name.compare(QLatin1String(p.attribute), Qt::CaseInsensitive) == 0)
                name = QLatin1String(p.attribute);
        QString normalised;
        const QString value = text.mid(eq + 1);
        if (!checkAttribute(info, name, value, &normalised, error, QString()) ||
            !checkCommandLineValue(*findParameter(info, name), set.substr(set.find('=') + 1), value, error))
            return false;
        node.setAttribute(name, normalised);
    }
    *element = node;
    return true;
}

ActionItem* OperatorSetup::build(const OperatorInfo& info, const XMLNode& element,
                                 GlobalParameters* parameters, QString* error) const
{
    std::unique_ptr<ActionItem> prototype(plugin_.create(info.type));
    ActionItem* item = prototype ? prototype->createFromXML(element, parameters, 0) : nullptr;
    if (!item)
        *error = QStringLiteral("sna: the plug-in could not create a %1 operator").arg(info.typeName);
    return item;
}

QString OperatorSetup::elementText(ActionItem* item)
{
    XMLOutStream stream;
    item->saveXML(stream, QString::fromUtf8(item->typeName()));
    return QString::fromStdWString(stream.str());
}

QString OperatorSetup::documentText(ActionItem* item)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MorvelinDocument>\n") + elementText(item) +
           QStringLiteral("</MorvelinDocument>\n");
}

bool OperatorSetup::mergeDocument(const QString& document, const QString& typeName, const QString& element,
                                  QString* merged, QString* error)
{
    // The places in the text come from QXmlStreamReader's offsets, which may
    // stand before the blanks ahead of a tag or one character into it: a
    // tag starts at the first '<' from the character before the offset (text
    // holds no '<'), and ends at the last '>' before the offset.
    QXmlStreamReader xml(document);
    auto tagStart = [&](qint64 offset) { return qint64(document.indexOf(QLatin1Char('<'), std::max<qint64>(0, offset - 1))); };
    auto tagEnd = [&](qint64 offset) { return qint64(document.lastIndexOf(QLatin1Char('>'), offset - 1)) + 1; };
    auto matches = [&] {
        const QStringView type = xml.attributes().value(QLatin1String("type"));
        return !type.isNull() && type.compare(typeName, Qt::CaseInsensitive) == 0;
    };
    int depth = 0;
    qint64 from = -1, to = -1;       // the element replaced
    qint64 rootEndTag = -1;          // where the root's end tag starts
    qint64 rootStartTagEnd = -1;     // where the root's start tag ends
    bool rootEmpty = false;          // the root is written as <Name/>
    bool inMatch = false;
    while (!xml.atEnd()) {
        const qint64 start = xml.characterOffset();
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                rootStartTagEnd = tagEnd(xml.characterOffset());
                rootEmpty = document.mid(rootStartTagEnd - 2, 2) == QLatin1String("/>");
            }
            if (depth <= 2 && from < 0 && matches()) {
                from = tagStart(start);
                inMatch = true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (inMatch && depth <= 2) {
                to = tagEnd(xml.characterOffset());
                inMatch = false;
            }
            if (depth == 1 && !rootEmpty)
                rootEndTag = tagStart(start);
            --depth;
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("line %1, column %2: %3").arg(xml.lineNumber()).arg(xml.columnNumber()).arg(xml.errorString());
        return false;
    }
    QString line = element;
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (from >= 0) {
        *merged = document.left(from) + line + document.mid(to);
    } else if (rootEmpty) {
        // A root written as an empty element: it gets an end tag.
        const QString name = XMLNode::parseString(document).name();
        *merged = document.left(rootStartTagEnd - 2) + QStringLiteral(">\n") + element +
                  QStringLiteral("</%1>").arg(name) + document.mid(rootStartTagEnd);
    } else {
        *merged = document.left(rootEndTag) + element + document.mid(rootEndTag);
    }
    return true;
}

bool OperatorSetup::documentToSave(const QString& docPath, ActionItem* item, QString* text, QString* error)
{
    *text = documentText(item);
    struct stat st {};
    // A new document; a directory fails when it is written; a device or a
    // FIFO holds no document to keep (and reading one would wait for it).
    if (::stat(fileNameBytes(docPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    QByteArray existing;
    if (!readDocument(docPath, &existing, error))
        return false;
    if (existing.trimmed().isEmpty())
        return true;  // an empty file holds no document yet
    QString parseError;
    if (!mergeDocument(QString::fromUtf8(existing), QString::fromUtf8(item->typeName()), elementText(item), text,
                       &parseError)) {
        *error = QStringLiteral("sna: the document '%1' is not well-formed XML (%2); it is left as it is")
                     .arg(docPath, parseError);
        return false;
    }
    return true;
}
