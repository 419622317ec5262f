#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

namespace tw {

// What the launch overlay's card shows. Every assignment announces a change.
class LaunchOverlayModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr double defaultCardWidth = 280;

    const QString& message() const { return message_; }
    void setMessage(const QString& message)
    {
        message_ = message;
        Q_EMIT messageChanged();
    }

    const std::optional<QImage>& icon() const { return icon_; }
    void setIcon(std::optional<QImage> icon)
    {
        icon_ = std::move(icon);
        Q_EMIT iconChanged();
    }

    double cardWidth() const { return cardWidth_; }
    void setCardWidth(double width)
    {
        cardWidth_ = width;
        Q_EMIT cardWidthChanged();
    }

Q_SIGNALS:
    void messageChanged();
    void iconChanged();
    void cardWidthChanged();

private:
    QString message_;
    std::optional<QImage> icon_;
    double cardWidth_ = defaultCardWidth;
};

}  // namespace tw
