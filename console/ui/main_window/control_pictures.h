#pragma once

class QCheckBox;
class QPushButton;
class QWidget;

namespace vc {

// Check boxes and push buttons that paint from a picture of themselves in a look they have been
// in before. The busy and ready codes lock and unlock a score of controls many times a second,
// and each repaint had the style lay out and draw the control and its caption afresh.
//
// A look is everything the paint depends on: the style option the control paints with (size,
// state, text, icon, palette, font metrics, features), the style, the font, the device, and the
// pixels already behind the control where it is painted (the panel's plain colour, or a
// neighbour's edge it overlaps). A new look is painted by the style as ever, and what it left on
// the window's picture is kept; the next time the control is in that look over the same pixels,
// its pixels are put back, in the part being painted. A control painted on anything but an image
// at one pixel a pixel (a grab, a scaled screen), or in a look first met in a paint of part of
// it, is painted by the style. A control keeps a few looks, the last ones it was in.
QCheckBox* NewPicturedCheckBox(QWidget* parent);
QPushButton* NewPicturedButton(QWidget* parent);

// Off, the pictured controls in `root` (itself or under it) forget their pictures and are painted
// by the style every time (for a comparison of the two); on again, they make pictures afresh.
void SetControlPictures(QWidget& root, bool on);

struct ControlPictureCounts {
  int pictures = 0;  // held now
  int paints = 0;    // painted from a picture, ever
};
ControlPictureCounts CountControlPictures(const QWidget& root);

}  // namespace vc
