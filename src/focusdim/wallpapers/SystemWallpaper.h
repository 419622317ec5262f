#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace tw {

// One desktop picture of the catalogue; lists, selection and downloads identify it by `id`.
struct SystemWallpaper {
    // The group a picture is listed in, in display order.
    enum class Kind { nature = 0, graphic = 1, color = 2 };
    static std::optional<Kind> kindFromRaw(int raw)
    {
        if (raw < 0 || raw > 2)
            return std::nullopt;
        return Kind(raw);
    }

    // Where the picture's archive can be downloaded.
    struct Remote {
        QUrl url;                        // always https
        std::optional<QByteArray> sha1;  // the archive's digest, when the catalogue gives one
        qint64 size = 0;                 // bytes; 0 when unknown
        bool operator==(const Remote&) const = default;
    };

    QString id;
    Kind kind = Kind::graphic;
    std::optional<QString> thumbnailURL;  // file paths
    std::optional<QString> localURL;
    std::optional<Remote> remote;

    bool operator==(const SystemWallpaper&) const = default;
};

}  // namespace tw
