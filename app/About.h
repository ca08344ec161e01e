#pragma once

#include <QDialog>

#include "ui_About.h"

// The About window: banner, product name with version, the maker's copyright
// line and where to find updates and support. Created once at start-up and
// only shown (modally) and hidden afterwards. It has no handlers and no style
// of its own: OK ends the modal showing through the window description.
class TAboutForm : public QDialog, public Ui::TAboutForm {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
};

// The About window of the running program (null before start-up creates it).
extern TAboutForm* AboutForm;
