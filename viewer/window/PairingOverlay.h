#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstddef>

namespace viewer {

// The pairing code as a person reads and types it: two groups of five
// ("ABCDE-FGHJK"); a code of another length stays as it is.
QString GroupedPairingCode(const QString& code);

// What a person needs to pair a remote with this viewer, on a band laid over
// the picture large enough to read across a room: the viewer's name and one
// line, "Pair Tavlore with this viewer: ABCDE-FGHJK", and a note below them
// when there is one (why the code could not be stored); with the web remote
// on, a QR code of the pairing link at the band's left, and below the line
// the address a laptop opens and how many phones are linked. Its accessible
// name is "Pairing code"; its accessible description holds that line, the
// name, the note and the web remote's line, so that they can be read out.
// Mouse events pass through to the window.
class PairingOverlay : public QWidget {
    Q_OBJECT
public:
    PairingOverlay(const QString& viewerName, const QString& code, QWidget* parent);

    // "Pair Tavlore with this viewer: <code>", or the words shown instead.
    QString Line() const { return codeShown_ ? line_ : instead_; }
    bool CodeShown() const { return codeShown_; }
    // Shows the code, or these words in its place (the code off the screen).
    void ShowCode();
    void ShowInstead(const QString& words);
    QString Note() const { return note_; }
    void SetNote(const QString& note);
    // The band in the overlay's coordinates, at its present size.
    QRect Band() const;

    // The web remote's part: a QR code of `pairingLink`, the `address` and
    // the number of phones linked; an empty link leaves it out (web remote off).
    void SetWebRemote(const QString& pairingLink, const QString& address, std::size_t phones);
    // "Phones: scan the code, or open <address> · <n> phones linked"; empty when off.
    QString WebLine() const { return webLine_; }
    // The QR code as drawn: one pixel per module, with its quiet zone; null when off.
    const QImage& QrCode() const { return qrCode_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    Layout Arrange() const;
    void Describe();

    const QString name_;
    const QString code_;
    const QString line_;
    QString note_;
    bool codeShown_ = true;
    QString instead_;
    QImage qrCode_;
    QString webLine_;
    QString webAddress_;
    QString webPhones_;
};

}  // namespace viewer
