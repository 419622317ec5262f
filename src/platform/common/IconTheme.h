#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tw {

// Icons by the freedesktop icon-theme rules: the current theme and the themes it inherits, then
// hicolor, then the pixmap folders; PNG, SVG and XPM. Produces QImage only, so it is safe from any
// thread; the file-icon call of both backends' workspace uses it.
class IconTheme {
public:
    // themeName: the current theme ("hicolor" or empty when unknown). baseFolders: where themes
    // live, in priority order. pixmapFolders: plain icon folders searched last.
    IconTheme(QString themeName, QStringList baseFolders, QStringList pixmapFolders);
    ~IconTheme();
    IconTheme(const IconTheme&) = delete;
    IconTheme& operator=(const IconTheme&) = delete;

    // The theme from the desktop's settings, the folders from the environment: $HOME/.icons,
    // $XDG_DATA_HOME/icons, each $XDG_DATA_DIRS entry's icons; /usr/share/pixmaps.
    static std::unique_ptr<IconTheme> fromEnvironment();
    // The desktop's icon theme: GNOME's setting, else GTK's settings.ini, else KDE's kdeglobals;
    // empty when none says.
    static QString currentThemeName();
    static QStringList standardBaseFolders();
    static QStringList standardPixmapFolders();

    const QString& themeName() const;

    // The file of an icon by theme name, closest to `size` pixels; an absolute path is taken as
    // it is when the file exists. Absent when nothing is found.
    std::optional<QString> findIcon(const QString& iconName, int size) const;
    // findIcon, loaded and fitted into side x side; a null image when nothing is found or loads.
    QImage loadIcon(const QString& iconName, int side) const;
    // The icon of a file: a desktop entry's Icon, a folder's, or its content type's; the generic
    // icon when none is found. Never fails.
    QImage iconForFile(const QString& path, int side) const;

    // Loads PNG, XPM (and the other raster formats Qt reads) or SVG, fitted into side x side and
    // centred on a transparent square. A null image when the file cannot be read.
    static QImage loadImageFile(const QString& file, int side);
    // The fallback: the theme's "application-x-executable" when there is one, else a drawn one.
    QImage genericIcon(int side) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace tw
