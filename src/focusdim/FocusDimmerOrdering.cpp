// The ordering pass: every display's overlay goes directly below the front application's window
// there, covers the display, or stays where it is.

#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "platform/Platform.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {
constexpr unsigned kWindowListOptions = WindowListOption::OnScreenOnly | WindowListOption::ExcludeDesktopElements;
}

void FocusDimmer::updateOrdering(std::optional<QString> source)
{
    if (windowsByScreen_.empty())
        return;
    const QString src = source.value_or(QStringLiteral("?"));
    // Every query of one pass sees the same screens, read once (the X11 backend asks the server).
    struct PassScreens {
        std::optional<QList<Screen>>& slot;
        ~PassScreens() { slot.reset(); }
    } passScreens{passScreens_};
    passScreens_ = platform_.screens().screens();
    const auto tail = [&] { return QStringLiteral(" (source=%1)").arg(src); };

    if (!lastOrderedWindowByScreen_.empty() && isFrontAppExcluded()) {
        debug([&] {
            return QStringLiteral(
                       "updateOrdering: front app is excluded from dimming — keeping current overlay position") +
                   tail();
        });
        return;
    }
    const auto snapshot = platform_.windowServer().windowList(kWindowListOptions);
    if (!snapshot)
        return;
    const WindowList& list = *snapshot;
    if (isFrontAppFullScreen(list) || isAnyFullScreenPresent(list)) {
        debug([&] { return QStringLiteral("updateOrdering: hide due to fullscreen") + tail(); });
        hide();
        startFullscreenRecovery();
        return;
    }
    const RunningAppPtr front = platform_.workspace().frontmostApplication();
    if (!front)
        return;
    const qint32 pid = qint32(front->processIdentifier());
    const DisplayTable displays = screenFramesByDisplayID();

    const int layer = focusedWindowLayer(pid, list);
    const auto floatingLine = [&] {
        debug([&] {
            return QStringLiteral(
                       "updateOrdering: focused window is floating (layer=%1, sticky=%2) — keeping current "
                       "overlay position")
                       .arg(layer)
                       .arg(floatingWindowActive_ ? QStringLiteral("true") : QStringLiteral("false")) +
                   tail();
        });
    };
    if (layer >= 1 && layer <= 19) {
        floatingWindowActive_ = true;
        floatingLine();
        return;
    }
    if (layer == 0) {
        floatingWindowActive_ = false;
    } else if (floatingWindowActive_) {
        floatingLine();
        return;
    }
    if (isFocusedWindowDialogOrSheet(pid)) {
        debug([&] {
            return QStringLiteral(
                       "updateOrdering: focused window is a dialog/sheet — keeping current overlay position") +
                   tail();
        });
        return;
    }

    const DisplayTargets targets = frontmostWindowNumbersPerScreen(list, pid, displays);
    const std::optional<quint32> focus = focusedScreenID(list, pid, displays);

    if (clearInactiveScreensActive_ && quickDimAwaitingApp_) {
        if (isQuickDimApp(front))
            quickDimAwaitingApp_ = false;
        else
            debug([&] {
                return QStringLiteral("updateOrdering: waiting for quick-dim app before clearing screens") + tail();
            });
    }
    bool coverInactive = false;
    if (clearInactiveScreensActive_ && !quickDimAwaitingApp_) {
        coverInactive = focus.has_value();
        if (!clearInactiveScreensAnchorDisplayID_) {
            clearInactiveScreensAnchorDisplayID_ = focus;
        } else if (focus && *focus != *clearInactiveScreensAnchorDisplayID_) {
            debug([&] {
                return QStringLiteral("updateOrdering: focus moved to screen %1 — ending clear-inactive-screens mode")
                           .arg(*focus) +
                       tail();
            });
            exitClearInactiveScreens();
            return;
        }
    }

    const bool otherScreensFully = SettingsStore::shared(platform_).focusDimOtherScreensFully();
    const double now = platform_.dispatch().monotonicNow();
    bool retry = false;
    const auto screenLine = [&](quint32 display, const QString& rest) {
        debug([&] { return QStringLiteral("updateOrdering: screen %1 ").arg(display) + rest + tail(); });
    };
    const auto cover = [&](quint32 display, Panel& panel) {
        panel.orderFrontRegardless();
        lastOrderedWindowByScreen_.erase(display);
    };
    const auto cachedStillHere = [&](quint32 display) -> std::optional<quint32> {
        auto it = lastOrderedWindowByScreen_.find(display);
        if (it != lastOrderedWindowByScreen_.end() && isWindowStillOnScreen(it->second, list, display, displays))
            return it->second;
        return std::nullopt;
    };

    for (auto& [display, panelPtr] : windowsByScreen_) {
        Panel& panel = *panelPtr;
        const bool isFocus = focus && *focus == display;
        if (coverInactive && !isFocus) {
            cover(display, panel);
            screenLine(display, QStringLiteral("cleared — inactive screen fully covered"));
            continue;
        }
        if (forcedCoverDisplayIDs_.contains(display)) {
            if (isFocus) {
                forcedCoverDisplayIDs_.remove(display);
                screenLine(display, QStringLiteral("active again — releasing forced cover"));
            } else {
                cover(display, panel);
                screenLine(display, QStringLiteral("fully covered — window was moved away"));
                continue;
            }
        }
        std::optional<quint32> target;
        if (auto it = targets.find(display); it != targets.end())
            target = it->second;
        if (target && (!focus || !isFocus)) {
            const auto topmost = topmostWindowOnScreen(display, list, displays);
            if (topmost && *topmost != *target) {
                const quint32 frontAppWindow = *target;
                target = cachedStillHere(display).value_or(*topmost);
                screenLine(display, QStringLiteral("front-app window %1 is not topmost — keeping anchor %2")
                                        .arg(frontAppWindow)
                                        .arg(*target));
            }
        }
        if (!target) {
            if (otherScreensFully) {
                cover(display, panel);
                screenLine(display, QStringLiteral("fully dimmed — active app has no window here"));
                continue;
            }
            if (auto cached = cachedStillHere(display)) {
                target = cached;
                screenLine(display, QStringLiteral("using cached targetNumber=%1").arg(*target));
            } else if (auto topmost = topmostWindowOnScreen(display, list, displays)) {
                target = topmost;
                screenLine(display, QStringLiteral("surfacing topmost remaining window %1").arg(*target));
            } else {
                retry = true;
                screenLine(display, QStringLiteral("no target window found"));
                continue;
            }
        }
        panel.orderBelow(*target);
        lastOrderedWindowByScreen_[display] = *target;
        debug([&] {
            return QStringLiteral("updateOrdering: screen %1 ordered below windowNumber=%2").arg(display).arg(*target) +
                   tail() + QStringLiteral(" dt=%1s").arg(now - lastEventAt_, 0, 'f', 3);
        });
    }
    lastEventAt_ = platform_.dispatch().monotonicNow();
    if (retry)
        scheduleRetry(src);
}

void FocusDimmer::scheduleRetry(const QString& source)
{
    debug([&] {
        return QStringLiteral("updateOrdering: scheduling retry for screens with no target (source=%1)").arg(source);
    });
    if (pendingTargetRetry_)
        pendingTargetRetry_->cancel();
    QPointer<FocusDimmer> weak(this);
    pendingTargetRetry_ = std::make_shared<WorkItem>([weak] {
        if (weak)
            weak->updateOrdering(QStringLiteral("retry"));
    });
    platform_.dispatch().after(0.05, pendingTargetRetry_);
}

}  // namespace tw
