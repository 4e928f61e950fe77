// Build tool: renders the program's own icon (console/ui/main_window/app_icon.cpp) as the PNG files
// of the hicolor icon theme, so the menu shows the same picture as the window. Runs offscreen.
//
//   vc_render_icon OUTDIR NAME SIZE...   writes OUTDIR/SIZExSIZE/apps/NAME.png for each SIZE

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "console/ui/main_window/app_icon.h"

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vc_render_icon OUTDIR NAME SIZE...\n");
    return 2;
  }
  // No display is needed or wanted for drawing into a pixmap.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QGuiApplication app(argc, argv);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "vc_render_icon: bad size '%s'\n", argv[i]);
      return 2;
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!QDir().mkpath(dir) || !vc::AppIconPixmap(size).save(file, "PNG")) {
      std::fprintf(stderr, "vc_render_icon: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
