#pragma once

#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Platform.h"
#include "windows/WindowDataProvider.h"

class QLineEdit;
class QListView;

namespace tw {

class VisualEffectBackground;
class WindowRowModel;

// The content of the Window Switcher panel for one showing: a filter field over the list of one
// application's windows, and the keyboard handling of the showing.
class WindowsSwitcherView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 520;
    static constexpr int height = 440;

    // `app` is the application the windows belong to, as found at show (null when none runs).
    WindowsSwitcherView(Platform& platform, std::shared_ptr<WindowDataProvider> provider, RunningAppPtr app,
                        std::function<void()> onClose, QWidget* parent = nullptr);
    ~WindowsSwitcherView() override;

    const QString& filter() const { return filter_; }
    void setFilter(const QString& text);
    bool searchFocused() const { return searchFocused_; }
    void setSearchFocused(bool focused);
    std::optional<int> selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(std::optional<int> index);
    const QUuid& sessionId() const { return sessionId_; }
    bool hasKeyMonitor() const { return localMonitor_ != nullptr; }
    WindowDataProvider& provider() const { return *provider_; }

    // The rows listed now: every window, or those whose title contains the filter.
    QList<WindowInfo> filteredWindows() const;

    // The showing starts (keyboard taken, monitor installed, first row selected) and ends
    // (monitor removed, keyboard given back while it is still this showing's). Each runs once.
    void handleAppear();
    void handleDisappear();
    // nullopt consumes the key; the event itself lets it pass.
    std::optional<KeyEvent> handleKey(const KeyEvent& event);
    // Brings the window's application forward and raises the window.
    void activate(const WindowInfo& window);

    QLineEdit* filterField() const { return field_; }
    QListView* listView() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onFieldTextChanged(const QString& text);
    void choose(int index);
    std::optional<KeyEvent> moveSelection(int delta, const KeyEvent& event);
    void scrollToCentre(int index);

    Platform& platform_;
    std::shared_ptr<WindowDataProvider> provider_;
    RunningAppPtr app_;
    std::function<void()> onClose_;

    QString filter_;
    bool searchFocused_ = false;
    MonitorTokenPtr localMonitor_;
    std::optional<int> selectedIndex_;
    QUuid sessionId_ = QUuid::createUuid();
    bool appeared_ = false;
    bool disappeared_ = false;

    std::unique_ptr<RepeatingTimer> scrollTimer_;
    double scrollFrom_ = 0, scrollTarget_ = 0, scrollStart_ = 0;

    QList<WindowInfo> filtered_;
    VisualEffectBackground* effect_ = nullptr;
    QWidget* column_ = nullptr;
    QLineEdit* field_ = nullptr;
    QListView* list_ = nullptr;
    WindowRowModel* model_ = nullptr;
};

}  // namespace tw
