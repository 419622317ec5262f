#pragma once

#include <QObject>
#include <QString>
#include <csignal>

class QSocketNotifier;

namespace tw::x11 {

// SIGTERM, SIGINT and SIGHUP taken as a request to quit. The handler only writes the signal's
// number to a pipe, which is all it may safely do; `received` follows on the thread this object
// lives in, once: a session that ends sends more than one, and the first has started the quit.
// The former handlers are back when it is destroyed. One instance per process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe could not be made: the signals then end the program as before.
    bool isInstalled() const { return notifier_ != nullptr; }
    // "SIGTERM", "SIGINT", "SIGHUP".
    static QString name(int signal);

signals:
    void received(int signal);

private:
    void readPending();

    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool delivered_ = false;
    struct sigaction old_[3] = {};
};

}  // namespace tw::x11
