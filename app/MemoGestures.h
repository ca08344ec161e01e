#pragma once

class QPlainTextEdit;

// Touch on a read-only text box: a pan scrolls it kinetically, a long tap
// opens its context menu where the finger rests, and a double tap selects
// the word under it. The handling lives as long as the text box.
void EnableTouchGestures(QPlainTextEdit* memo);
