// Small building blocks in the theme's styles: buttons, boxes, labels.
#pragma once

#include "app/theme/app_theme.h"
#include "app/theme/icons.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <optional>

class QToolButton;

class QScrollArea;
class QVBoxLayout;

namespace velmorin::app {

enum class ButtonKind { filled, raised, outlined, text };

// A push button of the kind, with an optional icon in the kind's text colour
// (kept in step with the theme).
QPushButton* makeButton(ButtonKind kind, const QString& text, std::optional<MaterialIcon> icon = std::nullopt,
                        QWidget* parent = nullptr);
// A chip of a choice row: a checkable outlined button drawn in the theme's
// selection colours while checked.
QPushButton* makeChip(const QString& label, QWidget* parent = nullptr);
// Changes the icon of a button made by makeButton.
void setButtonIcon(QPushButton* button, MaterialIcon icon);
// A round icon button with a tooltip.
QToolButton* makeIconButton(MaterialIcon icon, const QString& tooltip, QWidget* parent = nullptr);

// A label in a text style.
QLabel* makeLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);

// A frame drawn with a style-sheet role ("card", "errorBox", "infoBox", ...).
QFrame* makeRoleFrame(const char* role, QWidget* parent = nullptr);
// A one-pixel line across a column, coloured by the theme's "divider" role.
QFrame* makeDivider(QWidget* parent = nullptr);
// A frameless scrolling area holding one column; its widgets go in the
// returned layout, the area into `*area`.
QVBoxLayout* makeScrollingColumn(QWidget* parent, QScrollArea** area, int spacing = 0);

// A box with one wrapped text: the error box or the information box.
class MessageBox : public QFrame {
  Q_OBJECT
 public:
  MessageBox(const char* role, QWidget* parent = nullptr);
  void setText(const QString& text);  // an empty text hides the box
  QString text() const;

 private:
  QLabel* m_label;
};

// A label that shows its text on one line, cut with an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);
  void setFullText(const QString& text);
  QString fullText() const { return m_full; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateElided();
  QString m_full;
};

// The busy state of a main button: disabled, its icon replaced by an 18-pixel
// turning spinner; the icon comes back when it is no longer busy.
void setButtonBusy(QPushButton* button, bool busy);
bool isButtonBusy(const QPushButton* button);

}  // namespace velmorin::app
