#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Geometry.h"

class QWidget;

namespace tw {

// A menu as a model; the tray renders it. Rebuilt by the owner whenever its state changes.
struct MenuItem {
    enum class Kind { Button, Toggle, SectionHeader, Separator, Submenu, PickerOption };
    Kind kind = Kind::Button;
    QString title;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::function<void()> action;  // Button, Toggle (the toggle's new state is !checked), PickerOption
    QList<MenuItem> children;      // Submenu

    static MenuItem button(QString title, std::function<void()> action, bool enabled = true);
    static MenuItem toggle(QString title, bool checked, std::function<void()> action);
    static MenuItem header(QString title);
    static MenuItem separator();
    static MenuItem submenu(QString title, QList<MenuItem> children);
    static MenuItem option(QString title, bool checked, std::function<void()> action);
};

// The menu-bar extra and the settings scene.
class Tray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setMenu(const QList<MenuItem>& items) = 0;
    // The label: an image (drawn by the caller in the palette's text colour) or a text.
    virtual void setLabelImage(const QImage& image) = 0;
    virtual void setLabelText(const QString& text) = 0;
    virtual bool isAvailable() const = 0;

    // The settings scene: one window for the process, made by the factory on first open.
    virtual void setSettingsWindowFactory(std::function<QWidget*()> factory) = 0;
    virtual void openSettingsWindow() = 0;
    virtual QWidget* settingsWindow() const = 0;
    // The settings window's frame and its client rectangle, in screen coordinates; nothing
    // before it has been made. Setting the frame keeps the frame's extents.
    virtual std::optional<Rect> settingsWindowFrame() const { return std::nullopt; }
    virtual std::optional<Rect> settingsWindowContentRect() const { return std::nullopt; }
    virtual void setSettingsWindowFrame(const Rect& frame) { (void)frame; }

signals:
    // The label was shown for the first time (the open-settings action can be captured then).
    void labelShown();
    // The settings window's frame, absent until now, can be read: a window manager framed and
    // placed the window after it was first shown.
    void settingsWindowFramed();
    void availabilityChanged(bool available);
};

struct AlertConfig {
    QString title;
    QString informativeText;
    enum class Style { Warning, Informational, Critical } style = Style::Warning;
    QStringList buttons{QStringLiteral("OK")};
};

struct OpenPanelConfig {
    QString title;
    enum class Kind { Applications, Images } kind = Kind::Applications;
    bool multipleSelection = false;
    QString directory;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // As a sheet on `window` when given, else modal. The completion gets the button index.
    virtual void alert(const AlertConfig& config, QWidget* window, std::function<void(int button)> completion) = 0;
    // Paths chosen, empty when cancelled.
    virtual void openPanel(const OpenPanelConfig& config, QWidget* window,
                           std::function<void(QStringList paths)> completion) = 0;
    // Blocking variant for callers that need the answer now.
    virtual QStringList runOpenPanel(const OpenPanelConfig& config, QWidget* window) = 0;
};

}  // namespace tw
