#include "X11Tray.h"

#include "X11ServerModel.h"
#include "platform/WindowServer.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "X11Context.h"
#include "platform/common/DesktopEntries.h"
#include "platform/common/Logging.h"

namespace tw::x11 {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("tray"));
}

QImage blankIcon()
{
    QImage img(22, 22, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QApplication::palette().color(QPalette::WindowText), 2));
    p.drawRoundedRect(QRectF(3, 3, 16, 16), 4, 4);
    return img;
}

}  // namespace

void fillMenu(QMenu* menu, const QList<MenuItem>& items, Dispatch& dispatch)
{
    QActionGroup* group = nullptr;
    for (const MenuItem& item : items) {
        if (!item.visible)
            continue;
        if (item.kind != MenuItem::Kind::PickerOption)
            group = nullptr;
        switch (item.kind) {
            case MenuItem::Kind::Separator:
                menu->addSeparator();
                break;
            case MenuItem::Kind::SectionHeader: {
                QAction* a = menu->addAction(item.title);
                QFont f = a->font();
                f.setBold(true);
                a->setFont(f);
                a->setEnabled(false);
                break;
            }
            case MenuItem::Kind::Submenu: {
                QMenu* sub = menu->addMenu(item.title);
                sub->setEnabled(item.enabled);
                fillMenu(sub, item.children, dispatch);
                break;
            }
            case MenuItem::Kind::Button:
            case MenuItem::Kind::Toggle:
            case MenuItem::Kind::PickerOption: {
                QAction* a = menu->addAction(item.title);
                a->setEnabled(item.enabled);
                if (item.kind != MenuItem::Kind::Button) {
                    a->setCheckable(true);
                    a->setChecked(item.checked);
                }
                if (item.kind == MenuItem::Kind::PickerOption) {
                    if (!group) {
                        group = new QActionGroup(menu);
                        group->setExclusive(true);
                    }
                    group->addAction(a);
                }
                auto action = item.action;
                QObject::connect(a, &QAction::triggered, menu, [action, &dispatch] {
                    // The action may rebuild this menu: run it once the menu is done.
                    if (action)
                        dispatch.async(action);
                });
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

X11Tray::X11Tray(Dispatch& dispatch, X11Context& x) : dispatch_(dispatch), x_(x)
{
    menu_ = new QMenu;
    icon_ = new QSystemTrayIcon;
    icon_->setIcon(QIcon(QPixmap::fromImage(blankIcon())));
    icon_->setToolTip(QStringLiteral("Tidewicket"));
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) {
            menu_->popup(QCursor::pos());
        }
    });
    available_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (!available_)
        log().info(QStringLiteral("no system tray host; the menu appears when one starts"));
    icon_->show();
    if (x_.model().hasXFixes()) {
        // A tray host owns this selection while it runs. Qt learns of the new host from the
        // host's own announcement, which may come a moment after the owner changes.
        const xcb_atom_t selection =
            x_.atom(("_NET_SYSTEM_TRAY_S" + QByteArray::number(x_.screenNumber())).constData());
        (void)x_.model().selectionOwner(selection);
        connect(&x_, &X11Context::selectionOwnerChanged, this, [this, selection](xcb_atom_t changed, xcb_window_t) {
            if (changed != selection)
                return;
            dispatch_.async([this] { checkAvailability(); });
            QTimer::singleShot(250, this, [this] { checkAvailability(); });
        });
    } else {
        poll_ = new QTimer(this);
        poll_->setInterval(1000);
        connect(poll_, &QTimer::timeout, this, [this] { checkAvailability(); });
        poll_->start();
    }
    dispatch_.async([this] { checkAvailability(); });
}

X11Tray::~X11Tray()
{
    if (frameListener_)
        x_.removeListener(frameListener_);
    delete icon_;
    delete menu_;
    if (settings_)
        delete settings_.data();
}

void X11Tray::checkAvailability()
{
    const bool now = QSystemTrayIcon::isSystemTrayAvailable();
    if (now != available_) {
        available_ = now;
        log().info(now ? QStringLiteral("system tray host appeared") : QStringLiteral("system tray host went away"));
        if (now) {
            icon_->hide();
            icon_->show();
        }
        Q_EMIT availabilityChanged(now);
    }
    if (available_ && !labelShown_ && icon_->isVisible()) {
        labelShown_ = true;
        Q_EMIT labelShown();
    }
}

void X11Tray::setMenu(const QList<MenuItem>& items)
{
    menu_->clear();
    for (QObject* child : menu_->children())
        if (qobject_cast<QActionGroup*>(child) || qobject_cast<QMenu*>(child))
            child->deleteLater();
    fillMenu(menu_, items, dispatch_);
}

void X11Tray::setLabelImage(const QImage& image)
{
    icon_->setIcon(QIcon(QPixmap::fromImage(image.isNull() ? blankIcon() : image)));
}

void X11Tray::setLabelText(const QString& text)
{
    QImage img(44, 22, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QFont f = QApplication::font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(QApplication::palette().color(QPalette::WindowText));
    p.drawText(img.rect(), Qt::AlignCenter, text);
    p.end();
    icon_->setIcon(QIcon(QPixmap::fromImage(img)));
}

bool X11Tray::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void X11Tray::openSettingsWindow()
{
    if (!settings_) {
        if (!factory_)
            return;
        settings_ = factory_();
        if (!settings_)
            return;
        settings_->setAttribute(Qt::WA_DeleteOnClose, false);
        // Floating (kept above), with the title bar's minimise, resize and close buttons.
        settings_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                  Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
        x_.registerOwnWindow(xcb_window_t(settings_->winId()),
                             OwnWindow{OwnKind::Settings, WindowServer::windowLevel(WindowLevelKey::Floating)});
    }
    const bool wasVisible = settings_->isVisible();
    if (!wasVisible)
        awaitFrame();
    if (settings_->isMinimized())
        settings_->setWindowState(settings_->windowState() & ~Qt::WindowMinimized);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    const xcb_window_t w = xcb_window_t(settings_->winId());
    if (!wasVisible) {
        for (const char* state :
             {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"})
            x_.sendRootMessage(w, x_.atom("_NET_WM_STATE"), {1, x_.atom(state), 0, 2, 0});
        // On every desktop.
        x_.sendRootMessage(w, x_.atom("_NET_WM_DESKTOP"), {0xFFFFFFFF, 2, 0, 0, 0});
    }
    // A minimised window comes back (the window manager may still hold it iconic).
    x_.sendRootMessage(w, x_.atom("_NET_ACTIVE_WINDOW"), {2, 0, 0, 0, 0});
    x_.flush();
}

// A window manager reparents and places a window a moment after it is mapped; before that Qt
// knows neither its position nor the frame's extents. The frame is known once the model shows the
// window framed and on screen and Qt's idea of the client lies inside that frame; a window manager
// that never frames it is waited for a second at most.
void X11Tray::awaitFrame()
{
    framed_ = false;
    if (!frameWait_) {
        frameWait_ = new QTimer(this);
        frameWait_->setSingleShot(true);
        frameWait_->setInterval(1000);
        connect(frameWait_, &QTimer::timeout, this, [this] { frameKnown(); });
    }
    frameWait_->start();
    if (!frameListener_)
        frameListener_ = x_.addListener([this](xcb_generic_event_t*) {
            if (!framed_ && !frameCheckPending_) {
                frameCheckPending_ = true;
                // After Qt has handled the event as well.
                dispatch_.async([this] { checkFramed(); });
            }
            return false;
        });
}

namespace {

QRect rootPixels(const QRect& logical, double dpr)
{
    return QRect(qRound(logical.x() * dpr), qRound(logical.y() * dpr), qRound(logical.width() * dpr),
                 qRound(logical.height() * dpr));
}

}  // namespace

void X11Tray::checkFramed()
{
    frameCheckPending_ = false;
    if (framed_ || !settings_ || !settings_->isVisible())
        return;
    const auto client = xcb_window_t(settings_->winId());
    const auto snapshot = x_.model().snapshot();
    const ClientWindow* w = snapshot->find(client);
    if (!w || !w->managed || !w->viewable || w->topLevel == client)
        return;
    const double dpr = settings_->devicePixelRatioF();
    const QRect frame = rootPixels(settings_->frameGeometry(), dpr);
    // Qt has read the frame's extents and the position the window manager gave.
    if (settings_->frameGeometry() == settings_->geometry() ||
        (frame.topLeft() - w->outerPx.topLeft()).manhattanLength() > 2)
        return;
    frameKnown();
}

void X11Tray::frameKnown()
{
    if (framed_)
        return;
    framed_ = true;
    frameWait_->stop();
    if (frameListener_) {
        x_.removeListener(frameListener_);
        frameListener_ = 0;
    }
    Q_EMIT settingsWindowFramed();
}

std::optional<Rect> X11Tray::settingsWindowFrame() const
{
    if (!settings_ || !space_ || !framed_)
        return std::nullopt;
    return space_().screenFromRoot(rootPixels(settings_->frameGeometry(), settings_->devicePixelRatioF()));
}

std::optional<Rect> X11Tray::settingsWindowContentRect() const
{
    if (!settings_ || !space_ || !framed_)
        return std::nullopt;
    return space_().screenFromRoot(rootPixels(settings_->geometry(), settings_->devicePixelRatioF()));
}

void X11Tray::setSettingsWindowFrame(const Rect& frame)
{
    if (!settings_ || !space_)
        return;
    const double dpr = settings_->devicePixelRatioF();
    const QRect px = space_().rootFromScreen(frame);
    const QRect outer(qRound(px.x() / dpr), qRound(px.y() / dpr), qRound(px.width() / dpr), qRound(px.height() / dpr));
    // The client keeps the frame's extents around it.
    const QRect f = settings_->frameGeometry();
    const QRect g = settings_->geometry();
    const QMargins extents(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    settings_->setGeometry(outer.marginsRemoved(extents));
}

// ---------------------------------------------------------------------------------------------

void X11Dialogs::alert(const AlertConfig& config, QWidget* window, std::function<void(int button)> completion)
{
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(config.title);
    box->setInformativeText(config.informativeText);
    switch (config.style) {
        case AlertConfig::Style::Warning:
            box->setIcon(QMessageBox::Warning);
            break;
        case AlertConfig::Style::Informational:
            box->setIcon(QMessageBox::Information);
            break;
        case AlertConfig::Style::Critical:
            box->setIcon(QMessageBox::Critical);
            break;
    }
    QList<QAbstractButton*> buttons;
    const QStringList titles = config.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : config.buttons;
    for (int i = 0; i < titles.size(); ++i) {
        QPushButton* b = box->addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons.append(b);
        if (i == 0)
            box->setDefaultButton(b);
    }
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, completion, this] {
        const int index = int(buttons.indexOf(box->clickedButton()));
        if (completion)
            dispatch_.async([completion, index] { completion(index < 0 ? 0 : index); });
    });
    box->open();
    box->raise();
    box->activateWindow();
}

static void configureFileDialog(QFileDialog* dialog, const OpenPanelConfig& config)
{
    dialog->setWindowTitle(config.title);
    dialog->setFileMode(config.multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (config.kind == OpenPanelConfig::Kind::Applications) {
        dialog->setNameFilter(QStringLiteral("Applications (*.desktop)"));
        QString dir = config.directory;
        if (dir.isEmpty()) {
            const QStringList folders = DesktopEntries::standardApplicationFolders();
            for (const QString& f : folders)
                if (QFileInfo(f).isDir()) {
                    dir = f;
                    break;
                }
        }
        dialog->setDirectory(dir);
    } else {
        dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.tiff *.tif *.gif *.bmp *.webp)"));
        if (!config.directory.isEmpty()) {
            dialog->setDirectory(config.directory);
        } else {
            // The user's pictures folder (XDG user dirs), else home: a folder that does not
            // exist would leave the dialog in our working folder.
            const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
            dialog->setDirectory(!pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
        }
    }
}

void X11Dialogs::openPanel(const OpenPanelConfig& config, QWidget* window,
                           std::function<void(QStringList paths)> completion)
{
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    configureFileDialog(dialog, config);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion, this](int result) {
        const QStringList paths = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{};
        if (completion)
            dispatch_.async([completion, paths] { completion(paths); });
    });
    dialog->open();
}

QStringList X11Dialogs::runOpenPanel(const OpenPanelConfig& config, QWidget* window)
{
    QFileDialog dialog(window);
    configureFileDialog(&dialog, config);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

}  // namespace tw::x11
