#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <vector>

// Keeps controls that a command switches off looking as they were painted
// for a short while. Switched off, a control takes no input at once (Qt's
// own disabled state: no click, no key, the accessibility bus told), but its
// greyed look is painted only when it is still off after kDelay: a command
// whose reply comes sooner pays for no repaint of the group. Whatever looks
// other than it is (a control that stays off, or one painted meanwhile) is
// painted when the group settles or the delay ends.
class DeferredDisabledLook : public QObject {
public:
    static constexpr std::chrono::milliseconds kDelay{100};

    DeferredDisabledLook();

    // The controls, with every widget inside them, whose look may wait.
    void Watch(QWidget* control);
    // Call before switching watched controls off: their look waits.
    void Defer();
    // Call after switching them on again: what differs from its look is
    // painted now.
    void Settle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Watched {
        QPointer<QWidget> Widget;
        bool Painted = false;
        bool PaintedEnabled = true;
    };

    Watched* Find(QObject* object);

    std::vector<Watched> watched_;
    QHash<QObject*, std::size_t> index_;
    QTimer delay_;
    bool deferring_ = false;
};
