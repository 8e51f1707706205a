/*
 * Previews an imported file held in memory and offers its bytes for saving. The PDF widget opens
 * its document on first show, while the picture is put in a scene at construction. Each handles
 * the wheel in its own way: the PDF view through an event filter, the picture by overriding the
 * handler.
 */
#include "app/widgets/portable_source_native.h"

#include <QBuffer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "app/widgets/portable_download_native.h"

namespace velmorin::app {

PortablePdfSource::PortablePdfSource(QByteArray bytes, QWidget* parent) : QWidget(parent), m_bytes(std::move(bytes)) {
  setObjectName(QStringLiteral("portablePdfSource"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_view = new QPdfView(this);
  m_view->setPageMode(QPdfView::PageMode::MultiPage);
  m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  // Wheel events arrive at the viewport, so the filter sits there to see them before the view
  // scrolls.
  m_view->viewport()->installEventFilter(this);
  layout->addWidget(m_view);
}

PortablePdfSource::~PortablePdfSource() {
  // The view lets go of the document before the document and its buffer go.
  m_view->setDocument(nullptr);
  delete m_document;
  delete m_buffer;
}

void PortablePdfSource::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_document != nullptr) return;
  // The buffer reads m_bytes in place, so the bytes must not change while the document is open.
  m_buffer = new QBuffer(&m_bytes);
  m_buffer->open(QIODevice::ReadOnly);
  m_document = new QPdfDocument;
  m_document->load(m_buffer);
  m_view->setDocument(m_document);
}

bool PortablePdfSource::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      // The two factors are inverses (1.25 * 0.8 = 1), so a step in and a step out cancel.
      const double factor = wheel->angleDelta().y() > 0 ? 1.25 : 0.8;
      // A zoom factor takes effect only in custom mode, so this ends fitting to the width.
      m_view->setZoomMode(QPdfView::ZoomMode::Custom);
      m_view->setZoomFactor(std::clamp(m_view->zoomFactor() * factor, 0.25, 8.0));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

PortableImageSource::PortableImageSource(const QImage& image, QWidget* parent) : QGraphicsView(parent) {
  setObjectName(QStringLiteral("portableImageSource"));
  // setScene does not take ownership, so the scene is made a child of the view.
  auto* scene = new QGraphicsScene(this);
  scene->addPixmap(QPixmap::fromImage(image))->setTransformationMode(Qt::SmoothTransformation);
  setScene(scene);
  setDragMode(QGraphicsView::ScrollHandDrag);
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setFrameShape(QFrame::NoFrame);
}

void PortableImageSource::wheelEvent(QWheelEvent* event) {
  const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
  const double scale = transform().m11() * factor;
  // A step past the limits is dropped, not shortened: from scale 17, zooming in would give 21.25,
  // so the scale stays 17.
  if (scale < 0.05 || scale > 20) return;
  this->scale(factor, factor);
}

// With the extension "pdf", "a.pdf" is kept and "a.PDF" becomes "a.PDF.pdf".
QString originalFileName(const QString& name, const QString& extension) {
  const QString suffix = QStringLiteral(".") + extension;
  return name.endsWith(suffix, Qt::CaseSensitive) ? name : name + suffix;
}

QFuture<bool> openOriginalBytes(const QByteArray& bytes, const QString& extension, const QString& name,
                                const TextSaveTarget& target) {
  return downloadBytes(originalFileName(name, extension), bytes, target);
}

}  // namespace velmorin::app
