#include "settings/AppShortcutRows.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/LoginItem.h"
#include "platform/Platform.h"
#include "switcher/ShortcutStore.h"

namespace tw {

namespace {

const char* const kNoDimHelp =
    "Exclude from focus dimming: activating this app keeps dimming the previously active app";

constexpr int kNoDimWidth = 64;
constexpr int kShortcutWidth = 96;
constexpr int kButtonsWidth = 52;

QWidget* fixedColumn(QWidget* content, int width, Qt::Alignment alignment, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setFixedWidth(width);
    auto* layout = new QHBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, alignment);
    return column;
}

QLineEdit* keyEdit(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(36);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SwitchToggle::SwitchToggle(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchToggle::sizeHint() const
{
    return {32, 18};
}

void SwitchToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance a = appearanceOf(palette());
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor off = a == Appearance::Dark ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 50);
    QColor fill = isChecked() ? color(SemanticColor::Accent, a) : off;
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = track.height() - 2;
    const double x = isChecked() ? track.right() - 1 - d : track.left() + 1;
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(240, 240, 240));
    p.drawEllipse(QRectF(x, track.top() + 1, d, d));
}

// ---------------------------------------------------------------------------------------------

TwoKeyField::TwoKeyField(Binding<QString> firstKey, Binding<QString> secondKey, QWidget* parent)
    : QWidget(parent), firstKey_(std::move(firstKey)), secondKey_(std::move(secondKey))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    first_ = keyEdit(tr("1st"), this);
    arrow_ = styledLabel(QStringLiteral("→"), TextStyle::Caption, SemanticColor::SecondaryLabel, this);
    second_ = keyEdit(tr("2nd"), this);
    layout->addWidget(first_);
    layout->addWidget(arrow_);
    layout->addWidget(second_);
    layout->addStretch(1);
    // textEdited, not textChanged: only the user's edits write, never sync's own.
    connect(first_, &QLineEdit::textEdited, this, &TwoKeyField::setFirstKey);
    connect(second_, &QLineEdit::textEdited, this, &TwoKeyField::setSecondKey);
    sync();
}

std::optional<QString> TwoKeyField::acceptedKey(const QString& text)
{
    const std::optional<QString> c = ShortcutStore::firstCharacter(text.trimmed());
    if (!c)
        return std::nullopt;
    for (char32_t u : c->toUcs4())
        if (QChar::isLetterOrNumber(u) || QChar::isMark(u))
            return c->toLower();
    return std::nullopt;
}

void TwoKeyField::setFirstKey(const QString& text)
{
    if (const std::optional<QString> key = acceptedKey(text)) {
        firstKey_.set(*key);
    } else {
        firstKey_.set(QString());
        secondKey_.set(QString());
    }
    sync();
}

void TwoKeyField::setSecondKey(const QString& text)
{
    secondKey_.set(acceptedKey(text).value_or(QString()));
    sync();
}

void TwoKeyField::sync()
{
    const QString first = firstKey_.get ? firstKey_.get() : QString();
    showText(first_, first);
    showText(second_, secondKey_.get ? secondKey_.get() : QString());
    arrow_->setVisible(!first.isEmpty());
    second_->setVisible(!first.isEmpty());
}

void TwoKeyField::showText(QLineEdit* field, const QString& text)
{
    // An equal text is left alone so the cursor does not jump.
    if (field->text() != text)
        field->setText(text);
}

// ---------------------------------------------------------------------------------------------

AppShortcutRow::AppShortcutRow(AppShortcutRowModel model, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);

    auto* names = new QWidget(this);
    auto* namesLayout = new QVBoxLayout(names);
    namesLayout->setContentsMargins(0, 0, 0, 0);
    namesLayout->setSpacing(1);
    name_ = new QLabel(names);
    name_->setTextFormat(Qt::PlainText);
    subtitle_ = new MiddleElidedLabel(names);
    subtitle_->setFont(Style::font(TextStyle::Caption));
    setLabelColor(subtitle_, SemanticColor::SecondaryLabel);
    namesLayout->addWidget(name_);
    namesLayout->addWidget(subtitle_);
    names->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(names, 1);

    noDim_ = new QCheckBox(this);
    noDim_->setAccessibleName(tr("No dim"));
    noDim_->setToolTip(tr(kNoDimHelp));
    layout->addWidget(fixedColumn(noDim_, kNoDimWidth, Qt::AlignCenter, this));
    connect(noDim_, &QCheckBox::clicked, this, [this](bool on) {
        if (model_.noDim.set)
            model_.noDim.set(on);
        sync();
    });

    // The key field reads the row's current bindings, so a recycled row needs no new field.
    keys_ = new TwoKeyField({[this] { return model_.firstKey.get ? model_.firstKey.get() : QString(); },
                             [this](const QString& k) {
                                 if (model_.firstKey.set)
                                     model_.firstKey.set(k);
                             }},
                            {[this] { return model_.secondKey.get ? model_.secondKey.get() : QString(); },
                             [this](const QString& k) {
                                 if (model_.secondKey.set)
                                     model_.secondKey.set(k);
                             }},
                            this);
    layout->addWidget(fixedColumn(keys_, kShortcutWidth, Qt::AlignLeft, this));

    auto* buttons = new QWidget(this);
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(12);
    reset_ = new QToolButton(buttons);
    reset_->setAutoRaise(true);
    setSymbolIcon(reset_, QStringLiteral("arrow.counterclockwise"));
    reset_->setToolTip(tr("Reset shortcut: clears both keys so you can start over"));
    reset_->setAccessibleName(tr("Reset shortcut"));
    remove_ = new QToolButton(buttons);
    remove_->setAutoRaise(true);
    setSymbolIcon(remove_, QStringLiteral("trash"), SemanticColor::Red);
    remove_->setToolTip(tr("Remove this app"));
    remove_->setAccessibleName(tr("Remove this app"));
    buttonsLayout->addWidget(reset_);
    buttonsLayout->addWidget(remove_);
    buttonsLayout->addStretch(1);
    buttons->setFixedWidth(kButtonsWidth);
    layout->addWidget(buttons);
    connect(reset_, &QToolButton::clicked, this, [this] {
        if (model_.onReset)
            model_.onReset();
    });
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (model_.onRemove)
            model_.onRemove();
    });

    setModel(std::move(model));
}

void AppShortcutRow::setModel(AppShortcutRowModel model)
{
    model_ = std::move(model);
    name_->setText(model_.name);
    subtitle_->setFullText(model_.subtitle.value_or(QString()));
    subtitle_->setToolTip(subtitle_->fullText());
    subtitle_->setVisible(model_.subtitle.has_value());
    remove_->setVisible(bool(model_.onRemove));
    sync();
}

void AppShortcutRow::sync()
{
    noDim_->setChecked(model_.noDim.get && model_.noDim.get());
    keys_->sync();
    reset_->setEnabled(model_.canReset && model_.canReset());
}

// ---------------------------------------------------------------------------------------------

void addAppListHeader(QVBoxLayout* layout, QWidget* owner)
{
    auto* header = new QWidget(owner);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 6, 12, 6);
    headerLayout->setSpacing(0);
    auto caption = [header](const QString& text) {
        QLabel* label = styledLabel(text, TextStyle::Caption, SemanticColor::SecondaryLabel, header);
        QFont f = label->font();
        f.setWeight(QFont::Medium);
        label->setFont(f);
        return label;
    };
    headerLayout->addWidget(caption(AppList::tr("App")), 1);
    QLabel* noDim = caption(AppList::tr("No dim"));
    noDim->setToolTip(AppList::tr(kNoDimHelp));
    headerLayout->addWidget(fixedColumn(noDim, kNoDimWidth, Qt::AlignCenter, header));
    headerLayout->addWidget(fixedColumn(caption(AppList::tr("Shortcut")), kShortcutWidth, Qt::AlignLeft, header));
    auto* spacer = new QWidget(header);
    spacer->setFixedSize(kButtonsWidth, 1);
    headerLayout->addWidget(spacer);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(header);

    auto* divider = new QFrame(owner);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    followAppearance(divider, [divider](Appearance a) {
        QPalette p = divider->palette();
        p.setColor(QPalette::WindowText, color(SemanticColor::Separator, a));
        divider->setPalette(p);
    });
    layout->addWidget(divider);
}

AppList::AppList(int height, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    addAppListHeader(layout, this);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFixedHeight(height);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget(scroll_);
    rowLayout_ = new QVBoxLayout(inner);
    rowLayout_->setContentsMargins(kAppListSideInset, kAppListEndInset, kAppListSideInset, kAppListEndInset);
    rowLayout_->setSpacing(kAppListRowSpacing);
    rowLayout_->addStretch(1);
    scroll_->setWidget(inner);
    // setWidget turns the fill on; the card shows through.
    inner->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AppList::setRows(const QList<QWidget*>& rows)
{
    for (QWidget* old : std::as_const(rows_))
        if (!rows.contains(old)) {
            rowLayout_->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    for (int i = 0; i < rows.size(); ++i) {
        QWidget* row = rows[i];
        if (rowLayout_->indexOf(row) != i) {
            rowLayout_->removeWidget(row);
            rowLayout_->insertWidget(i, row);
        }
        row->show();
    }
    rows_ = rows;
}

void AppList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSettingsCard(p, QRectF(rect()), appearanceOf(palette()));
}

// ---------------------------------------------------------------------------------------------

LaunchAtLoginRow::LaunchAtLoginRow(Platform& platform, LoginItem& loginItem, QWidget* parent)
    : SettingsRow(tr("Launch Tidewicket at login"), std::nullopt, std::nullopt, new QWidget, parent),
      platform_(platform),
      loginItem_(loginItem)
{
    auto* layout = new QHBoxLayout(control());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    open_ = new QPushButton(tr("Open Login Items"), control());
    toggle_ = new SwitchToggle(tr("Launch Tidewicket at login"), control());
    layout->addWidget(open_);
    layout->addWidget(toggle_);
    connect(open_, &QPushButton::clicked, this, [this] { platform_.loginItems().openSettings(platform_.workspace()); });
    // The switch writes nothing itself: it follows what the login item publishes.
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool on) {
        loginItem_.setEnabled(on);
        showState();
    });
    connect(&loginItem_, &LoginItem::isEnabledChanged, this, &LaunchAtLoginRow::showState);
    connect(&loginItem_, &LoginItem::requiresApprovalChanged, this, &LaunchAtLoginRow::showState);
    showState();
}

void LaunchAtLoginRow::showEvent(QShowEvent* event)
{
    SettingsRow::showEvent(event);
    loginItem_.refresh();
}

void LaunchAtLoginRow::showState()
{
    const bool approval = loginItem_.requiresApproval();
    toggle_->setChecked(loginItem_.isEnabled());
    open_->setVisible(approval);
    setWarning(approval ? std::optional<QString>(tr("Tidewicket is turned off under Login Items in System Settings."))
                        : std::nullopt);
}

}  // namespace tw
