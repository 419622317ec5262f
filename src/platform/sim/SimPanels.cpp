// Our own panels on the simulated desktop: they share the stacking with every other window.

#include "platform/sim/SimInternal.h"

namespace tw::sim::detail {

SimPanel::SimPanel(GuardPtr guard, const PanelConfig& config, quint64 number)
    : guard_(std::move(guard)), spec_(config), number_(number), frame_(config.frame), level_(config.level)
{
    if (State* s = state()) {
        WindowRec w;
        w.number = number_;
        w.pid = s->ourPid;
        w.layer = level_;
        w.role = QStringLiteral("AXWindow");
        w.subrole =
            config.role == PanelRole::Overlay ? QStringLiteral("AXFloatingWindow") : QStringLiteral("AXStandardWindow");
        w.panel = this;
        s->windows[number_] = w;
    }
}

SimPanel::~SimPanel()
{
    if (State* s = state()) {
        if (s->keyPanel == number_)
            s->resignKey();
        s->removeFromStack(number_);
        s->windows.erase(number_);
    }
    delete content_;
}

void SimPanel::setContent(QWidget* content)
{
    if (content == content_)
        return;
    delete content_;
    content_ = content;
    if (content_)
        content_->resize(int(frame_.width), int(frame_.height));
}

void SimPanel::setFrame(const Rect& frame)
{
    frame_ = frame;
    if (content_)
        content_->resize(int(frame_.width), int(frame_.height));
}

void SimPanel::setLevel(int level)
{
    level_ = level;
    State* s = state();
    if (!s)
        return;
    if (WindowRec* w = s->window(number_))
        w->layer = level;
    if (s->inStack(number_))
        s->insertAtLevelFront(number_);
}

double SimPanel::alpha() const
{
    State* s = state();
    if (!animation || !s)
        return alpha_;
    const double t = std::clamp((s->dispatch.monotonicNow() - animation->start) / animation->duration, 0.0, 1.0);
    const double eased = 1 - (1 - t) * (1 - t);
    return animation->from + (animation->to - animation->from) * eased;
}

void SimPanel::setAlpha(double alpha)
{
    animation.reset();
    alpha_ = alpha;
}

void SimPanel::orderFront()
{
    if (State* s = state()) {
        hiddenByDeactivation = false;
        s->insertAtLevelFront(number_);
    }
}

void SimPanel::orderOut()
{
    hiddenByDeactivation = false;
    if (State* s = state()) {
        if (s->keyPanel == number_)
            s->resignKey();
        s->removeFromStack(number_);
    }
}

void SimPanel::orderBelow(quint64 windowNumber)
{
    if (State* s = state())
        s->insertBelow(number_, windowNumber);
}

void SimPanel::orderAbove(quint64 windowNumber)
{
    if (State* s = state())
        s->insertAbove(number_, windowNumber);
}

// The panel takes the keyboard; the frontmost application stays what it was.
void SimPanel::makeKeyAndOrderFront(uint32_t)
{
    State* s = state();
    if (!s)
        return;
    orderFront();
    s->makeKey(this);
}

bool SimPanel::isVisible() const
{
    State* s = state();
    return s && s->inStack(number_);
}

bool SimPanel::isKeyWindow() const
{
    State* s = state();
    return s && s->keyPanel == number_;
}

bool SimPanel::canTakeKey() const
{
    return spec_.canBecomeKey || spec_.role != PanelRole::Overlay;
}

std::unique_ptr<Panel> SimPanels::createPanel(const PanelConfig& config)
{
    return std::make_unique<SimPanel>(s_.guard, config, s_.nextWindowNumber++);
}

void SimPanels::animateAlpha(const QList<Panel*>& panels, double to, double seconds, std::function<void()> completion)
{
    std::vector<std::pair<quint64, uint64_t>> started;
    const double now = s_.dispatch.monotonicNow();
    for (Panel* p : panels) {
        auto* panel = dynamic_cast<SimPanel*>(p);
        if (!panel)
            continue;
        if (seconds <= 0) {
            panel->setAlpha(to);
            continue;
        }
        SimPanel::Animation a;
        a.from = panel->alpha();
        a.to = to;
        a.start = now;
        a.duration = seconds;
        a.generation = ++panel->animationGeneration;
        panel->animation = a;
        started.emplace_back(panel->windowNumber(), a.generation);
    }
    State* s = &s_;
    s_.dispatch.after(std::max(0.0, seconds), [s, started, to, completion = std::move(completion)] {
        for (const auto& [number, generation] : started) {
            SimPanel* panel = s->panelByNumber(number);
            if (panel && panel->animation && panel->animation->generation == generation)
                panel->setAlpha(to);
        }
        if (completion)
            completion();
    });
}

bool SimPanels::compositorPresent() const
{
    return s_.compositor;
}

}  // namespace tw::sim::detail
