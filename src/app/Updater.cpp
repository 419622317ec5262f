#include "Updater.h"

#include <QUuid>

#include "platform/Platform.h"

namespace tw {

namespace {

// A stored number reads as its decimal text; any other type reads as nothing.
std::optional<QString> storedText(const QVariant& value)
{
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString();
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            return value.toString();
        default:
            return std::nullopt;
    }
}

bool isHyphenatedUUID(const QString& text)
{
    if (text.size() != 36)
        return false;
    return !QUuid::fromString(text).isNull() || text == QStringLiteral("00000000-0000-0000-0000-000000000000");
}

}  // namespace

QString UpdaterDelegate::installID()
{
    const QString key = QString::fromLatin1(kInstallIDKey);
    QString made;
    // One atomic read-or-insert, so two threads asking at once end with the same ID.
    QVariant value = defaults_.valueOrInsert(key, [&] {
        made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        return QVariant(made);
    });
    if (std::optional<QString> text = storedText(value); text && isHyphenatedUUID(*text))
        return *text;
    // Something else is stored: replace it, unless another thread just did.
    QMutexLocker lock(&replaceMutex_);
    if (std::optional<QVariant> now = defaults_.object(key)) {
        if (std::optional<QString> text = storedText(*now); text && isHyphenatedUUID(*text))
            return *text;
    }
    made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults_.set(key, made);
    return made;
}

QList<QVariantMap> UpdaterDelegate::feedParameters()
{
    const QString id = installID();
    return {QVariantMap{{QStringLiteral("key"), QStringLiteral("id")},
                        {QStringLiteral("value"), id},
                        {QStringLiteral("displayKey"), QStringLiteral("Install ID")},
                        {QStringLiteral("displayValue"), id}}};
}

Updater::Updater(Platform& platform, QObject* parent) : Updater(platform, platform.updater(), parent) {}

Updater::Updater(Platform& platform, UpdaterService& controller, QObject* parent)
    : QObject(parent),
      platform_(platform),
      controller_(controller),
      delegate_(std::make_shared<UpdaterDelegate>(platform.userDefaults()))
{
    // The updater may ask from any thread, and for as long as it lives.
    controller_.start([delegate = delegate_] {
        QList<QPair<QString, QString>> query;
        for (const QVariantMap& entry : delegate->feedParameters())
            query.append(
                {entry.value(QStringLiteral("key")).toString(), entry.value(QStringLiteral("value")).toString()});
        return query;
    });
    automaticallyChecksForUpdates_ = controller_.automaticallyChecksForUpdates();
    connect(&controller_, &UpdaterService::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        canCheckForUpdates_ = canCheck;
        emit canCheckForUpdatesChanged(canCheck);
    });
    canCheckForUpdates_ = controller_.canCheckForUpdates();
    emit canCheckForUpdatesChanged(canCheckForUpdates_);
}

Updater::~Updater() = default;

Updater& Updater::shared(Platform& p)
{
    return p.shared().get<Updater>([&] { return std::make_unique<Updater>(p); });
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    automaticallyChecksForUpdates_ = on;
    emit automaticallyChecksForUpdatesChanged(on);
    controller_.setAutomaticallyChecksForUpdates(on);
}

void Updater::checkForUpdates()
{
    controller_.checkForUpdates();
}

}  // namespace tw
