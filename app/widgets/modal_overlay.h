// A modal layer over a window: a scrim with one panel (a dialog) centred on it.
// A tap on the scrim or the Escape key closes it when it is dismissible.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace velmorin::app {

struct OverlayLayout {
  int maxWidth = 560;
  int sideMargin = 16;      // kept free at the window's left and right
  int verticalMargin = 24;  // kept free at its top and bottom
  // The panel's greatest height for a window height; none: the room left.
  std::function<int(int windowHeight)> maxHeight;
  // Placed at the window's bottom edge (a sheet) instead of its middle.
  bool bottom = false;
};

class ModalOverlay : public QWidget {
  Q_OBJECT
 public:
  // Shows `panel` over the window of `context`; the overlay takes the panel over.
  static ModalOverlay* open(QWidget* context, QWidget* panel, OverlayLayout layout, bool dismissible = true);
  // The open overlay of `context`'s window whose panel is a `T`, or null.
  template <class T>
  static T* openPanel(const QWidget* context) {
    for (ModalOverlay* overlay : overlaysOf(context)) {
      if (auto* panel = qobject_cast<T*>(overlay->panel())) return panel;
    }
    return nullptr;
  }
  static QList<ModalOverlay*> overlaysOf(const QWidget* context);
  // The overlay that shows `panel`, or null.
  static ModalOverlay* of(const QWidget* panel);

  QWidget* panel() const { return m_panel; }
  // Places the panel again after its content changed size.
  void updatePlacement() { relayout(); }
  // Closes the overlay; `closed` is emitted once and the overlay deleted later.
  void dismiss();

 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ModalOverlay(QWidget* window, QWidget* panel, OverlayLayout layout, bool dismissible);
  void relayout();

  QWidget* m_panel;
  OverlayLayout m_layout;
  bool m_dismissible;
  bool m_closed = false;
};

}  // namespace velmorin::app
