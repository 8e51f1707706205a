// The logo: a sized logo image, and the app-bar title of logo and name.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace velmorin::app {

class ElidedLabel;

enum class VelmorinLogoVariant { vLetter, circle, square };

// The resource path of a variant's image.
QString logoAssetPath(VelmorinLogoVariant variant);

// The variant's image, `size` logical pixels wide and high.
class VelmorinHeroLogo : public QWidget {
  Q_OBJECT
 public:
  VelmorinHeroLogo(int size, VelmorinLogoVariant variant, QWidget* parent = nullptr);
  VelmorinLogoVariant variant() const { return m_variant; }
  QSize sizeHint() const override { return QSize(m_width, m_height); }

  // Draws the image `width` wide and `height` high (the app-bar title squeezes it).
  void setLogoSize(int width, int height);

  // Decodes and scales the variant's image for `side` logical pixels at
  // `ratio` in a later turn of `context`'s event loop, so that the first
  // logo shown at that size is drawn without doing so.
  static void prepare(VelmorinLogoVariant variant, int side, qreal ratio, QObject* context);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The logo at `path` as `side` logical pixels square at `ratio`, cached.
  static QPixmap logoPixmap(const QString& path, int side, qreal ratio);

  VelmorinLogoVariant m_variant;
  int m_width;
  int m_height;
};

// The home app bar's title: the square logo and the word "Velmorin", or only
// the logo when it is given less than 46 pixels.
class VelmorinAppBarTitle : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNarrowWidth = 46;
  explicit VelmorinAppBarTitle(QWidget* parent = nullptr);
  bool showsWord() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutFor(int width);
  VelmorinHeroLogo* m_logo;
  ElidedLabel* m_word;
};

}  // namespace velmorin::app
