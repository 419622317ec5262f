#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace tw {

class Dispatch;

// The user-defaults domain: typed values kept in one XML property list.
//
// Values are QVariants of exactly these types: bool, qlonglong (integer), double (real), QString,
// QByteArray (data), QDateTime (date), QVariantList (array) and QVariantMap (dictionary). Any
// other type is refused by set().
//
// Safe from any thread. Every write or removal changes the domain at once and posts `changed`
// on the main queue; the file is written once per main-queue turn that changed something, and by
// flush() (called at exit), atomically: a write that fails at any step (a full disk included)
// leaves the old file, logs one error and is tried again at the next change or flush. The folder
// is 0700 and the file 0600. A file that is there but cannot be read (no permission,
// not a regular file, over 16 MB) is never written over; one that is not a property list is first
// kept aside as "<file>.corrupt" (then "-2", "-3", ...).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    UserDefaults(QString filePath, Dispatch& dispatch, QObject* parent = nullptr);
    ~UserDefaults() override;

    // $XDG_CONFIG_HOME/tidewicket/org.tidewicket.Tidewicket.plist
    static QString standardFilePath();

    std::optional<QVariant> object(const QString& key) const;
    bool set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QVariantMap dictionaryRepresentation() const;

    // Typed reads over object(): absent when missing or of another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qlonglong> integerValue(const QString& key) const;
    std::optional<double> realValue(const QString& key) const;  // integers read as reals
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    // Platform-style lenient reads: bool reads numbers (non-zero) and the strings "YES"/"true"/"1";
    // integer truncates reals and parses strings; absent reads as false / 0.
    bool lenientBool(const QString& key) const;
    qlonglong lenientInteger(const QString& key) const;
    // The lenient readers every caller shares. Absent is false / 0; numbers are true when not
    // zero, reals truncate toward zero (0 when infinite, NaN or out of range); texts are true for "YES" and "true"
    // in any case, else by their leading integer ("12abc" is 12, "3.7" is 3, "abc" is 0).
    static bool lenientBoolOf(const std::optional<QVariant>& value);
    static qlonglong lenientIntegerOf(const std::optional<QVariant>& value);

    // Atomically reads a value, or stores the one `make` returns when there is none.
    QVariant valueOrInsert(const QString& key, const std::function<QVariant()>& make);

    // Writes the file now if anything changed; false when it could not, or when the file was there
    // but could not be read (the domain then keeps changes in memory only).
    bool flush();
    const QString& filePath() const { return path_; }
    // How many times the file was written by this instance (tests count writes per turn).
    int writeCount() const;

signals:
    // One per write or removal, on the main thread.
    void changed(const QString& key);

private:
    // Under mutex_: marks the domain changed and counts its notification; true when this change
    // must schedule the turn's write.
    bool markDirtyLocked();
    // Posts the change notification (and the turn's write when asked) to the main queue.
    void noteChange(const QString& key, bool scheduleWrite);
    void writeScheduledChanges();
    void load();
    bool setAsideCorruptFile();

    QString path_;
    Dispatch& dispatch_;
    mutable QMutex mutex_;
    QMutex writeMutex_;  // one writer at a time, so the newest snapshot is written last
    QVariantMap values_;
    bool dirty_ = false;
    bool writeScheduled_ = false;
    bool corruptPending_ = false;  // set aside before the first write
    bool readOnly_ = false;        // the file is there but could not be read: never written
    int writes_ = 0;
    int pendingNotifications_ = 0;  // posted, not yet delivered
};

}  // namespace tw
