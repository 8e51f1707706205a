// Small pieces of the palette screens: colour text, the colour swatch, the
// thread-code field with suggestions, the symbol picker, the viewer's palette
// row with its stash badge, and the confirmation dialogs.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QColor>
#include <QFrame>
#include <QFuture>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

class QToolButton;
class QVBoxLayout;
class QScrollArea;
class QPushButton;

namespace velmorin::app {

// Six hexadecimal digits (any "#" removed, blanks around ignored) as an opaque
// colour; none for anything else.
std::optional<QColor> tryParseHexColor(const QString& text);
// The colour of the text, or `fallback` when it reads as none.
QColor hexColor(const QString& text, const QColor& fallback = Qt::black);

// A square of a thread's colour with rounded corners, a thin outline and the
// chart symbol drawn in black or white, whichever reads better on the fill.
class PaletteSwatch : public QFrame {
  Q_OBJECT
 public:
  PaletteSwatch(const QString& hex, const QString& symbol, const QColor& outline, int size, QWidget* parent = nullptr);
  // The symbol's colour on a fill: black on light colours, white on dark ones.
  static QColor symbolColorOn(const QColor& fill);
  // The font a swatch of `side` pixels draws its symbol in, from the widget's font.
  static QFont symbolFont(QFont font, int side);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_fill;
  QString m_symbol;
  QColor m_outline;
};

// A thread-code text field that offers the brand's matching codes as the user
// types: searches wait 250 ms after the last keystroke, and only the newest
// answer is shown. Picking a suggestion reports it; the field's text is the
// caller's to change.
class BrandCodeField : public QWidget {
  Q_OBJECT
 public:
  using Search = std::function<QFuture<QList<BrandCodeInfo>>(const QString& brand, qint64 limit, const QString& query)>;
  struct Settings {
    QString brand = QStringLiteral("DMC");
    qint64 limit = 8;
    bool enabled = true;
    bool autofocus = false;
    QString noteText;
    QString hintText = QStringLiteral("e.g. 310");
    std::optional<int> suggestionHeight;
    std::function<void(const BrandCodeInfo&)> onPick;
    std::function<void(const QString&)> onChange;
    Search search;  // none: the engine's brand tables
  };
  explicit BrandCodeField(Settings settings, QWidget* parent = nullptr);
  ~BrandCodeField() override;

  QLineEdit* edit() const { return m_edit; }
  QString text() const;
  void setText(const QString& text);
  // Another brand: pending work is dropped and, with text typed, searched at once.
  void setBrand(const QString& brand);
  QString brand() const { return m_settings.brand; }
  const QList<BrandCodeInfo>& suggestions() const { return m_suggestions; }
  // Chooses the suggestion at `index`, as a tap on its row does.
  void pick(int index);
  int searchesStarted() const { return m_counter; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onChanged(const QString& text);
  void search(const QString& query);
  void showSuggestions();

  Settings m_settings;
  QLineEdit* m_edit;
  QLabel* m_label;
  QFrame* m_box;
  QVBoxLayout* m_rows;
  QScrollArea* m_scroll = nullptr;
  QList<BrandCodeInfo> m_suggestions;
  QTimer m_debounce;
  int m_counter = 0;
  bool m_focused = false;
};

// The 32 chart symbols, in the picker's order.
const QStringList& symbolPickerSymbols();

// The fixed set of chart symbols as tap targets; the selected one is drawn
// filled with a tick.
class SymbolPicker : public QWidget {
  Q_OBJECT
 public:
  SymbolPicker(QString selected, std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);
  QString selected() const { return m_selected; }
  void setSelected(const QString& symbol);
  QList<QPushButton*> tiles() const { return m_tiles; }

 private:
  void restyle();
  QString m_selected;
  std::function<void(const QString&)> m_onSelect;
  QList<QPushButton*> m_tiles;
};

// A quantity of skeins: "1 skein", "3 skeins", "2.5 skeins".
QString skeinText(double quantity);
// A quantity with one decimal when it has a fraction, none when whole.
QString quantityText(double quantity);

// A small icon telling whether a thread is in the stash, low, wished for or
// missing, with the reason as its tooltip.
class PaletteStashBadge : public QLabel {
  Q_OBJECT
 public:
  explicit PaletteStashBadge(const PaletteInventoryStatus& status, QWidget* parent = nullptr);
  // The tooltip the badge shows for a status.
  static QString tooltipFor(const PaletteInventoryStatus& status);
};

// One thread of the viewer's palette list: swatch, number, progress and, for
// an editable chart, a button that marks or unmarks the whole colour.
class PaletteRowTile : public QFrame {
  Q_OBJECT
 public:
  struct Options {
    std::optional<PaletteInventoryStatus> status;
    bool filtered = false;
    std::function<void()> onTap;
    std::function<void()> onToggleAll;  // none: no whole-colour button
    std::optional<int> shortcut;        // 1 to 9
  };
  PaletteRowTile(const PaletteEntry& entry, Options options, QWidget* parent = nullptr);
  // The one-line subtitle: "<marked>/<total> stitches  ·  <p>%  ·  <name>".
  static QString subtitleFor(const PaletteEntry& entry);
  // Readies, in later turns of the event loop, the font the rows' swatches
  // draw symbols in, with the letters, digits and shapes charts use, from the
  // font of `context`, so that the first rows shown do not wait for it.
  static void prepareAhead(QWidget* context);
  QToolButton* toggleAllButton() const { return m_toggleAll; }
  bool filtered() const { return m_options.filtered; }
  const PaletteEntry& entry() const { return m_entry; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PaletteEntry m_entry;
  Options m_options;
  QToolButton* m_toggleAll = nullptr;
};

// A modal question with "Cancel" and a confirming button; `answer` gets true
// for the confirming button and false for Cancel or a dismissal, once.
struct ConfirmDialog {
  QString objectName;
  QString title;
  QString text;
  QString confirmLabel;
  bool destructive = false;  // the confirming button in the error colour
  int maxWidth = 420;
};
void showConfirmDialog(QWidget* context, const ConfirmDialog& dialog, std::function<void(bool)> answer);

// A modal question with a row of buttons, the last one emphasised; `answer`
// gets the index of the button pressed, or none when the dialog was
// dismissed, once.
struct ChoiceDialog {
  struct Button {
    QString objectName;
    QString label;
  };
  QString objectName;
  QString title;
  QString text;
  QList<Button> buttons;
  int maxWidth = 420;
  bool destructive = false;  // the emphasised button in the error colour
};
void showChoiceDialog(QWidget* context, const ChoiceDialog& dialog, std::function<void(std::optional<int>)> answer);

// Asks whether a dragged rectangle of `cells` cells is to be marked (or
// unmarked). The dialog is shown over `context`'s window.
void confirmLargeSpan(QWidget* context, qint64 cells, bool unmark, std::function<void(bool)> answer);
// Asks whether the library copy `fileName` (with its progress) is to be replaced.
void confirmReplaceSaved(QWidget* context, const QString& fileName, std::function<void(bool)> answer);
// Asks whether the photo `photoName` is to be removed from the project.
void confirmRemovePhoto(QWidget* context, const QString& photoName, std::function<void(bool)> answer);

}  // namespace velmorin::app
