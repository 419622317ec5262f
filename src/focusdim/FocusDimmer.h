#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace tw {

class Platform;
struct Screen;

// The single owner of the focus overlays, their modes and their ordering below the active window.
class FocusDimmer : public QObject {
    Q_OBJECT
public:
    static FocusDimmer& shared(Platform& p);
    explicit FocusDimmer(Platform& platform, QObject* parent = nullptr);
    ~FocusDimmer() override;

    void enterQuickDimMode();
    void clearInactiveScreens();
    void refresh();
    void applyEnabledSetting();
    void applyAppearance();
    void ensureDefaultBackground();
    void updateOrdering(std::optional<QString> source);
    void coverScreenAfterWindowMoved(const Screen& screen);

private:
    Platform& platform_;
};

}  // namespace tw
