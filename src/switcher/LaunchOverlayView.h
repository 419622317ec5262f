#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/Platform.h"

class QLabel;
class QVBoxLayout;

namespace tw {

class LaunchOverlayModel;

// A circular, indeterminate progress spinner. It turns only while shown, on a main-queue timer.
class LaunchOverlaySpinner : public QWidget {
    Q_OBJECT
public:
    enum class ControlSize { Small, Large };
    LaunchOverlaySpinner(Platform& platform, ControlSize size, QWidget* parent = nullptr);
    ~LaunchOverlaySpinner() override;

    ControlSize controlSize() const { return size_; }
    int phase() const { return phase_; }
    bool isSpinning() const { return timer_ != nullptr; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void stop();

    Platform& platform_;
    ControlSize size_;
    int phase_ = 0;
    std::unique_ptr<RepeatingTimer> timer_;
};

// The card of the launch overlay: icon and spinner (or a large spinner alone) above one line of
// text, on a dark rounded card. It follows the model. Without a compositing manager the whole
// panel is painted as an opaque card, since nothing behind it can show through.
class LaunchOverlayView : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 12;
    static constexpr int inset = 20;
    static constexpr int iconSide = 64;
    static constexpr double cornerRadius = 12;

    LaunchOverlayView(Platform& platform, LaunchOverlayModel* model, QWidget* parent = nullptr);

    LaunchOverlayModel* model() const { return model_; }
    void setOpaqueCard(bool opaque);
    bool isOpaqueCard() const { return opaqueCard_; }

    // The parts, for tests.
    QLabel* iconLabel() const { return iconLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    LaunchOverlaySpinner* smallSpinner() const { return smallSpinner_; }
    LaunchOverlaySpinner* largeSpinner() const { return largeSpinner_; }
    // Where the card is drawn inside the view.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void updateIcon();
    void updateMessage();
    void updateWidth();
    void placeContent();
    void showMessage();

    QPointer<LaunchOverlayModel> model_;
    bool opaqueCard_ = false;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QLabel* iconLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    LaunchOverlaySpinner* smallSpinner_ = nullptr;
    LaunchOverlaySpinner* largeSpinner_ = nullptr;
};

}  // namespace tw
