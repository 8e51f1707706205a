/*
 * Renders PDF pages on a dedicated thread. QtPdfPages posts each request to a PageWorker living
 * there and hands back a future at once; the worker holds the one open document, which open()
 * replaces and render() draws from, so a render asked before a successful open gives a null image.
 * Because only queued calls touch the document while the thread runs, no lock is needed.
 */
#include "app/platform/pdf_pages.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPromise>
#include <QThread>

#include <cmath>

namespace velmorin::app {
namespace {

// Lives on the render thread with the document it draws from.
class PageWorker : public QObject {
 public:
  void open(const QString& path, QPromise<PdfOutline>& promise) {
    close();
    // Created here, inside the queued call, so that the document belongs to the render thread like
    // its parent.
    m_document = new QPdfDocument(this);
    const QPdfDocument::Error error = m_document->load(path);
    if (error != QPdfDocument::Error::None || m_document->pageCount() <= 0) {
      close();
      promise.setException(std::make_exception_ptr(PdfOpenError("the PDF could not be opened")));
      return;
    }
    PdfOutline outline;
    const int count = m_document->pageCount();
    outline.pageSizes.reserve(count);
    for (int i = 0; i < count; ++i) outline.pageSizes << m_document->pagePointSize(i);
    promise.addResult(std::move(outline));
  }

  QImage render(int page, QSize pixels) {
    if (m_document == nullptr || page < 1 || page > m_document->pageCount()) return {};
    const QSize size = cappedRenderSize(pixels);
    if (size.isEmpty()) return {};
    QImage image = m_document->render(page - 1, size);
    if (image.isNull()) return {};
    // Pages are opaque paper: transparent areas show white, not black.
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    {
      QPainter painter(&paper);
      painter.drawImage(0, 0, image);
    }
    return paper;
  }

  void close() {
    delete m_document;
    m_document = nullptr;
  }

 private:
  QPdfDocument* m_document = nullptr;
};

class QtPdfPages final : public PdfPages {
 public:
  QtPdfPages() {
    // Without a parent, since Qt does not move an object that has one to another thread.
    m_worker = new PageWorker;
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("pdf pages"));
    m_thread.start();
  }
  ~QtPdfPages() override {
    // The requests already queued run first; the worker and its document go
    // once the thread has ended (a deletion queued to it could be dropped
    // when the thread ends before its loop runs).
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
  }

  bool canRender() const override { return true; }

  QFuture<PdfOutline> open(const QString& path) override {
    // Shared so that the promise lives until the queued call has run, after this method has
    // returned.
    auto promise = std::make_shared<QPromise<PdfOutline>>();
    promise->start();
    QFuture<PdfOutline> answer = promise->future();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, path, promise] {
      try {
        worker->open(path, *promise);
      } catch (...) {
        // An exception must not leave through the thread's event loop, so it travels in the future
        // instead.
        promise->setException(std::current_exception());
      }
      promise->finish();
    }, Qt::QueuedConnection);
    return answer;
  }

  QFuture<QImage> render(int page, QSize pixels) override {
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    QFuture<QImage> answer = promise->future();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, page, pixels, promise] {
      try {
        promise->addResult(worker->render(page, pixels));
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
    }, Qt::QueuedConnection);
    return answer;
  }

 private:
  QThread m_thread;
  PageWorker* m_worker = nullptr;
};

}  // namespace

QSize cappedRenderSize(QSize wanted, qint64 maxPixels) {
  if (wanted.width() <= 0 || wanted.height() <= 0) return {};
  // Widened before multiplying, as 50000 by 50000 overflows an int.
  const qint64 pixels = qint64(wanted.width()) * wanted.height();
  if (pixels <= maxPixels) return wanted;
  // The root spreads the cut over both sides: 8000 by 8000 is 64 million pixels, so with the limit
  // at 16 million the scale is 0.5 and the result 4000 by 4000.
  const double scale = std::sqrt(double(maxPixels) / double(pixels));
  return QSize(std::max(1, int(std::floor(wanted.width() * scale))), std::max(1, int(std::floor(wanted.height() * scale))));
}

std::unique_ptr<PdfPages> makePlatformPdfPages() { return std::make_unique<QtPdfPages>(); }

}  // namespace velmorin::app
