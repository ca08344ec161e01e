#pragma once

#include <QDialog>

#include "ui_About.h"

// The About window: banner, product name with version, the maker's copyright
// line and where to find updates and support. Created once, when Help, About
// first shows it, and only shown (modally) and hidden afterwards. It has no
// handlers and no style of its own: OK ends the modal showing through the
// window description.
class TAboutForm : public QDialog, public Ui::TAboutForm {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
};

// The About window of the running program: null until it is first needed,
// then the same window until DestroyForms.
extern TAboutForm* AboutForm;

// Creates AboutForm hidden, unless it exists. Needs the main window's style,
// so that the window shows in the application's look.
void CreateAboutForm();
