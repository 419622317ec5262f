#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "Coordinates.h"
#include "X11Context.h"
#include "X11Windows.h"
#include "platform/Dispatch.h"
#include "platform/Screens.h"

class QScreen;

namespace tw::x11 {

// Work areas per monitor from the docks' struts (Qt ignores struts with several monitors).
// strut: 12 values of _NET_WM_STRUT_PARTIAL, or the 4 of _NET_WM_STRUT.
QRect workArea(const QRect& monitorPx, const QSize& rootSize, const std::vector<std::vector<uint32_t>>& struts);
// A name-based UUID (upper case, no braces) of a display's EDID, else of its name.
QString displayUUIDFor(const QByteArray& edid, const QString& monitorName);

class X11Screens : public Screens {
    Q_OBJECT
public:
    X11Screens(X11Context& x, WindowQuery& windows, Dispatch& dispatch);
    ~X11Screens() override;

    QList<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    std::optional<QString> displayUUID(quint32 displayNumber) const override;

    // The key window's frame in root pixels, when one of ours has the keyboard.
    void setKeyWindowFrameProvider(std::function<std::optional<QRect>()> provider)
    {
        keyWindowFrame_ = std::move(provider);
    }
    CoordinateSpace space() const;

private:
    void scheduleChanged();
    void scheduleMonitorCheck();
    void watchScreen(QScreen* screen);

    X11Context& x_;
    WindowQuery& windows_;
    Dispatch& dispatch_;
    std::function<std::optional<QRect>()> keyWindowFrame_;
    bool changePending_ = false;
    bool checkPending_ = false;
    std::vector<std::tuple<xcb_atom_t, bool, QRect>> announced_;  // the monitors the last signal told
    int listener_ = 0;
    // Asked on every Focus Dim pass: kept while the model's snapshot and Qt's screens stay.
    mutable std::shared_ptr<const WindowSnapshot> screensFrom_;
    mutable quint64 screensAtQtChange_ = 0;
    mutable QList<Screen> screens_;
};

}  // namespace tw::x11
