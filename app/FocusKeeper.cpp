/*
 * Moves or parks the focus before a control goes off and gives it back afterwards. Disabling must
 * run while the control still holds the focus, and Restore once controls are on again; one parked
 * widget links the two.
 */
#include "FocusKeeper.h"

FocusKeeper::FocusKeeper(std::vector<std::pair<QWidget*, QWidget*>> counterparts)
    : counterparts_(std::move(counterparts))
{
}

QWidget* FocusKeeper::CounterpartOf(QWidget* control) const
{
    for (const auto& [a, b] : counterparts_) {
        if (control == a)
            return b;
        if (control == b)
            return a;
    }
    return nullptr;
}

void FocusKeeper::Disabling(QWidget* control)
{
    QWidget* focus = control->window()->focusWidget();
    if (focus == nullptr || !(focus == control || control->isAncestorOf(focus)))
        return;
    QWidget* other = CounterpartOf(focus);
    // A counterpart inside the container going off would lose the focus too, so it is refused.
    if (other != nullptr && other->isEnabled() && other != control && !control->isAncestorOf(other)) {
        other->setFocus(Qt::OtherFocusReason);
        return;
    }
    parked_ = focus;
    focus->clearFocus();  // so Qt hands it to no other control
}

void FocusKeeper::Restore()
{
    if (parked_.isNull())
        return;
    if (parked_->window()->focusWidget() != nullptr) {
        parked_.clear();  // the person put the focus somewhere meanwhile
        return;
    }
    QWidget* target = parked_->isEnabled() ? parked_.data() : CounterpartOf(parked_);
    // The parked widget is kept, so a later Restore can try again.
    if (target == nullptr || !target->isEnabled())
        return;  // not back on yet
    parked_.clear();
    target->setFocus(Qt::OtherFocusReason);
}
