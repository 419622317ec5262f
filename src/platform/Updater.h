#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

namespace tw {

// The standard updater controller.
class UpdaterService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using FeedParameters = std::function<QList<QPair<QString, QString>>()>;  // may run on any thread

    virtual void start(FeedParameters feedParameters) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

}  // namespace tw
