/*
 * Makes the accessible toggle action of check boxes and radio buttons go through click(). Qt asks
 * the installed factory for an interface when one is needed for an object; the factory answers for
 * these two kinds and returns null for others, which leaves them to Qt. The interface keeps no
 * state of its own and reads name, checked state and shortcut from the live button at each query.
 */
#include "ClickingToggleActions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QRadioButton>

namespace {

// The text without its access-key marks: "&&" stands for "&".
QString WithoutMnemonic(const QString& text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The increment steps over the mark, so the character after it is copied as it is: "&Open"
        // gives "Open" and "R&&D" gives "R&D". A single "&" at the very end has nothing after it
        // and is dropped.
        if (text[i] == QLatin1Char('&') && ++i == text.size())
            break;
        plain += text[i];
    }
    return plain;
}

// A check box or radio button as assistive tools see it: Qt's widget
// interface with the button's name, role and checked state, and a toggle
// action that clicks.
class ClickingToggleButton : public QAccessibleWidget {
public:
    ClickingToggleButton(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // A name set explicitly for assistive tools wins over the caption.
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? WithoutMnemonic(Button()->text()) : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Button()->isChecked();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action != toggleAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (widget()->isEnabled())
            Button()->click();
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == toggleAction() && !Button()->shortcut().isEmpty())
            return {Button()->shortcut().toString()};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* ClickingToggleFactory(const QString&, QObject* object)
{
    if (auto* box = qobject_cast<QCheckBox*>(object))
        return new ClickingToggleButton(box, QAccessible::CheckBox);
    if (auto* radio = qobject_cast<QRadioButton*>(object))
        return new ClickingToggleButton(radio, QAccessible::RadioButton);
    return nullptr;
}

}  // namespace

void InstallClickingToggleActions()
{
    // A local static is initialised once, even with several threads calling, so repeated calls
    // don't install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(ClickingToggleFactory);
        return true;
    }();
    (void)installed;
}
