#pragma once

// Assistive tools toggle check boxes and radio buttons through their
// accessible "Toggle" action. Qt's own action changes the checked state
// without a click, so a handler bound to the click never hears of it, and a
// selected radio button ignores it. After this call the toggle action of
// every QCheckBox and QRadioButton is a click, exactly as the mouse gives:
// the click handler runs once, also on the selected radio button. Push
// buttons keep Qt's "Press", which clicks. Safe to call more than once;
// call it before the controls are made, since Qt keeps the first interface
// it made for a control.
void InstallClickingToggleActions();
