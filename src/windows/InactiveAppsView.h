#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

#include "platform/Platform.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tw {

class SettingsStore;
class VisualEffectBackground;

// One listed application.
struct InactiveAppItem {
    RunningAppPtr app;
    QDateTime lastUsed;
    qint64 id() const { return app->processIdentifier(); }
};

class InactiveAppRow;

// The content of the inactive-apps panel for one showing: the threshold picker, the list of
// applications unused for longer than it, and the button that asks the ticked ones to quit.
class InactiveAppsView : public QWidget {
    Q_OBJECT
public:
    struct ThresholdChoice {
        QString label;
        double hours;
    };
    static const QList<ThresholdChoice>& thresholdChoices();
    static inline const QSet<QString> builtInExcludedBundleIDs{QStringLiteral("com.apple.finder")};
    static constexpr double refreshDelay = 1.5;

    InactiveAppsView(Platform& platform, SettingsStore& settings, std::function<void()> onClose,
                     QWidget* parent = nullptr);
    ~InactiveAppsView() override;

    static QString exclusionKey(const RunningAppPtr& app);
    static QString displayName(const RunningAppPtr& app);
    // The label for a number of hours: the table's, else the whole hours and " hours".
    static QString thresholdLabel(double hours);
    // Whether a stored threshold is a number of hours the label can show (finite, its whole part
    // within a signed 64-bit integer); one that is not lists nothing.
    static bool isUsableThreshold(double hours);

    QList<InactiveAppItem> inactiveItems(double hours) const;
    void reload();
    QString thresholdLabel() const;
    QString closeButtonTitle() const;
    void toggleExcluded(const RunningAppPtr& app, bool excludedNow);
    void closeChecked();
    // Ticks or unticks one application, as its checkbox does.
    void setChecked(qint64 pid, bool on);

    const QList<InactiveAppItem>& items() const { return items_; }
    const QSet<qint64>& checked() const { return checked_; }
    bool isClosing() const { return isClosing_; }

    // Widgets, for the panel's keys and for tests.
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QComboBox* thresholdPicker() const { return picker_; }
    QLabel* emptyText() const { return emptyText_; }
    bool showsEmptyBody() const;
    InactiveAppRow* row(qint64 pid) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildRows();
    void updateTexts();
    void updateRows();
    void selectThresholdInPicker();
    QImage iconFor(const RunningAppPtr& app);
    void refreshIcons();

    Platform& platform_;
    SettingsStore& settings_;
    std::function<void()> onClose_;
    QList<InactiveAppItem> items_;
    QSet<qint64> checked_;
    bool isClosing_ = false;
    WorkItemPtr refresh_;
    QHash<quint64, QImage> icons_;  // by process identity, for applications without a desktop entry

    VisualEffectBackground* effect_ = nullptr;
    QComboBox* picker_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QList<InactiveAppRow*> rows_;
};

// One row: checkbox, icon, name and last use, the exclusion state and its button.
class InactiveAppRow : public QWidget {
    Q_OBJECT
public:
    InactiveAppRow(const InactiveAppItem& item, const QImage& icon, const QString& lastUsedText,
                   QWidget* parent = nullptr);

    void setState(bool checked, bool excluded);
    void setIcon(const QImage& icon);
    bool hasIcon() const { return hasIcon_; }
    bool isExcluded() const { return excluded_; }
    double opacity() const { return excluded_ ? 0.6 : 1.0; }
    QCheckBox* checkBox() const { return check_; }
    QPushButton* exclusionButton() const { return button_; }
    QLabel* excludedLabel() const { return excludedLabel_; }
    QLabel* lastUsedLabel() const { return lastUsed_; }

signals:
    void checkToggled(bool on);
    void exclusionClicked(bool excludedNow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCheckBox* check_ = nullptr;
    QLabel* icon_ = nullptr;
    bool hasIcon_ = false;
    QLabel* lastUsed_ = nullptr;
    QLabel* excludedLabel_ = nullptr;
    QPushButton* button_ = nullptr;
    bool excluded_ = false;
};

}  // namespace tw
