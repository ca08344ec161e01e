#pragma once

// Records, in the order they happen, the changes of the watched widgets'
// enabled state ("<objectName> on" or "<objectName> off", from
// QEvent::EnabledChange) and lines noted from any thread, such as the
// viewer's "action NextImage": so a test sees what was on or off while the
// viewer ran the action.
//
// The enabled state is the one the user meets: a control inside a disabled
// panel is off, and a child's change comes before its parent's. "Off" is
// when the control stops taking input, not when it looks greyed: the
// window paints that look only for a slow reply (DeferredDisabledLook),
// and it holds the change's repaint back by filtering the event. Filters
// installed later run first, so make the recorder after the window.

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace tavlore::test {

class EnabledChangeRecorder : public QObject {
public:
    explicit EnabledChangeRecorder(std::initializer_list<QWidget*> watched)
    {
        for (QWidget* widget : watched)
            widget->installEventFilter(this);
    }

    // Adds a line in order with the changes; safe on any thread.
    void Note(const std::string& line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    void Clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange) {
            const auto* widget = static_cast<QWidget*>(watched);
            Note(widget->objectName().toStdString() + (widget->isEnabled() ? " on" : " off"));
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace tavlore::test
