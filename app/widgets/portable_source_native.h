// The file a portable project was imported from: its preview (a PDF's pages
// one below the other, or a picture that pans and zooms) and saving it
// unchanged under its own name.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QGraphicsView>
#include <QString>
#include <QWidget>

#include "app/widgets/text_save_target.h"

class QBuffer;
class QPdfDocument;
class QPdfView;

namespace velmorin::app {

// The pages of a PDF held in memory, scrolling vertically and zooming with
// the wheel while Ctrl is held. The document is opened the first time the
// view is shown and released with the view.
class PortablePdfSource : public QWidget {
  Q_OBJECT
 public:
  explicit PortablePdfSource(QByteArray bytes, QWidget* parent = nullptr);
  ~PortablePdfSource() override;
  // The document once opened (null before).
  QPdfDocument* document() const { return m_document; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QByteArray m_bytes;
  QBuffer* m_buffer = nullptr;
  QPdfDocument* m_document = nullptr;
  QPdfView* m_view = nullptr;
};

// A picture that pans by dragging and zooms with the wheel about the pointer.
class PortableImageSource : public QGraphicsView {
  Q_OBJECT
 public:
  explicit PortableImageSource(const QImage& image, QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

// The name the source is offered under: `name` when it already ends with
// "." and the extension (letter case as written), else `name`, "." and the extension.
QString originalFileName(const QString& name, const QString& extension);

// Offers the source's bytes under that name through the save dialog and
// writes them unchanged. The future holds true when written, false when the
// user cancelled, or the failure.
QFuture<bool> openOriginalBytes(const QByteArray& bytes, const QString& extension, const QString& name,
                                const TextSaveTarget& target);

}  // namespace velmorin::app
