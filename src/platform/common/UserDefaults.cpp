#include "platform/common/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/Dispatch.h"
#include "platform/common/Logging.h"
#include "platform/common/RegularFile.h"

namespace tw {

// ---------------------------------------------------------------------------------------------
// Property-list encoding

namespace Plist {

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
    if (depth > 512)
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

}  // namespace Plist

// ---------------------------------------------------------------------------------------------
// The domain

namespace {

// The domain's own types, or absent for anything a property list cannot hold.
std::optional<QVariant> normalised(const QVariant& v)
{
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::QString:
        case QMetaType::QByteArray:
        case QMetaType::Double:
            return v;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return QVariant(v.toLongLong());
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            if (v.toULongLong() > qulonglong(std::numeric_limits<qlonglong>::max()))
                return std::nullopt;
            return QVariant(v.toLongLong());
        case QMetaType::Float:
            return QVariant(v.toDouble());
        case QMetaType::QDateTime:
            // Only dates the file can carry back (years of at most nine digits).
            if (!v.toDateTime().isValid() || !Plist::parseDate(Plist::dateText(v.toDateTime())))
                return std::nullopt;
            return QVariant(v.toDateTime().toUTC());
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            QVariantList out;
            for (const QVariant& item : v.toList()) {
                auto n = normalised(item);
                if (!n)
                    return std::nullopt;
                out.append(*n);
            }
            return QVariant(out);
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            QVariantMap out;
            const QVariantMap in = v.toMap();
            for (auto it = in.cbegin(); it != in.cend(); ++it) {
                auto n = normalised(it.value());
                if (!n)
                    return std::nullopt;
                out.insert(it.key(), *n);
            }
            return QVariant(out);
        }
        default:
            return std::nullopt;
    }
}

Logger& log()
{
    return Logger::get(QStringLiteral("defaults"));
}

// A larger file is not a settings file; reading it would cost start-up its memory.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

}  // namespace

UserDefaults::UserDefaults(QString filePath, Dispatch& dispatch, QObject* parent)
    : QObject(parent), path_(std::move(filePath)), dispatch_(dispatch)
{
    load();
}

UserDefaults::~UserDefaults()
{
    flush();
}

QString UserDefaults::standardFilePath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config) + QStringLiteral("/tidewicket/org.tidewicket.Tidewicket.plist");
}

void UserDefaults::load()
{
    const RegularFileRead read = readRegularFile(path_, kMaxFileBytes);
    if (read.status == RegularFileRead::Status::Missing)
        return;
    if (!read.ok()) {
        // Whatever is there may still hold the user's settings: never write over it.
        log().error(QStringLiteral("cannot read the defaults file: %1; settings changed now will not be saved")
                        .arg(read.error));
        QMutexLocker lock(&mutex_);
        readOnly_ = true;
        return;
    }
    if (read.bytes.trimmed().isEmpty())
        return;
    if (auto dict = Plist::fromXml(read.bytes)) {
        QMutexLocker lock(&mutex_);
        values_ = *dict;
        return;
    }
    log().error(
        QStringLiteral("the defaults file %1 is not a property list; it will be set aside before settings are saved")
            .arg(path_));
    QMutexLocker lock(&mutex_);
    corruptPending_ = true;
}

// Moves the unreadable file to the first free "<file>.corrupt", "<file>.corrupt-2", ... so an
// earlier copy is never replaced; true when it is out of the way.
bool UserDefaults::setAsideCorruptFile()
{
    for (int n = 1; n < 1000; ++n) {
        const QString aside = path_ + QStringLiteral(".corrupt") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (QFileInfo(aside).exists() || QFileInfo(aside).isSymLink())
            continue;
        // rename(2) would replace a copy made in between; link(2) never replaces.
        if (::link(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) != 0) {
            const int error = errno;
            if (error == EEXIST)
                continue;
            if (error == ENOENT)
                return true;  // gone already: nothing to keep
            log().error(QStringLiteral("cannot keep the unreadable defaults file as %1: %2; settings are not saved")
                            .arg(aside, QString::fromLocal8Bit(std::strerror(error))));
            return false;
        }
        ::unlink(QFile::encodeName(path_).constData());
        log().info(QStringLiteral("the unreadable defaults file was kept as %1").arg(aside));
        return true;
    }
    log().error(QStringLiteral("cannot keep the unreadable defaults file %1: too many copies; settings are not saved")
                    .arg(path_));
    return false;
}

std::optional<QVariant> UserDefaults::object(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    auto it = values_.constFind(key);
    if (it == values_.cend())
        return std::nullopt;
    return *it;
}

bool UserDefaults::markDirtyLocked()
{
    dirty_ = true;
    ++pendingNotifications_;
    if (writeScheduled_)
        return false;
    writeScheduled_ = true;
    return true;
}

void UserDefaults::noteChange(const QString& key, bool scheduleWrite)
{
    QPointer<UserDefaults> self(this);
    dispatch_.async([self, key] {
        if (!self)
            return;
        {
            QMutexLocker lock(&self->mutex_);
            --self->pendingNotifications_;
        }
        Q_EMIT self->changed(key);
    });
    if (scheduleWrite) {
        dispatch_.async([self] {
            if (self)
                self->writeScheduledChanges();
        });
    }
}

// Runs after the notifications posted before it; while observers are still to be told (their
// own writes would land in this turn) it steps behind them, so the turn costs one file write.
void UserDefaults::writeScheduledChanges()
{
    {
        QMutexLocker lock(&mutex_);
        if (pendingNotifications_ > 0) {
            QPointer<UserDefaults> self(this);
            dispatch_.async([self] {
                if (self)
                    self->writeScheduledChanges();
            });
            return;
        }
        writeScheduled_ = false;
    }
    flush();
}

bool UserDefaults::set(const QString& key, const QVariant& value)
{
    auto n = normalised(value);
    if (!n)
        return false;
    bool schedule;
    {
        QMutexLocker lock(&mutex_);
        values_.insert(key, *n);
        schedule = markDirtyLocked();
    }
    noteChange(key, schedule);
    return true;
}

void UserDefaults::remove(const QString& key)
{
    bool schedule;
    {
        QMutexLocker lock(&mutex_);
        if (values_.remove(key) == 0)
            return;
        schedule = markDirtyLocked();
    }
    noteChange(key, schedule);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&mutex_);
    return values_;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    auto v = object(key);
    if (!v || v->typeId() != QMetaType::Bool)
        return std::nullopt;
    return v->toBool();
}

std::optional<qlonglong> UserDefaults::integerValue(const QString& key) const
{
    auto v = object(key);
    if (!v || v->typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v->toLongLong();
}

std::optional<double> UserDefaults::realValue(const QString& key) const
{
    auto v = object(key);
    if (!v || (v->typeId() != QMetaType::Double && v->typeId() != QMetaType::LongLong))
        return std::nullopt;
    return v->toDouble();
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    auto v = object(key);
    if (!v || v->typeId() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const
{
    auto v = object(key);
    if (!v || v->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v->toByteArray();
}

namespace {

// Leading white space, an optional sign and digits; saturates; 0 when there are no digits.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

}  // namespace

bool UserDefaults::lenientBoolOf(const std::optional<QVariant>& v)
{
    if (!v)
        return false;
    switch (v->typeId()) {
        case QMetaType::Bool:
            return v->toBool();
        case QMetaType::LongLong:
            return v->toLongLong() != 0;
        case QMetaType::Double:
            return v->toDouble() != 0;
        case QMetaType::QString: {
            const QString s = v->toString().trimmed();
            if (s.compare(u"YES", Qt::CaseInsensitive) == 0 || s.compare(u"true", Qt::CaseInsensitive) == 0)
                return true;
            return leadingInteger(s) != 0;
        }
        default:
            return false;
    }
}

qlonglong UserDefaults::lenientIntegerOf(const std::optional<QVariant>& v)
{
    if (!v)
        return 0;
    switch (v->typeId()) {
        case QMetaType::Bool:
            return v->toBool() ? 1 : 0;
        case QMetaType::LongLong:
            return v->toLongLong();
        case QMetaType::Double: {
            // Infinite, NaN or out-of-range reals cannot be integers.
            const double d = std::trunc(v->toDouble());
            if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                return 0;
            return qlonglong(d);
        }
        case QMetaType::QString:
            return leadingInteger(v->toString());
        default:
            return 0;
    }
}

bool UserDefaults::lenientBool(const QString& key) const
{
    return lenientBoolOf(object(key));
}

qlonglong UserDefaults::lenientInteger(const QString& key) const
{
    return lenientIntegerOf(object(key));
}

QVariant UserDefaults::valueOrInsert(const QString& key, const std::function<QVariant()>& make)
{
    QVariant result;
    bool schedule;
    {
        QMutexLocker lock(&mutex_);
        auto it = values_.constFind(key);
        if (it != values_.cend())
            return *it;
        const QVariant made = make();
        auto n = normalised(made);
        if (!n)
            return made;
        values_.insert(key, *n);
        result = *n;
        schedule = markDirtyLocked();
    }
    noteChange(key, schedule);
    return result;
}

bool UserDefaults::flush()
{
    QMutexLocker writing(&writeMutex_);
    QVariantMap snapshot;
    bool setAside;
    {
        QMutexLocker lock(&mutex_);
        if (readOnly_)
            return false;
        if (!dirty_)
            return true;
        snapshot = values_;
        dirty_ = false;
        setAside = corruptPending_;
    }

    const QString folder = QFileInfo(path_).absolutePath();
    std::error_code folderError;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), folderError);
    if (folderError) {
        log().error(QStringLiteral("cannot create the folder %1: %2")
                        .arg(folder, QString::fromLocal8Bit(folderError.message().c_str())));
        QMutexLocker lock(&mutex_);
        dirty_ = true;
        return false;
    }
    if (setAside) {
        if (!setAsideCorruptFile()) {
            QMutexLocker lock(&mutex_);
            dirty_ = true;
            return false;
        }
        QMutexLocker lock(&mutex_);
        corruptPending_ = false;
    }

    QSaveFile file(path_);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray xml = Plist::toXml(snapshot);
        ok = file.write(xml) == xml.size();
        ok = file.commit() && ok;
    }
    QMutexLocker lock(&mutex_);
    if (!ok) {
        dirty_ = true;
        log().error(QStringLiteral("cannot write the defaults file %1: %2").arg(path_, file.errorString()));
        return false;
    }
    ++writes_;
    return true;
}

int UserDefaults::writeCount() const
{
    QMutexLocker lock(&mutex_);
    return writes_;
}

}  // namespace tw
