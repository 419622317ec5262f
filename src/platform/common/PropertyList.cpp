#include "platform/common/PropertyList.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tw::PropertyList {

namespace {

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Text content with XML escapes. Carriage returns are escaped so parsers keep them; characters
// XML cannot carry at all become U+FFFD, so one odd string never makes the whole file unreadable.
void appendEscaped(QByteArray& out, const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        switch (c) {
            case '&':
                escaped += QStringLiteral("&amp;");
                break;
            case '<':
                escaped += QStringLiteral("&lt;");
                break;
            case '>':
                escaped += QStringLiteral("&gt;");
                break;
            case '\r':
                escaped += QStringLiteral("&#13;");
                break;
            default:
                if (!isXmlChar(c))
                    c = 0xFFFD;
                if (c > 0xFFFF) {
                    escaped += QChar::highSurrogate(c);
                    escaped += QChar::lowSurrogate(c);
                } else {
                    escaped += QChar(char16_t(c));
                }
        }
    }
    out += escaped.toUtf8();
}

QString realText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    if (v == 0 && std::signbit(v))
        return QStringLiteral("-0.0");
    // QString::number always uses the C locale; shortest form that reads back the same double.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Dates are written as the reader reads them back: UTC, seconds always, milliseconds when there
// are any, and years past 9999 or before 1 in full (year 0 is 1 BC, as in ISO 8601).
QString dateText(const QDateTime& value)
{
    const QDateTime d = value.toUTC();
    const QDate day = d.date();
    const QTime t = d.time();
    const int year = day.year() < 0 ? day.year() + 1 : day.year();
    QString text = year < 0 ? QStringLiteral("-") : QString();
    text += QStringLiteral("%1-%2-%3T%4:%5:%6")
                .arg(std::abs(year), 4, 10, QLatin1Char('0'))
                .arg(day.month(), 2, 10, QLatin1Char('0'))
                .arg(day.day(), 2, 10, QLatin1Char('0'))
                .arg(t.hour(), 2, 10, QLatin1Char('0'))
                .arg(t.minute(), 2, 10, QLatin1Char('0'))
                .arg(t.second(), 2, 10, QLatin1Char('0'));
    if (t.msec() != 0)
        text += QStringLiteral(".%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

// YYYY-MM-DD, optionally followed by Thh:mm or Thh:mm:ss with a fraction of a second and a zone
// (Z or ±hh[:mm]); without a zone the time is local. Years may carry a sign and more digits.
std::optional<QDateTime> parseDate(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^([+-]?)(\\d{4,9})-(\\d{2})-(\\d{2})"
                       "(?:T(\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?(Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int year = m.captured(2).toInt();
    if (m.captured(1) == u"-")
        year = -year;
    if (year <= 0)
        --year;  // QDate has no year 0
    const QDate day(year, m.captured(3).toInt(), m.captured(4).toInt());
    const int hour = m.captured(5).toInt(), minute = m.captured(6).toInt(), second = m.captured(7).toInt();
    const int msec = m.captured(8).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(hour, minute, second, msec);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(9);
    QDateTime d;
    if (m.captured(5).isEmpty() || zone.isEmpty()) {
        d = QDateTime(day, time, Qt::LocalTime);
    } else if (zone == u"Z") {
        d = QDateTime(day, time, QTimeZone::utc());
    } else {
        const int hours = zone.mid(1, 2).toInt();
        const QString rest = zone.mid(3).remove(QLatin1Char(':'));
        const int minutes = rest.isEmpty() ? 0 : rest.toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
        d = QDateTime(day, time, QTimeZone(offset));
    }
    if (!d.isValid())
        return std::nullopt;
    return d.toUTC();
}

void writeValue(QByteArray& out, const QVariant& v, int depth);

void indent(QByteArray& out, int depth)
{
    out.append(QByteArray(depth, '\t'));
}

void simple(QByteArray& out, int depth, const char* tag, const QString& text)
{
    indent(out, depth);
    out += '<';
    out += tag;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

void writeDict(QByteArray& out, const QVariantMap& dict, int depth)
{
    indent(out, depth);
    if (dict.isEmpty()) {
        out += "<dict/>\n";
        return;
    }
    out += "<dict>\n";
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
        simple(out, depth + 1, "key", it.key());
        writeValue(out, it.value(), depth + 1);
    }
    indent(out, depth);
    out += "</dict>\n";
}

void writeValue(QByteArray& out, const QVariant& v, int depth)
{
    switch (v.typeId()) {
        case QMetaType::Bool:
            indent(out, depth);
            out += v.toBool() ? "<true/>\n" : "<false/>\n";
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
            simple(out, depth, "integer", QString::number(v.toLongLong()));
            return;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            simple(out, depth, "integer", QString::number(v.toULongLong()));
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            simple(out, depth, "real", realText(v.toDouble()));
            return;
        case QMetaType::QByteArray:
            simple(out, depth, "data", QString::fromLatin1(v.toByteArray().toBase64()));
            return;
        case QMetaType::QDateTime:
            simple(out, depth, "date", dateText(v.toDateTime()));
            return;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = v.toList();
            indent(out, depth);
            if (list.isEmpty()) {
                out += "<array/>\n";
                return;
            }
            out += "<array>\n";
            for (const QVariant& item : list)
                writeValue(out, item, depth + 1);
            indent(out, depth);
            out += "</array>\n";
            return;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            writeDict(out, v.toMap(), depth);
            return;
        default:
            simple(out, depth, "string", v.toString());
            return;
    }
}

// Reads the value whose start element the reader stands on; absent on anything malformed.
std::optional<QVariant> readValue(QXmlStreamReader& r, int depth)
{
    if (depth > maxDepth)
        return std::nullopt;
    const QString tag = r.name().toString();
    if (tag == u"dict") {
        QVariantMap dict;
        while (r.readNextStartElement()) {
            if (r.name() != u"key")
                return std::nullopt;
            const QString key = r.readElementText();
            if (r.hasError() || !r.readNextStartElement())
                return std::nullopt;
            auto value = readValue(r, depth + 1);
            if (!value)
                return std::nullopt;
            dict.insert(key, *value);
        }
        if (r.hasError())
            return std::nullopt;
        return QVariant(dict);
    }
    if (tag == u"array") {
        QVariantList list;
        while (r.readNextStartElement()) {
            auto value = readValue(r, depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        if (r.hasError())
            return std::nullopt;
        return QVariant(list);
    }
    const QString text = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (r.hasError())
        return std::nullopt;
    if (tag == u"string")
        return QVariant(text);
    if (tag == u"true" || tag == u"false")
        return text.trimmed().isEmpty() ? std::optional<QVariant>(QVariant(tag == u"true")) : std::nullopt;
    if (tag == u"integer") {
        bool ok = false;
        const QString t = text.trimmed();
        const qlonglong n = t.toLongLong(&ok, 10);
        if (ok)
            return QVariant(n);
        const qulonglong u = t.toULongLong(&ok, 10);
        if (ok)
            return QVariant(qlonglong(u));  // the domain's integers are signed 64-bit
        return std::nullopt;
    }
    if (tag == u"real") {
        const QString t = text.trimmed().toLower();
        if (t == u"nan")
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (t == u"+infinity" || t == u"infinity" || t == u"inf" || t == u"+inf")
            return QVariant(std::numeric_limits<double>::infinity());
        if (t == u"-infinity" || t == u"-inf")
            return QVariant(-std::numeric_limits<double>::infinity());
        bool ok = false;
        const double d = QLocale::c().toDouble(t, &ok);
        return ok ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
    }
    if (tag == u"data") {
        QByteArray b64 = text.toLatin1();
        b64.replace(' ', "").replace('\t', "").replace('\n', "").replace('\r', "");
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    if (tag == u"date") {
        auto d = parseDate(text.trimmed());
        if (!d)
            return std::nullopt;
        return QVariant(*d);
    }
    return std::nullopt;
}

}  // namespace

QByteArray toXml(const QVariantMap& dict)
{
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeDict(out, dict, 0);
    out += "</plist>\n";
    return out;
}

std::optional<QVariantMap> fromXml(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement())
        return std::nullopt;
    if (r.name() == u"plist" && !r.readNextStartElement())
        return std::nullopt;
    if (r.name() != u"dict")
        return std::nullopt;
    auto value = readValue(r, 0);
    if (!value)
        return std::nullopt;
    // Nothing but the closing tags may follow.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement())
            return std::nullopt;
    }
    if (r.hasError())
        return std::nullopt;
    return value->toMap();
}

bool holdsDate(const QDateTime& date)
{
    return date.isValid() && parseDate(dateText(date)).has_value();
}

std::optional<QVariantMap> parseDictionary(const QByteArray& bytes)
{
    return bytes.startsWith("bplist") ? fromBinary(bytes) : fromXml(bytes);
}

}  // namespace tw::PropertyList
