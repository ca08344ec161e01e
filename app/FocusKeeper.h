#pragma once

#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

// Keeps the keyboard focus with the controls that commands switch off and
// on again. Qt moves the focus away from a control that is switched off (to
// the next control, or nowhere) and never brings it back. Told before a
// control is switched off, this keeper moves the focus to the control's
// counterpart when that can take it (Stop to Start), else parks it; when
// controls come back on, a parked focus returns to its control, or to the
// counterpart where that control stays off. A focus the person moved
// meanwhile stays where they put it.
class FocusKeeper {
public:
    // Pairs of controls that stand in for each other.
    explicit FocusKeeper(std::vector<std::pair<QWidget*, QWidget*>> counterparts = {});

    // Call before switching `control` off (a control or a container of them).
    void Disabling(QWidget* control);
    // Call after switching controls on.
    void Restore();

private:
    QWidget* CounterpartOf(QWidget* control) const;

    std::vector<std::pair<QWidget*, QWidget*>> counterparts_;
    QPointer<QWidget> parked_;
};
