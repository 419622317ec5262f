#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Platform.h"
#include "switcher/SwitcherRowList.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace tw {

class AppDiscoveryStore;
class AppIconStore;
class KeyCapView;
class ShortcutStore;
class SwitcherKeyRouter;
class SwitcherRowDelegate;
class SwitcherRowModel;
class VisualEffectBackground;

// The content of the App Switcher panel for one showing: the card with its header (filter bar or
// second-key banner) and the row list, and the key handling of the showing.
class SwitcherView : public QWidget {
    Q_OBJECT
public:
    struct State {
        QString filter;
        bool searchFocused = false;
        std::optional<int> selectedIndex;
        QUuid sessionId;
        ShortcutInputState inputState;
    };

    SwitcherView(Platform& platform, ShortcutStore& store, AppDiscoveryStore& discovery,
                 std::shared_ptr<SwitcherKeyRouter> router, std::function<void()> onClose, State initial,
                 QWidget* parent = nullptr);
    ~SwitcherView() override;

    // --- State of the showing
    const QString& filter() const { return filter_; }
    void setFilter(const QString& text);
    bool searchFocused() const { return searchFocused_; }
    void setSearchFocused(bool focused);
    std::optional<int> selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(std::optional<int> index);
    const QUuid& sessionId() const { return sessionId_; }
    const ShortcutInputState& inputState() const { return inputState_; }
    void setInputState(const ShortcutInputState& state);

    // The rows shown now, in order.
    const QList<SwitcherRowKind>& rows() const;

    // --- Handlers
    void handleAppear();
    void handleDisappear();
    void handleFilterChange();
    void handleInputStateChange();
    void clampSelection();
    // Returns nullopt for a key it consumed, the event for one to dispatch as usual.
    std::optional<KeyEvent> handleKey(const KeyEvent& event);
    bool hasSecondKey(const DiscoveredApp& app) const;
    bool lacksSecondKey(const DiscoveredApp& app) const { return !hasSecondKey(app); }
    // A click on a row.
    void activateRow(const SwitcherRowKind& row);
    void scrollToSelection(std::optional<int> index);

    // The view comes on screen (its appear handling runs on the next turn of the main queue) and
    // leaves it (at once; also when it is replaced or hidden). Each happens once per view.
    void scheduleAppear();
    void leaveScreen();
    bool hasAppeared() const { return appeared_; }

    // --- Parts, for the controller and tests
    QLineEdit* filterField() const { return field_; }
    QListView* listView() const { return list_; }
    SwitcherRowDelegate* rowDelegate() const { return delegate_; }
    QWidget* filterBar() const { return filterBar_; }
    QWidget* secondKeyBanner() const { return banner_; }
    KeyCapView* filterHint() const { return hint_; }
    KeyCapView* bannerKeyCap() const { return bannerCap_; }
    QPushButton* cancelButton() const { return cancel_; }
    VisualEffectBackground* effectBackground() const { return effect_; }
    // The rectangle of a row in this view's coordinates (empty when it is outside the list).
    QRect rowRect(int index) const;

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildCard();
    QWidget* buildFilterBar();
    QWidget* buildBanner();
    void updateHeader();
    void invalidateRows();
    void selectFirstRow();
    void openRow(int index);
    void activateCustomLater(const AppShortcut& shortcut);
    void activateDiscoveredLater(const DiscoveredApp& app);
    void openSettingsLater();
    std::optional<KeyEvent> resolveFirstKey(const QString& key, const KeyEvent& event);
    std::optional<KeyEvent> resolveSecondKey(const QString& firstKey, const QString& key);
    void onFieldTextChanged(const QString& text);
    void animateScroll(int target);
    int maxScroll() const;
    int viewportHeight() const;

    Platform& platform_;
    ShortcutStore& store_;
    AppDiscoveryStore& discovery_;
    AppIconStore& icons_;
    std::shared_ptr<SwitcherKeyRouter> router_;
    std::function<void()> onClose_;

    QString filter_;
    bool searchFocused_ = false;
    std::optional<int> selectedIndex_;
    QUuid sessionId_;
    ShortcutInputState inputState_;

    SwitcherRowList rowList_;
    mutable QList<SwitcherRowKind> rows_;
    mutable bool rowsDirty_ = true;
    bool syncPosted_ = false;
    bool clampPosted_ = false;

    std::optional<bool> headerFocused_;  // what the header was last set up for
    double glassScale_ = 0;
    std::optional<bool> hintShown_;
    bool appearPosted_ = false;
    bool appeared_ = false;
    bool disappeared_ = false;

    std::unique_ptr<RepeatingTimer> scrollTimer_;
    double scrollFrom_ = 0, scrollTarget_ = 0, scrollStart_ = 0;

    VisualEffectBackground* effect_ = nullptr;
    QWidget* gradient_ = nullptr;
    QWidget* outline_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* filterBar_ = nullptr;
    QLabel* glass_ = nullptr;
    QLineEdit* field_ = nullptr;
    KeyCapView* hint_ = nullptr;
    QWidget* banner_ = nullptr;
    KeyCapView* bannerCap_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QListView* list_ = nullptr;
    SwitcherRowModel* model_ = nullptr;
    SwitcherRowDelegate* delegate_ = nullptr;
};

}  // namespace tw
