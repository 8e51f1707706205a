// The small controls of the manual region editor through which the stitcher
// sees and changes the roles of pages and regions (none, pattern, legend) and
// moves between files, pages and regions; the dialog that explains what to
// mark; and the colour rules that keep role-coloured text readable. None of
// them keeps state: each shows what the screen gives it and reports taps
// through its signals.
#pragma once

#include "app/documents/manual_corner_state.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace velmorin::app {

class ModalOverlay;

// Inks for text on role colours.
inline const QColor kDarkInk{0x14, 0x1B, 0x2E};
inline const QColor kLightInk{0xFB, 0xF7, 0xEE};

// The contrast ratio of two opaque colours (relative luminances, 1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// The ink for text on a fill of a role colour: the dark ink unless the light
// one contrasts more.
QColor inkOnRoleColor(const QColor& fill);
// Text in a role colour on `surface`: the colour itself when it reaches 4.5:1,
// else the first of 24 steps towards black (light surfaces) or white (dark
// ones) that does, else black or white.
QColor roleInkOnSurface(const QColor& role, const QColor& surface);

// A region's text on its chip: "Pattern 40×60 (draw it)", "Legend".
QString regionRoleText(const ParseRegion& region);
// The label of a file's chip: the path's last component.
QString fileChipLabel(const QString& path);

// The tag of the shown PDF page as a small pill ("Pattern page", ...).
class RoleChip : public QPushButton {
  Q_OBJECT
 public:
  explicit RoleChip(QWidget* parent = nullptr);
  void setRole(PageRole role);
  PageRole role() const { return m_role; }

 private:
  void restyle();
  PageRole m_role = PageRole::none;
};

// The page stepper of a PDF: ‹ p3 / 12 › and the page's tag.
class CompactPdfNav : public QWidget {
  Q_OBJECT
 public:
  explicit CompactPdfNav(QWidget* parent = nullptr);
  // `enabled` false withholds all three actions (while the screen is busy).
  void setPage(int page, int pageCount, PageRole role, bool enabled);
  QPushButton* previousButton() const { return m_prev; }
  QPushButton* nextButton() const { return m_next; }
  QLabel* pageLabel() const { return m_label; }
  RoleChip* roleChip() const { return m_role; }

 signals:
  void previousPage();
  void nextPage();
  void cycleRole();

 private:
  QPushButton* m_prev;
  QLabel* m_label;
  QPushButton* m_next;
  RoleChip* m_role;
};

// One region of the strip: "#1", its role text (a button that changes the
// role of the selected chip) and a remove button.
class RegionChip : public QFrame {
  Q_OBJECT
 public:
  RegionChip(const ParseRegion& region, int index, bool selected, QWidget* parent = nullptr);
  QPushButton* roleButton() const { return m_roleText; }
  QToolButton* removeButton() const { return m_remove; }
  bool selected() const { return m_selected; }

 signals:
  void select(int index);
  void cycleRole();
  void remove(int index);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int m_index;
  bool m_selected;
  QPushButton* m_roleText;
  QToolButton* m_remove;
};

// The band of region chips with its help button and "+ Pattern", "+ Legend".
class RegionChipStrip : public QFrame {
  Q_OBJECT
 public:
  explicit RegionChipStrip(QWidget* parent = nullptr);
  void setRegions(const QList<ParseRegion>& regions, int activeIndex);
  QList<RegionChip*> chips() const { return m_chips; }
  QToolButton* helpButton() const { return m_help; }
  QPushButton* addPatternButton() const { return m_addPattern; }
  QPushButton* addLegendButton() const { return m_addLegend; }

 signals:
  void select(int index);
  void add(PageRole role);
  void remove(int index);
  void cycleRole();
  void help();

 private:
  QHBoxLayout* m_row;
  QToolButton* m_help;
  QPushButton* m_addPattern;
  QPushButton* m_addLegend;
  QList<RegionChip*> m_chips;
  QList<ParseRegion> m_shown;
  int m_shownActive = -2;
};

// The files of the session as chips; the active one selected.
class FileChipStrip : public QFrame {
  Q_OBJECT
 public:
  explicit FileChipStrip(QWidget* parent = nullptr);
  // `enabled` false withholds both actions (while the screen is busy).
  void setFiles(const QStringList& paths, const QString& activePath, bool enabled);
  QList<QPushButton*> chips() const { return m_chips; }
  QList<QToolButton*> removeButtons() const { return m_removes; }

 signals:
  void select(const QString& path);
  void remove(const QString& path);

 private:
  QHBoxLayout* m_row;
  QList<QPushButton*> m_chips;
  QList<QToolButton*> m_removes;
  QStringList m_shownPaths;
  QString m_shownActive;
  bool m_shownEnabled = true;
  bool m_built = false;
};

// The little drawings of the help dialog: a numbered symbol grid with the
// part to mark framed, and a colour key.
class PatternPageDiagram : public QWidget {
  Q_OBJECT
 public:
  explicit PatternPageDiagram(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(132, 132); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class LegendPageDiagram : public QWidget {
  Q_OBJECT
 public:
  explicit LegendPageDiagram(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(170, 132); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// "What to mark": opens the modal help over `context`'s window.
ModalOverlay* showRoleHelpDialog(QWidget* context);

}  // namespace velmorin::app
