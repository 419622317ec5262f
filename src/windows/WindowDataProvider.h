#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "platform/Accessibility.h"
#include "windows/WindowInfo.h"

namespace tw {

class Platform;

// The windows of one application, for one showing of the Window Switcher: read through
// accessibility (searching the element tree when the application offers no window list), each
// with a readable title, else taken from the window server's list. Main thread only.
class WindowDataProvider : public QObject {
    Q_OBJECT
public:
    WindowDataProvider(Platform& platform, qint32 targetPid, QString targetAppName, QObject* parent = nullptr);

    const QList<WindowInfo>& windows() const { return windows_; }
    qint32 targetPid() const { return targetPid_; }
    const QString& targetAppName() const { return targetAppName_; }

    // Reads the list again, synchronously, and replaces `windows` as a whole.
    void refresh();

    QList<WindowInfo> fetchWindowsAX(qint32 pid, const QString& appName);
    // Window elements below `element`, down to `depth` levels of non-window elements.
    void collectWindows(const AXElement& element, QList<AXElement>& into, int depth);
    QString resolveTitle(const AXElement& window, const QString& appName, qint32 pid);
    // The name of the window-list entry of the process whose bounds lie within 2 points of the
    // window's frame.
    std::optional<QString> cgWindowTitle(const AXElement& window, qint32 pid);
    QList<WindowInfo> fetchWindowsCG(qint32 pid);

    // "Document — App" comes back as "App — Document" (also with an en dash); anything that
    // does not split into exactly two non-blank halves comes back unchanged.
    static QString normalizeTitle(const QString& title);

    // Raises the window and makes it the application's focused window, then has the focus
    // overlays order themselves again.
    static void raise(Platform& platform, const WindowInfo& window, const AXElement& app);

signals:
    void windowsChanged();

private:
    Platform& platform_;
    QList<WindowInfo> windows_;
    qint32 targetPid_;
    QString targetAppName_;
};

}  // namespace tw
