#include "platform/common/Logging.h"

#include <QHash>
#include <QList>
#include <QMutexLocker>
#include <QRegularExpression>

#include <unistd.h>
#include <atomic>
#include <cstdio>

#ifdef TW_HAVE_JOURNAL
#include <systemd/sd-journal.h>
#endif

namespace tw {

namespace {

const char* levelName(LogLevel level)
{
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

// Qt's category patterns: "name", "*", "prefix*", "*suffix", "*middle*".
bool categoryMatches(QStringView pattern, QStringView category)
{
    if (pattern == u"*")
        return true;
    const bool leading = pattern.startsWith(u'*');
    const bool trailing = pattern.endsWith(u'*');
    QStringView core = pattern;
    if (leading)
        core = core.mid(1);
    if (trailing && !core.isEmpty())
        core.chop(1);
    if (leading && trailing)
        return category.contains(core);
    if (leading)
        return category.endsWith(core);
    if (trailing)
        return category.startsWith(core);
    return category == core;
}

// Reads QT_LOGGING_RULES the way Qt does: rules separated by ';' or new lines, "<category>[.<level>]
// = true|false", the last matching rule wins. Our error level is Qt's "critical". Debug is off
// unless a rule turns it on; info and error are on unless one turns them off.
bool enabledByRules(const QString& category, LogLevel level)
{
    const QString rules = qEnvironmentVariable("QT_LOGGING_RULES");
    const QString ours = level == LogLevel::Debug  ? QStringLiteral("debug")
                         : level == LogLevel::Info ? QStringLiteral("info")
                                                   : QStringLiteral("critical");
    bool enabled = level != LogLevel::Debug;
    for (QString rule : rules.split(QRegularExpression(QStringLiteral("[;\n]")), Qt::SkipEmptyParts)) {
        rule = rule.trimmed();
        const qsizetype eq = rule.indexOf(u'=');
        if (eq <= 0)
            continue;
        QString pattern = rule.left(eq).trimmed();
        const QString value = rule.mid(eq + 1).trimmed();
        if (value != u"true" && value != u"false")
            continue;
        bool applies = true;
        static const QStringList levels{QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warning"),
                                        QStringLiteral("critical")};
        const qsizetype dot = pattern.lastIndexOf(u'.');
        if (dot >= 0 && levels.contains(pattern.mid(dot + 1))) {
            applies = pattern.mid(dot + 1) == ours;
            pattern = pattern.left(dot);
        }
        if (applies && categoryMatches(pattern, category))
            enabled = value == u"true";
    }
    return enabled;
}

bool journalRunning()
{
#ifdef TW_HAVE_JOURNAL
    static const bool running = ::access("/run/systemd/journal/socket", W_OK) == 0;
    return running;
#else
    return false;
#endif
}

struct CaptureState {
    QList<LogRecord> records;
};

// The registry of loggers and of the captures open now. Loggers live for the process.
struct Registry {
    QMutex mutex;
    QHash<QString, Logger*> loggers;
    QList<CaptureState*> captures;
    std::atomic<int> captureCount{0};
    QMutex outputMutex;
};

Registry& registry()
{
    static Registry* r = new Registry;  // never destroyed: loggers may run during exit
    return *r;
}

}  // namespace

Logger::Logger(QString category)
    : category_(std::move(category)),
      debugEnabled_(enabledByRules(category_, LogLevel::Debug)),
      infoEnabled_(enabledByRules(category_, LogLevel::Info)),
      errorEnabled_(enabledByRules(category_, LogLevel::Error)),
      isPrivate_(category_ == QLatin1String("windows"))
{
}

Logger& Logger::get(const QString& category)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    auto it = r.loggers.find(category);
    if (it != r.loggers.end())
        return **it;
    auto* logger = new Logger(category);
    r.loggers.insert(category, logger);
    return *logger;
}

QString Logger::priv(const QString& value) const
{
    return isPrivate_ ? QStringLiteral("<private>") : value;
}

bool Logger::debugWanted() const
{
    return debugEnabled_ || registry().captureCount.load(std::memory_order_relaxed) > 0;
}

void Logger::log(LogLevel level, const QString& message) const
{
    write(level, message, message);
}

void Logger::infoPrivate(const QString& format, const QString& value) const
{
    write(LogLevel::Info, format.arg(value), format.arg(QStringLiteral("<private>")));
}

void Logger::write(LogLevel level, const QString& message, const QString& journalMessage) const
{
    Registry& r = registry();
    {
        QMutexLocker lock(&r.mutex);
        for (CaptureState* c : std::as_const(r.captures))
            c->records.append(LogRecord{level, category_, message, journalMessage});
    }
    if ((level == LogLevel::Debug && !debugEnabled_) || (level == LogLevel::Info && !infoEnabled_) ||
        (level == LogLevel::Error && !errorEnabled_))
        return;

    const QByteArray text = message.toUtf8();
    const QByteArray line =
        QByteArray("tidewicket ") + levelName(level) + ' ' + category_.toUtf8() + ": " + text + '\n';
    {
        QMutexLocker lock(&r.outputMutex);
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
#ifdef TW_HAVE_JOURNAL
    if (journalRunning()) {
        const QByteArray journalText = journalMessage.toUtf8();
        const int priority = level == LogLevel::Error ? 3 : level == LogLevel::Info ? 6 : 7;
        sd_journal_send("MESSAGE=%s", journalText.constData(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=tidewicket",
                        "TW_SUBSYSTEM=org.tidewicket.Tidewicket", "TW_CATEGORY=%s", category_.toUtf8().constData(),
                        nullptr);
    }
#else
    (void)journalMessage;
#endif
}

QString LogRecord::line() const
{
    return QString::fromLatin1(levelName(level)) + u' ' + category + QStringLiteral(": ") + message;
}

struct LogCapture::Impl {
    CaptureState state;
};

LogCapture::LogCapture() : impl_(std::make_unique<Impl>())
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.captures.append(&impl_->state);
    ++r.captureCount;
}

LogCapture::~LogCapture()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.captures.removeOne(&impl_->state);
    --r.captureCount;
}

QList<LogRecord> LogCapture::records() const
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return impl_->state.records;
}

QStringList LogCapture::lines() const
{
    QStringList out;
    for (const LogRecord& rec : records())
        out.append(rec.line());
    return out;
}

QStringList LogCapture::messages(const QString& category) const
{
    QStringList out;
    for (const LogRecord& rec : records())
        if (rec.category == category)
            out.append(rec.message);
    return out;
}

bool LogCapture::contains(const QString& substring) const
{
    for (const LogRecord& rec : records())
        if (rec.message.contains(substring) || rec.line().contains(substring))
            return true;
    return false;
}

void LogCapture::clear()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    impl_->state.records.clear();
}

}  // namespace tw
