#pragma once

#include <QIcon>
#include <QPixmap>

namespace vc {

// The program's own icon: a banknote with a green lamp, drawn at `size` pixels square.
QPixmap AppIconPixmap(int size);
// The icon in its two sizes, 32 and 16.
QIcon AppIcon();

}  // namespace vc
