#include "console/ui/main_window/control_pictures.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace vc {
namespace {

// Looks kept a control, the last ones it was in: locked and unlocked, ticked or not, with the keys
// or the mouse, each on what it is painted on. A check box's picture is some 12 KB; one taken
// over anything but a plain colour keeps what was behind as well.
constexpr std::size_t kMaxLooks = 16;

// Styles known to paint a button from its option alone, with no animation of their own: a
// picture of one look stays true. Any other style paints every time.
bool StillStyle(const QStyle* style) {
  if (!style || style->inherits("QStyleSheetStyle")) return false;
  while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) style = proxy->baseStyle();
  return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

// Where a paint of a widget lands: the image the painter paints on, the widget's rectangle there,
// whole pixels one for one, and the part of it this paint covers. Nothing when the widget is
// painted on anything else, or scaled, or moved by part of a pixel.
struct Target {
  const QImage* image = nullptr;
  QRect area;
  QRegion painted;
  bool whole = false;
};

std::optional<Target> TargetOf(QPainter& painter, const QWidget& widget) {
  const QPaintEngine* engine = painter.paintEngine();
  const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return std::nullopt;
  const auto* image = static_cast<const QImage*>(device);
  if (image->format() != QImage::Format_RGB32 &&
      image->format() != QImage::Format_ARGB32_Premultiplied)
    return std::nullopt;
  if (image->devicePixelRatio() != 1.0) return std::nullopt;
  const QTransform& transform = painter.deviceTransform();
  if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
      transform.dy() != std::floor(transform.dy()))
    return std::nullopt;
  const QRect area =
      widget.rect().translated(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
  if (area.isEmpty() || !image->rect().contains(area)) return std::nullopt;
  // The system clip is what this pass paints (another widget over this one, a part exposed);
  // empty, the whole device.
  const QRegion clip = engine->systemClip();
  Target target{image, area, QRegion(area), true};
  if (!clip.isEmpty()) {
    target.painted = clip.intersected(area);
    target.whole = target.painted == QRegion(area);
  }
  if (target.painted.isEmpty()) return std::nullopt;
  return target;
}

// The one value every pixel of `region` has, when they have one. Each row is compared with a row
// of that value: a repaint of the window looks at every control's pixels.
std::optional<std::uint32_t> PlainColour(const QImage& image, const QRegion& region) {
  const auto row = [&image](int y, int x) {
    return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + x;
  };
  const QRect first = *region.begin();
  const std::uint32_t colour = *row(first.top(), first.left());
  std::array<std::uint32_t, 128> plain;
  plain.fill(colour);
  for (const QRect& rect : region) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      const std::uint32_t* pixels = row(y, rect.left());
      for (int x = 0; x < rect.width(); x += static_cast<int>(plain.size())) {
        const auto count = std::min<std::size_t>(plain.size(), rect.width() - x);
        if (std::memcmp(pixels + x, plain.data(), count * sizeof colour) != 0) return std::nullopt;
      }
    }
  }
  return colour;
}

// Everything a control's paint depends on: what the style is handed, and what it paints on.
struct Look {
  // The style option.
  int state = 0;
  int direction = 0;
  QSize size;
  int features = 0;
  QString text;
  qint64 icon = 0;
  QSize iconSize;
  qint64 palette = 0;
  quint64 paletteMask = 0;
  int colourGroup = 0;
  // The style, and what the painter starts with besides the palette: the font, at the widget's
  // resolution, and the colour roles.
  const QStyle* style = nullptr;
  int underlineShortcuts = 0;
  QFont font;
  int dpiX = 0;
  int dpiY = 0;
  qreal pixelRatio = 1;
  int foreground = 0;
  int background = 0;
  // What it is painted on (and what is there already, see Behind).
  QImage::Format format = QImage::Format_Invalid;
  bool operator==(const Look&) const = default;
};

Look LookOf(const QWidget& widget, const QStyleOptionButton& option, const QImage& image) {
  Look look;
  look.state = static_cast<int>(option.state.toInt());
  look.direction = option.direction;
  look.size = option.rect.size();
  look.features = static_cast<int>(option.features.toInt());
  look.text = option.text;
  look.icon = option.icon.cacheKey();
  look.iconSize = option.iconSize;
  look.palette = option.palette.cacheKey();
  look.paletteMask = option.palette.resolveMask();
  look.colourGroup = option.palette.currentColorGroup();
  look.style = widget.style();
  look.underlineShortcuts =
      widget.style()->styleHint(QStyle::SH_UnderlineShortcut, &option, &widget);
  look.font = widget.font();
  look.dpiX = widget.logicalDpiX();
  look.dpiY = widget.logicalDpiY();
  look.pixelRatio = widget.devicePixelRatioF();
  look.foreground = widget.foregroundRole();
  look.background = widget.backgroundRole();
  look.format = image.format();
  return look;
}

// What was behind a control where its picture was taken: one colour, or, over anything else (the
// edge of a neighbour it overlaps, a neighbour's frame of the keys), the pixels as they were.
struct Behind {
  std::optional<std::uint32_t> plain;
  QImage pixels;
};

// Whether what is behind the control in the part `target` paints is what `behind` had there.
// `plain` is the one colour of that part, if it has one.
bool SameBehind(const Target& target, std::optional<std::uint32_t> plain, const Behind& behind) {
  if (behind.plain) return plain == behind.plain;
  for (QRect rect : target.painted) {
    const std::size_t bytes = static_cast<std::size_t>(rect.width()) * sizeof(std::uint32_t);
    const QPoint from = rect.topLeft() - target.area.topLeft();
    for (int y = 0; y < rect.height(); ++y) {
      const auto* now =
          reinterpret_cast<const std::uint32_t*>(target.image->constScanLine(rect.top() + y)) +
          rect.left();
      const auto* then =
          reinterpret_cast<const std::uint32_t*>(behind.pixels.constScanLine(from.y() + y)) +
          from.x();
      if (std::memcmp(now, then, bytes) != 0) return false;
    }
  }
  return true;
}

// A control's pictures, the last look first.
class ControlPictures {
 public:
  virtual ~ControlPictures() = default;

  // Paints `widget` from its picture of the look `option` gives it over what is behind it; false
  // when it has none, with nothing painted. A paint of part of the widget (the part another
  // widget's repaint reaches) takes that part of the picture: what a style paints at a pixel
  // depends on the look and on that pixel alone.
  bool PaintFromPicture(QWidget& widget, const QStyleOptionButton& option) {
    pending_.reset();
    if (!on_ || !StillStyle(widget.style())) return false;
    QPainter painter(&widget);
    const std::optional<Target> target = TargetOf(painter, widget);
    if (!target) return false;
    const std::optional<std::uint32_t> plain = PlainColour(*target->image, target->painted);
    Look look = LookOf(widget, option, *target->image);
    const auto found = std::find_if(looks_.begin(), looks_.end(), [&](const Picture& picture) {
      return picture.look == look && SameBehind(*target, plain, picture.behind);
    });
    if (found == looks_.end()) {
      // A picture is taken of the whole widget only.
      if (target->whole) {
        Behind behind{plain, plain ? QImage() : target->image->copy(target->area)};
        pending_.emplace(Pending{std::move(look), std::move(behind), target->image, target->area});
      }
      return false;
    }
    std::rotate(looks_.begin(), found, found + 1);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), looks_.front().image);
    ++paints_;
    return true;
  }

  // After the style painted the look PaintFromPicture had no picture of: keeps what it painted.
  void KeepPicture(QWidget& widget) {
    if (!pending_) return;
    Pending pending = std::move(*pending_);
    pending_.reset();
    QPainter painter(&widget);
    const std::optional<Target> target = TargetOf(painter, widget);
    if (!target || !target->whole || target->image != pending.image || target->area != pending.area)
      return;
    if (looks_.size() >= kMaxLooks) looks_.pop_back();
    looks_.insert(looks_.begin(), Picture{std::move(pending.look), std::move(pending.behind),
                                          pending.image->copy(pending.area)});
  }

  void SetOn(QWidget& widget, bool on) {
    on_ = on;
    Forget();
    widget.update();
  }
  void Forget() {
    looks_.clear();
    pending_.reset();
  }
  int Pictures() const { return static_cast<int>(looks_.size()); }
  int Paints() const { return paints_; }

 private:
  struct Picture {
    Look look;
    Behind behind;
    QImage image;
  };
  struct Pending {
    Look look;
    Behind behind;
    const QImage* image;
    QRect area;
  };
  std::vector<Picture> looks_;
  std::optional<Pending> pending_;
  int paints_ = 0;
  bool on_ = true;
};

// A QCheckBox or QPushButton in all but its paint; without a meta-object of its own, it is one
// to anything that asks (accessibility, a probe, a find by class).
template <class Button>
class Pictured final : public Button, public ControlPictures {
 public:
  using Button::Button;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QStyleOptionButton option;
    this->initStyleOption(&option);
    if (PaintFromPicture(*this, option)) return;
    Button::paintEvent(event);
    KeepPicture(*this);
  }

  // A style given in place of another may take its place in memory: its pictures go with it.
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange) Forget();
    Button::changeEvent(event);
  }
};

template <class Visit>
void ForEachPictured(const QWidget& root, Visit&& visit) {
  if (auto* pictures = dynamic_cast<ControlPictures*>(const_cast<QWidget*>(&root)))
    visit(const_cast<QWidget&>(root), *pictures);
  for (QWidget* child : root.findChildren<QWidget*>())
    if (auto* pictures = dynamic_cast<ControlPictures*>(child)) visit(*child, *pictures);
}

}  // namespace

QCheckBox* NewPicturedCheckBox(QWidget* parent) { return new Pictured<QCheckBox>(parent); }

QPushButton* NewPicturedButton(QWidget* parent) { return new Pictured<QPushButton>(parent); }

void SetControlPictures(QWidget& root, bool on) {
  ForEachPictured(root,
                  [on](QWidget& widget, ControlPictures& pictures) { pictures.SetOn(widget, on); });
}

ControlPictureCounts CountControlPictures(const QWidget& root) {
  ControlPictureCounts counts;
  ForEachPictured(root, [&counts](QWidget&, ControlPictures& pictures) {
    counts.pictures += pictures.Pictures();
    counts.paints += pictures.Paints();
  });
  return counts;
}

}  // namespace vc
