/*
 * Filters the events of watched widgets: each paint records the enabled state it shows, and while
 * a deferral runs, enabled changes are withheld, except from a pressed button, so that they cause
 * no repaint. Settle, called directly or by the timer, then repaints just the widgets whose
 * recorded state differs from their present one.
 */
#include "DeferredDisabledLook.h"

#include <QAbstractButton>
#include <QEvent>

#if QT_CONFIG(accessibility)
#include <QAccessible>
#endif

DeferredDisabledLook::DeferredDisabledLook()
{
    delay_.setSingleShot(true);
    delay_.setInterval(kDelay);
    connect(&delay_, &QTimer::timeout, this, &DeferredDisabledLook::Settle);
}

void DeferredDisabledLook::Watch(QWidget* control)
{
    QList<QWidget*> widgets = control->findChildren<QWidget*>();
    widgets.prepend(control);
    for (QWidget* widget : widgets) {
        if (index_.contains(widget))
            continue;
        // Positions, not pointers: the vector may move its entries as it grows, and none is ever
        // removed.
        index_.insert(widget, watched_.size());
        watched_.push_back({widget});
        widget->installEventFilter(this);
    }
}

void DeferredDisabledLook::Defer()
{
    // A second call does not restart the timer: after calls at 0 and 60 ms the look still settles
    // at 100 ms.
    if (deferring_)
        return;
    deferring_ = true;
    delay_.start();
}

void DeferredDisabledLook::Settle()
{
    delay_.stop();
    deferring_ = false;
    // A control painted enabled, switched off and on again before this runs, matches its look and
    // is left alone.
    for (const Watched& entry : watched_)
        if (entry.Widget && entry.Painted && entry.PaintedEnabled != entry.Widget->isEnabled())
            entry.Widget->update();
}

DeferredDisabledLook::Watched* DeferredDisabledLook::Find(QObject* object)
{
    const auto found = index_.constFind(object);
    return found == index_.constEnd() ? nullptr : &watched_[*found];
}

bool DeferredDisabledLook::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        if (Watched* entry = Find(object)) {
            entry->Painted = true;
            entry->PaintedEnabled = entry->Widget->isEnabled();
        }
        return false;
    }
    if (event->type() != QEvent::EnabledChange || !deferring_)
        return false;
    // A button held down is let go by its own handling of the change.
    const auto* button = qobject_cast<QAbstractButton*>(object);
    if (button != nullptr && button->isDown())
        return false;
#if QT_CONFIG(accessibility)
    // What the widget's own handling does but the repaint: the
    // accessibility bus hears of the change.
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent accessible(object, changed);
    QAccessible::updateAccessibility(&accessible);
#endif
    // Swallowed, the event never reaches the widget's own handler, which would repaint it;
    // isEnabled() has changed already.
    return true;
}
