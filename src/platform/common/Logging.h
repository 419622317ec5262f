#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

namespace tw {

enum class LogLevel { Debug, Info, Error };

// One logger per category (subsystem: the bundle identifier). Lines go to standard error as
// "tidewicket <level> <category>: <message>" and to the journal when one runs. QT_LOGGING_RULES
// decides what is written, as for Qt's own categories: debug lines only when it enables
// "<category>.debug=true" (or "*.debug=true"); "<category>.info=false" and
// "<category>.critical=false" silence info and error lines. Captures record every line.
class Logger {
public:
    static Logger& get(const QString& category);

    void debug(const QString& message) const { log(LogLevel::Debug, message); }
    // Whether a debug line would go anywhere (written, or recorded by a capture).
    bool debugWanted() const;
    // A debug line built by `make` only when it would go anywhere: for lines logged on every pass.
    template <typename Make>
    void debugWith(Make&& make) const
    {
        if (debugWanted())
            debug(make());
    }
    void info(const QString& message) const { log(LogLevel::Info, message); }
    void error(const QString& message) const { log(LogLevel::Error, message); }
    void log(LogLevel level, const QString& message) const;
    // `format` with its "%1" filled by `value`, which the journal keeps private: it gets
    // "<private>" there, while standard error shows the value. For what the user types.
    void infoPrivate(const QString& format, const QString& value) const;

    // A value that the "windows" category writes as "<private>".
    QString priv(const QString& value) const;

    const QString& category() const { return category_; }
    explicit Logger(QString category);

private:
    void write(LogLevel level, const QString& message, const QString& journalMessage) const;

    QString category_;
    bool debugEnabled_;
    bool infoEnabled_;
    bool errorEnabled_;
    bool isPrivate_;
};

struct LogRecord {
    LogLevel level;
    QString category;
    QString message;
    QString journalMessage;  // what the journal is sent: the message, private values hidden
    QString line() const;    // "<level> <category>: <message>"
};

// Records every line logged while it exists, debug included. Tests only.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QList<LogRecord> records() const;
    QStringList lines() const;  // "<level> <category>: <message>"
    QStringList messages(const QString& category) const;
    bool contains(const QString& substring) const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tw
