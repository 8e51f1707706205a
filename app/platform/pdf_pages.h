// Pictures of a PDF's pages, drawn by the platform's PDF renderer on a
// thread of its own: the document is opened and every page rendered there,
// one request after another in the order asked, so the interface thread never
// waits for a page.
#pragma once

#include <QFuture>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <stdexcept>

namespace velmorin::app {

// The most pixels one page is rendered at, whatever size is asked for: a
// poster page at a fine scale would otherwise need gigabytes.
inline constexpr qint64 kMaxPageRenderPixels = 16'000'000;

// `wanted` scaled down evenly, when needed, to at most `maxPixels` pixels
// (each side at least 1). The rendered picture's own size is what maps its
// pixels to the page's points.
QSize cappedRenderSize(QSize wanted, qint64 maxPixels = kMaxPageRenderPixels);

// What an opened document holds: each page's size in points as shown (its
// rotation applied), page 1 first.
struct PdfOutline {
  QList<QSizeF> pageSizes;
};

class PdfOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PdfPages {
 public:
  virtual ~PdfPages() = default;
  // Whether this platform can draw PDF pages at all.
  virtual bool canRender() const = 0;
  // Opens `path`, closing any document opened before; fails with PdfOpenError.
  virtual QFuture<PdfOutline> open(const QString& path) = 0;
  // Page `page` (from 1) drawn at about `pixels` (capped by cappedRenderSize);
  // a null image when no document is open or the page cannot be drawn.
  virtual QFuture<QImage> render(int page, QSize pixels) = 0;
};

// Qt PDF's renderer on a worker thread; the thread ends with the object.
std::unique_ptr<PdfPages> makePlatformPdfPages();

}  // namespace velmorin::app
