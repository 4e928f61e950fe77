#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cmath>
#include <string>

#include "form/elements.h"

namespace vc {

// One twip is 1/15 of a device-independent pixel: the designed layouts sit on whole pixels at
// 96 dpi, and Qt's high-dpi scaling enlarges them on denser screens.
inline constexpr double kTwipsPerPixel = 15.0;

inline int Px(int twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

inline QRect PxRect(const Twips& t) {
  return QRect(Px(t.left), Px(t.top), Px(t.width), Px(t.height));
}

inline QString Text(const std::string& text) { return QString::fromStdString(text); }

// The dialogs' default face: the one their grids of twips were laid out for, so that captions
// that keep their box fit it.
inline QFont FormFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans")});
  font.setPointSize(8);
  return font;
}

}  // namespace vc
