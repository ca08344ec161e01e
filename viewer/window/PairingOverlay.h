#pragma once

#include <QString>
#include <QWidget>

namespace viewer {

// The pairing code as a person reads and types it: two groups of five
// ("ABCDE-FGHJK"); a code of another length stays as it is.
QString GroupedPairingCode(const QString& code);

// What a person needs to pair a remote with this viewer, laid over the
// picture large enough to read across a room: the viewer's name and one line,
// "Pair Tavlore with this viewer: ABCDE-FGHJK". Its accessible name is
// "Pairing code"; its accessible description holds that line and the name,
// so that it can be read out. Mouse events pass through to the window.
class PairingOverlay : public QWidget {
    Q_OBJECT
public:
    PairingOverlay(const QString& viewerName, const QString& code, QWidget* parent);

    QString Line() const { return line_; }  // "Pair Tavlore with this viewer: <code>"

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString name_;
    const QString code_;
    const QString line_;
};

}  // namespace viewer
