#include "platform/common/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/Dispatch.h"
#include "platform/common/AtomicFileWriter.h"
#include "platform/common/Logging.h"
#include "platform/common/PropertyList.h"
#include "platform/common/RegularFile.h"

namespace tw {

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
            if (!PropertyList::holdsDate(v.toDateTime()))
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

// The settings folder, closed to others (the file tells which applications were used when); its
// parents are made as usual. Returns why it cannot be.
std::optional<QString> makePrivateFolder(const QString& folder)
{
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return QString::fromLocal8Bit(error.message().c_str());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QString::fromLocal8Bit(std::strerror(ENOTDIR));
    // A folder an earlier version made open to others is closed; not ours to change otherwise.
    if ((st.st_mode & 0077) != 0 && st.st_uid == ::getuid() && ::chmod(native.constData(), st.st_mode & 0700) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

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
    if (auto dict = PropertyList::fromXml(read.bytes)) {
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
    if (const auto folderError = makePrivateFolder(folder)) {
        log().error(QStringLiteral("cannot create the folder %1: %2").arg(folder, *folderError));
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

    const auto failed = writeFileAtomically(path_, PropertyList::toXml(snapshot), 0600);
    QMutexLocker lock(&mutex_);
    if (failed) {
        dirty_ = true;
        log().error(QStringLiteral("cannot write the defaults file: %1").arg(failed->message));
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
