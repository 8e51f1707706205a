/*
 * Covers a window with a scrim that holds one panel and takes the clicks meant for what lies
 * below. open creates the overlay as a child of the window, and relayout sizes it and the panel
 * then, on each window resize and on updatePlacement. Every way of closing goes through dismiss,
 * which hides the overlay, emits closed and leaves the deletion to the event loop.
 */
#include "app/widgets/modal_overlay.h"

#include "app/theme/app_theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velmorin::app {

ModalOverlay* ModalOverlay::open(QWidget* context, QWidget* panel, OverlayLayout layout, bool dismissible) {
  QWidget* window = context->window();
  auto* overlay = new ModalOverlay(window, panel, std::move(layout), dismissible);
  overlay->show();
  overlay->raise();
  overlay->setFocus();
  return overlay;
}

QList<ModalOverlay*> ModalOverlay::overlaysOf(const QWidget* context) {
  if (context == nullptr) return {};
  QList<ModalOverlay*> out;
  for (ModalOverlay* overlay : context->window()->findChildren<ModalOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
    // A dismissed overlay remains a child of the window until its deferred deletion, so it is
    // filtered out here.
    if (!overlay->m_closed) out.append(overlay);
  }
  return out;
}

ModalOverlay* ModalOverlay::of(const QWidget* panel) {
  for (QWidget* w = panel ? panel->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* overlay = qobject_cast<ModalOverlay*>(w)) return overlay;
  }
  return nullptr;
}

ModalOverlay::ModalOverlay(QWidget* window, QWidget* panel, OverlayLayout layout, bool dismissible)
    : QWidget(window), m_panel(panel), m_layout(std::move(layout)), m_dismissible(dismissible) {
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  panel->setParent(this);
  panel->show();
  // A child widget does not follow its parent's size by itself, so the overlay watches the window
  // for resizes.
  window->installEventFilter(this);
  relayout();
}

void ModalOverlay::dismiss() {
  if (m_closed) return;
  // Set before the signal, so a slot that calls dismiss again returns at once and closed is
  // emitted only once.
  m_closed = true;
  hide();
  emit closed();
  deleteLater();
}

void ModalOverlay::relayout() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  const int width = std::max(0, std::min(m_layout.maxWidth, window->width() - 2 * m_layout.sideMargin));
  int maxHeight = std::max(0, window->height() - 2 * m_layout.verticalMargin);
  if (m_layout.maxHeight) maxHeight = std::min(maxHeight, m_layout.maxHeight(window->height()));
  const int wanted = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : m_panel->sizeHint().height();
  // The cap wins over the panel's minimum. With the default layout in a 1000 by 800 window, a
  // panel wanting 900 gets 560 by 752 and its top at 24.
  const int height = std::min(maxHeight, std::max(wanted, m_panel->minimumSizeHint().height()));
  const int top = m_layout.bottom ? window->height() - height : (window->height() - height) / 2;
  m_panel->setGeometry((window->width() - width) / 2, top, width, height);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), currentTheme().color(ColorRole::scrim));
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
  if (m_dismissible && !m_panel->geometry().contains(event->position().toPoint())) dismiss();
  // Accepted even when nothing closes, so the press does not travel on to the window.
  event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && m_dismissible) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmorin::app
