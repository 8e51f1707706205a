#include "app/widgets/velmorin_logo.h"

#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/velmorin_widgets.h"

#include <QPainter>
#include <QPixmap>
#include <QHash>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {
constexpr int kTitleLogoHeight = 36;
constexpr int kTitleGap = 10;
}  // namespace

QString logoAssetPath(VelmorinLogoVariant variant) {
  switch (variant) {
    case VelmorinLogoVariant::vLetter: return QStringLiteral(":/assets/brand/logo_v_mark.png");
    case VelmorinLogoVariant::circle: return QStringLiteral(":/assets/brand/logo_circle.png");
    case VelmorinLogoVariant::square: return QStringLiteral(":/assets/brand/logo_square.png");
  }
  return QStringLiteral(":/assets/brand/logo_square.png");
}

VelmorinHeroLogo::VelmorinHeroLogo(int size, VelmorinLogoVariant variant, QWidget* parent)
    : QWidget(parent), m_variant(variant), m_width(size), m_height(size) {
  setFixedSize(size, size);
  setAccessibleName(QStringLiteral("Velmorin"));
}

void VelmorinHeroLogo::setLogoSize(int width, int height) {
  m_width = width;
  m_height = height;
  setFixedSize(width, height);
}

void VelmorinHeroLogo::paintEvent(QPaintEvent*) {
  // Square images keep their shape when squeezed: centred in the widget.
  const int side = std::min(width(), height());
  if (side <= 0) return;
  const QPixmap image = logoPixmap(logoAssetPath(m_variant), side, devicePixelRatioF());
  if (image.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), image);
}

QPixmap VelmorinHeroLogo::logoPixmap(const QString& path, int side, qreal ratio) {
  // Averaged down once per size: a repaint copies the pixels and neither
  // decodes nor scales (each would hand pieces to Qt's thread pool and
  // wait for them). The few sizes the logo is shown at are kept here, not
  // in the shared pixmap cache, where the icons and the style's pixmaps of
  // a large screen (the viewer's palette) would push them out: decoding the
  // logo's image again costs the import screen's first frame milliseconds.
  // Never destroyed, as no pixmap may be after the application object.
  static auto* const kept = new QHash<QString, QPixmap>();
  const QString key = path + QStringLiteral("@%1x%2").arg(side).arg(ratio);
  if (const auto found = kept->constFind(key); found != kept->constEnd()) return *found;
  const QImage original(path);
  if (original.isNull()) return {};
  const int pixels = std::max(1, int(std::lround(side * ratio)));
  QPixmap scaled = QPixmap::fromImage(original.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                          .convertToFormat(QImage::Format_ARGB32_Premultiplied));
  scaled.setDevicePixelRatio(ratio);
  kept->insert(key, scaled);
  return scaled;
}

void VelmorinHeroLogo::prepare(VelmorinLogoVariant variant, int side, qreal ratio, QObject* context) {
  if (context == nullptr) return;
  // On the UI thread: decoding on a worker could still run while the
  // process ends and Qt's image plugins are taken down.
  QTimer::singleShot(0, context, [path = logoAssetPath(variant), side, ratio] { logoPixmap(path, side, ratio); });
}

VelmorinAppBarTitle::VelmorinAppBarTitle(QWidget* parent) : QWidget(parent) {
  m_logo = new VelmorinHeroLogo(kTitleLogoHeight, VelmorinLogoVariant::square, this);
  m_word = new ElidedLabel(QStringLiteral("Velmorin"), this);
  m_word->setFont(textStyle(TextStyle::appBarTitle));
  followTheme(m_word, [this] {
    QPalette palette = m_word->palette();
    palette.setColor(QPalette::WindowText, currentTheme().color(ColorRole::onSurface));
    m_word->setPalette(palette);
  });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layoutFor(sizeHint().width());
}

bool VelmorinAppBarTitle::showsWord() const { return !m_word->isHidden(); }

QSize VelmorinAppBarTitle::sizeHint() const {
  return QSize(kTitleLogoHeight + kTitleGap + m_word->sizeHint().width(), kTitleLogoHeight);
}

QSize VelmorinAppBarTitle::minimumSizeHint() const { return QSize(0, kTitleLogoHeight); }

void VelmorinAppBarTitle::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutFor(event->size().width());
}

void VelmorinAppBarTitle::layoutFor(int width) {
  const int top = (height() - kTitleLogoHeight) / 2;
  if (width < kNarrowWidth) {
    m_logo->setLogoSize(std::max(0, width), kTitleLogoHeight);
    m_logo->move(0, std::max(0, top));
    m_word->hide();
    return;
  }
  m_logo->setLogoSize(kTitleLogoHeight, kTitleLogoHeight);
  m_logo->move(0, std::max(0, top));
  m_word->show();
  const int wordLeft = kTitleLogoHeight + kTitleGap;
  const int wordHeight = m_word->sizeHint().height();
  m_word->setGeometry(wordLeft, std::max(0, (height() - wordHeight) / 2), std::max(0, width - wordLeft), wordHeight);
}

}  // namespace velmorin::app
