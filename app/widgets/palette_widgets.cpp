/*
 * Turns thread and palette records into small widgets, and puts questions to the user whose
 * answers go back through callbacks. In the code field, typed text passes through a timer, a
 * numbered search and a rebuilt list of rows, and the number decides whether an answer still
 * counts. The symbol picker relies on its tiles and the symbol list sharing one order. A palette
 * row fixes its labels and icons when it is built. The confirmation dialogs all end in
 * showChoiceDialog, which lets a single answer through.
 */
#include "app/widgets/palette_widgets.h"

#include "app/services/engine_services.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme.h"
#include "app/util/task.h"
#include "app/util/text_units.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/velmorin_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace velmorin::app {

std::optional<QColor> tryParseHexColor(const QString& text) {
  QString digits = text;
  // Each "#" goes first and the blanks after it, so "# FF8000" is also read. The length test then
  // turns away the short form "#F80".
  digits.remove(QLatin1Char('#'));
  digits = digits.trimmed();
  if (digits.size() != 6) return std::nullopt;
  bool ok = false;
  const uint value = digits.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  // The digits hold red, green and blue from the high byte down: FF8000 gives 255, 128 and 0.
  return QColor(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QColor hexColor(const QString& text, const QColor& fallback) { return tryParseHexColor(text).value_or(fallback); }


PaletteSwatch::PaletteSwatch(const QString& hex, const QString& symbol, const QColor& outline, int size, QWidget* parent)
    : QFrame(parent), m_fill(hexColor(hex)), m_symbol(symbol), m_outline(outline) {
  setFixedSize(size, size);
}

QColor PaletteSwatch::symbolColorOn(const QColor& fill) {
  // The weights follow the eye, which sees green as brightest and blue as darkest. Pure yellow
  // comes to 0.886 and gets a black symbol; pure red at 0.299 and pure blue at 0.114 get a white
  // one. Exactly 0.5 counts as dark.
  const double luminance = 0.299 * fill.redF() + 0.587 * fill.greenF() + 0.114 * fill.blueF();
  return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

QFont PaletteSwatch::symbolFont(QFont font, int side) {
  font.setBold(true);
  // The size is given in points though the side is in pixels: a side of 28 gives 11.97 points,
  // about 16 pixels at 96 dots per inch. The font came in by value, so the caller's own stays
  // unchanged.
  font.setPointSizeF(0.57 * side * 0.75);
  return font;
}

void PaletteSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A one-pixel pen is centred on its path, so the half-pixel inset puts the outline on whole
  // pixels and keeps it inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(m_outline, 1));
  painter.setBrush(m_fill);
  painter.drawRoundedRect(box, 4, 4);
  // An empty symbol leaves a plain colour square, which is what the suggestion rows ask for.
  if (m_symbol.isEmpty()) return;
  painter.setFont(symbolFont(painter.font(), width()));
  painter.setPen(symbolColorOn(m_fill));
  painter.drawText(box, Qt::AlignCenter, firstGrapheme(m_symbol));
}


// --- Thread-code field -------------------------------------------------------

namespace {

// A suggestion row: a colour square and "code · name"; a tap picks it.
class SuggestionRow : public QFrame {
 public:
  SuggestionRow(const BrandCodeInfo& info, std::function<void()> onTap, QWidget* parent)
      : QFrame(parent), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("brandCodeSuggestion"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    // An unreadable colour shows as mid grey here, not the swatch's black.
    const QString hex = tryParseHexColor(info.hex()) ? info.hex() : QStringLiteral("888888");
    row->addWidget(new PaletteSwatch(hex, QString(), themeColor(ColorRole::outlineVariant), 24, this));
    row->addWidget(makeLabel(info.code() + QStringLiteral(" · ") + info.name(), TextStyle::bodyMedium, this), 1);
  }

 protected:
  // The tap counts on release and only while the pointer is still over the row, so dragging off it
  // before letting go cancels the choice.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
  }

 private:
  std::function<void()> m_onTap;
};

}  // namespace

BrandCodeField::BrandCodeField(Settings settings, QWidget* parent) : QWidget(parent), m_settings(std::move(settings)) {
  setObjectName(QStringLiteral("brandCodeField"));
  // The default search looks up the engine services when it is called, not when the field is
  // built. From here on m_settings.search is set, so search() calls it without a check.
  if (!m_settings.search) {
    m_settings.search = [](const QString& brand, qint64 limit, const QString& query) {
      return engineServices().chart->searchBrandCodes(BrandCodeQuery{brand, query, limit});
    };
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  m_label = makeLabel(m_settings.brand + QStringLiteral(" code"), TextStyle::bodySmall, this);
  column->addWidget(m_label);
  m_edit = new QLineEdit(this);
  m_edit->setPlaceholderText(m_settings.hintText);
  m_edit->setEnabled(m_settings.enabled);
  m_edit->setAccessibleName(m_settings.brand + QStringLiteral(" code"));
  column->addWidget(m_edit);
  if (!m_settings.noteText.isEmpty()) column->addWidget(makeLabel(m_settings.noteText, TextStyle::bodySmall, this));
  column->addSpacing(4);
  m_box = makeRoleFrame("card", this);
  m_box->setObjectName(QStringLiteral("brandCodeSuggestions"));
  // It starts without a parent because its owner depends on the branch below: the scroll area
  // takes it over through setWidget, otherwise it is put under the box directly.
  auto* inner = new QWidget;
  m_rows = new QVBoxLayout(inner);
  m_rows->setContentsMargins(0, 4, 0, 4);
  m_rows->setSpacing(0);
  auto* boxLayout = new QVBoxLayout(m_box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  // With a height given, a long list scrolls within that limit; without one, the box grows with
  // its rows.
  if (m_settings.suggestionHeight) {
    m_scroll = new QScrollArea(m_box);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMaximumHeight(*m_settings.suggestionHeight);
    m_scroll->setWidget(inner);
    boxLayout->addWidget(m_scroll);
  } else {
    inner->setParent(m_box);
    boxLayout->addWidget(inner);
  }
  m_box->hide();
  column->addWidget(m_box);
  m_debounce.setSingleShot(true);
  m_debounce.setInterval(250);
  // The text is read when the timer fires, so the search uses what the field holds then, including
  // a change made by setText in the meantime.
  connect(&m_debounce, &QTimer::timeout, this, [this] { search(m_edit->text()); });
  // textEdited is emitted for the user's edits only. A text set by the program through setText
  // therefore neither calls onChange nor starts a search.
  connect(m_edit, &QLineEdit::textEdited, this, &BrandCodeField::onChanged);
}

BrandCodeField::~BrandCodeField() { m_debounce.stop(); }

void BrandCodeField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is taken at the first showing only; when the field is hidden and shown again, m_focused
  // keeps it from pulling the focus away from elsewhere.
  if (m_settings.autofocus && !m_focused) {
    m_focused = true;
    m_edit->setFocus(Qt::OtherFocusReason);
  }
}

QString BrandCodeField::text() const { return m_edit->text(); }
void BrandCodeField::setText(const QString& text) { m_edit->setText(text); }

void BrandCodeField::onChanged(const QString& text) {
  // The caller hears of each edit at once, while the search waits. Starting a timer that already
  // runs begins its 250 ms anew, so steady typing keeps putting the search off.
  if (m_settings.onChange) m_settings.onChange(text);
  // The text as typed, untrimmed and possibly empty.
  m_debounce.start();
}

void BrandCodeField::search(const QString& query) {
  if (!m_settings.enabled) return;
  // The number marks this request as the newest. If requests 4 and 5 are both under way, m_counter
  // is 5, so the answer to 4 is dropped even when it arrives last.
  const int request = ++m_counter;
  // Only the newest request's answer is shown; a failed search shows none.
  auto show = [this, request](const QList<BrandCodeInfo>& found) {
    if (request != m_counter) return;
    m_suggestions = found;
    showSuggestions();
  };
  // A failure goes through the same check as an answer, so an old request that fails late cannot
  // clear the suggestions of a newer one.
  Task(this, m_settings.search(m_settings.brand, m_settings.limit, query)).then(show).onFailed([show](std::exception_ptr) {
    show({});
  });
}

void BrandCodeField::pick(int index) {
  if (index < 0 || index >= m_suggestions.size()) return;
  // A copy is needed because the list is cleared before onPick receives the record.
  const BrandCodeInfo info = m_suggestions[index];
  m_debounce.stop();
  // Stopping the timer drops a search that is still waiting, and raising the counter makes the
  // answer of a running one stale. Without both, the list could open again after the choice was
  // made.
  ++m_counter;
  m_suggestions.clear();
  showSuggestions();
  if (m_settings.onPick) m_settings.onPick(info);
}

void BrandCodeField::setBrand(const QString& brand) {
  if (brand == m_settings.brand) return;
  m_settings.brand = brand;
  m_label->setText(brand + QStringLiteral(" code"));
  m_edit->setAccessibleName(brand + QStringLiteral(" code"));
  m_debounce.stop();
  // Answers still on their way belong to the old brand, so they are made stale before the old
  // suggestions are cleared.
  ++m_counter;
  m_suggestions.clear();
  showSuggestions();
  // Trimming only decides whether there is anything to look up; the search gets the text as typed.
  // It skips the timer, since no further keystroke is expected, and does nothing when the field is
  // disabled.
  if (!m_edit->text().trimmed().isEmpty()) search(m_edit->text());
}

void BrandCodeField::showSuggestions() {
  while (QLayoutItem* item = m_rows->takeAt(0)) {
    // Deleting a layout item does not delete the widget it manages, so the row has to be deleted
    // separately, and before the item that leads to it.
    delete item->widget();
    delete item;
  }
  for (int i = 0; i < m_suggestions.size(); ++i) {
    // A row remembers only its index. That stays valid because each change to m_suggestions is
    // followed by a call of this method, which replaces all the rows.
    m_rows->addWidget(new SuggestionRow(m_suggestions[i], [this, i] { pick(i); }, m_rows->parentWidget()));
  }
  m_box->setVisible(!m_suggestions.isEmpty());
}

// --- Symbol picker -----------------------------------------------------------

namespace {

// A face that holds every symbol of the set: the chart preview draws symbols
// with DejaVu Sans too, so the picker shows what the chart will.
QFont symbolFont(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Symbols 2"),
                    QStringLiteral("Noto Sans Symbols")});
  font.setPixelSize(pixelSize);
  return font;
}

// One symbol of the picker: the symbol centred in its box, and for the
// selected one a small tick in the lower right corner, clear of the symbol.
class SymbolTile : public QPushButton {
 public:
  // A lone "&" would be taken for a shortcut marker and show nothing.
  SymbolTile(const QString& symbol, QWidget* parent) : QPushButton(QString(symbol).replace(u'&', QStringLiteral("&&")), parent) {
    setFixedSize(44, 44);
    setFont(symbolFont(24));  // 18 points
  }
  void setTicked(bool ticked) {
    m_ticked = ticked;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The button paints itself first, so that the tick lies on top of its background and border.
    QPushButton::paintEvent(event);
    if (!m_ticked) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // On the 44-pixel tile the tick's rectangle runs from 26 to 38 both ways, which ends 2 pixels
    // inside the edge at 40 where the styled box stops.
    painter.setFont(symbolFont(12));
    painter.setPen(themeColor(ColorRole::primary));
    // The box is inset 4 pixels by its margin; the tick sits in its corner.
    painter.drawText(QRectF(width() - 4 - 14, height() - 4 - 14, 12, 12), Qt::AlignCenter, QStringLiteral("✓"));
  }

 private:
  bool m_ticked = false;
};

}  // namespace

const QStringList& symbolPickerSymbols() {
  // Built once, at the first call. The order sets each symbol's place in the grid, and the
  // picker's accessible name states the count of 32, so a change to this list has to be carried
  // over there.
  static const QStringList symbols = {
      QStringLiteral("X"), QStringLiteral("O"), QStringLiteral("+"), QStringLiteral("/"), QStringLiteral("\\"),
      QStringLiteral("="), QStringLiteral("#"), QStringLiteral("*"), QStringLiteral("?"), QStringLiteral("!"),
      QStringLiteral("@"), QStringLiteral("&"), QStringLiteral("%"), QStringLiteral("$"), QStringLiteral("T"),
      QStringLiteral("V"), QStringLiteral("Z"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("8"),
      QStringLiteral("■"), QStringLiteral("□"), QStringLiteral("●"), QStringLiteral("▲"), QStringLiteral("▼"),
      QStringLiteral("◆"), QStringLiteral("◇"), QStringLiteral("★"), QStringLiteral("♥"), QStringLiteral("♦"),
      QStringLiteral("☼"), QStringLiteral("✓")};
  return symbols;
}

SymbolPicker::SymbolPicker(QString selected, std::function<void(const QString&)> onSelect, QWidget* parent)
    : QWidget(parent), m_selected(std::move(selected)), m_onSelect(std::move(onSelect)) {
  setObjectName(QStringLiteral("symbolPicker"));
  setAccessibleName(QStringLiteral("Symbol picker, 32 options"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  constexpr int kPerLine = 8;
  const QStringList& symbols = symbolPickerSymbols();
  for (int i = 0; i < symbols.size(); ++i) {
    auto* tile = new SymbolTile(symbols[i], this);
    // The handler keeps the symbol itself, since the tile's text differs from it for "&", which is
    // doubled there.
    const QString symbol = symbols[i];
    connect(tile, &QPushButton::clicked, this, [this, symbol] {
      // The selection is updated before the callback, so a caller that asks for selected() sees
      // the new symbol. Calling setSelected directly does not run the callback.
      setSelected(symbol);
      if (m_onSelect) m_onSelect(symbol);
    });
    // Tiles fill the grid line by line: index 10 lands in row 1, column 2, and the 32 symbols make
    // four rows of eight.
    grid->addWidget(tile, i / kPerLine, i % kPerLine);
    m_tiles.append(tile);
  }
  restyle();
}

void SymbolPicker::setSelected(const QString& symbol) {
  // A symbol outside the set is kept as it is, but no tile matches it, so none is shown as
  // selected.
  m_selected = symbol;
  restyle();
}

void SymbolPicker::restyle() {
  const QStringList& symbols = symbolPickerSymbols();
  for (int i = 0; i < m_tiles.size(); ++i) {
    // Tile i shows symbol i because the constructor appended the tiles in list order; sorting or
    // removing tiles would tick the wrong one.
    const bool selected = symbols[i] == m_selected;
    QPushButton* tile = m_tiles[i];
    tile->setAccessibleName(QStringLiteral("Symbol ") + symbols[i] + (selected ? QStringLiteral(", selected") : QString()));
    // The cast holds because m_tiles is filled only by the constructor, and only with SymbolTile
    // objects. The class is local to this file, so the header can name just QPushButton.
    static_cast<SymbolTile*>(tile)->setTicked(selected);
    // The margin of 4 pixels is the one SymbolTile counts on when it places the tick. The colours
    // are written into the style text, so they stay as they are until the next restyle.
    tile->setStyleSheet(
        selected ? QStringLiteral("QPushButton{margin:4px;border-radius:6px;border:2px solid %1;background:%2;color:%3;}")
                       .arg(cssColor(themeColor(ColorRole::primary)), cssColor(themeColor(ColorRole::primaryContainer)),
                            cssColor(themeColor(ColorRole::onPrimaryContainer)))
                 : QStringLiteral("QPushButton{margin:4px;border-radius:6px;border:1px solid %1;background:transparent;}")
                       .arg(cssColor(themeColor(ColorRole::outline))));
  }
}

// --- Stash badge and palette row ----------------------------------------------

QString quantityText(double quantity) {
  // Wholeness is judged before rounding: 3 gives "3" and 2.5 gives "2.5", while 2.96 has a
  // fraction and gives "3.0".
  const bool whole = std::floor(quantity) == quantity;
  return whole ? QString::number(qint64(quantity)) : QString::number(quantity, 'f', 1);
}

QString skeinText(double quantity) {
  const bool whole = std::floor(quantity) == quantity;
  if (!whole) return quantityText(quantity) + QStringLiteral(" skeins");
  // Only exactly one is singular: 0 gives "0 skeins", 1 gives "1 skein" and 0.5 gives "0.5
  // skeins".
  return quantityText(quantity) + (quantity == 1 ? QStringLiteral(" skein") : QStringLiteral(" skeins"));
}

QString PaletteStashBadge::tooltipFor(const PaletteInventoryStatus& status) {
  // Low stock wins over owned, and both win over the wishlist. The badge's constructor tests in
  // the same order, and the two must stay in step or the icon and its tooltip will disagree.
  if (status.owned() && !status.low()) return QStringLiteral("In stash · ") + skeinText(status.quantity());
  if (status.low()) return QStringLiteral("Low stock · ") + skeinText(status.quantity()) + QStringLiteral(" left");
  if (status.wishlist()) return QStringLiteral("On your wishlist (none owned)");
  return QStringLiteral("Not in stash — tap row to add");
}

PaletteStashBadge::PaletteStashBadge(const PaletteInventoryStatus& status, QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("paletteStashBadge"));
  const VelmorinSemantics semantic = semanticOf(parent);
  // The starting values are the case of a thread that is neither owned, low nor wished for; the
  // branches below replace them.
  MaterialIcon icon = MaterialIcon::shoppingCart;
  QColor color = themeColor(ColorRole::error);
  color.setAlphaF(0.85);
  bool outlined = false;
  if (status.owned() && !status.low()) {
    icon = MaterialIcon::checkCircle;
    color = semantic.success;
  } else if (status.low()) {
    icon = MaterialIcon::errorOutline;
    color = semantic.warning;
  } else if (status.wishlist()) {
    icon = MaterialIcon::starBorder;
    color = themeColor(ColorRole::secondary);
  }
  // The icon is drawn for the screen's pixel ratio, so that 16 logical pixels stay sharp on a
  // dense display.
  setPixmap(materialIconPixmap(icon, 16, color, outlined, devicePixelRatioF()));
  setFixedSize(16, 16);
  setToolTip(tooltipFor(status));
}

QString PaletteRowTile::subtitleFor(const PaletteEntry& entry) {
  const qint64 total = entry.stitchCount();
  const qint64 marked = entry.markedCount();
  // An entry without stitches shows 0% instead of dividing by zero. Halves round up: 1 of 3 gives
  // 33%, and 199 of 200 is 99.5 and gives 100%.
  const qint64 percent = total > 0 ? qint64(std::llround(100.0 * double(marked) / double(total))) : 0;
  QString text = QString::number(marked) + QStringLiteral("/") + QString::number(total) + QStringLiteral(" stitches  ·  ") +
                 QString::number(percent) + QStringLiteral("%");
  if (!entry.name().isEmpty()) text += QStringLiteral("  ·  ") + entry.name();
  return text;
}

namespace {

// Shared by prepareAhead and the row's swatch, so that the font made ready has the size that is
// later drawn.
constexpr int kRowSwatchSide = 28;

}  // namespace

void PaletteRowTile::prepareAhead(QWidget* context) {
  if (!context) return;
  const QFont font = PaletteSwatch::symbolFont(context->font(), kRowSwatchSide);
  QString letters;
  // Covers the printable ASCII characters from "!" to "~", 94 in all; the space is left out
  // because it has no shape to prepare.
  for (char16_t c = 0x21; c < 0x7f; ++c) letters += QChar(c);
  prepareFont(context, font, letters);
  // Shapes the fonts a symbol falls back on hold, one face after the other.
  prepareFont(context, font, QStringLiteral("\u25a0\u25a1\u25b2\u25b3\u25bc\u25bd\u25cf\u25cb\u25c6\u25c7"
                                            "\u2605\u2606\u2665\u2666\u2663\u2660\u271a\u2716\u2731\u273f"
                                            "\u2764\u2b1f\u2b22"));
}

PaletteRowTile::PaletteRowTile(const PaletteEntry& entry, Options options, QWidget* parent)
    : QFrame(parent), m_entry(entry), m_options(std::move(options)) {
  // The options have been moved into m_options by now, so everything below reads them from there
  // and not from the parameter.
  setObjectName(QStringLiteral("paletteRowTile"));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 4, 4);
  row->setSpacing(10);
  row->addWidget(
      new PaletteSwatch(entry.hex(), entry.symbol(), themeColor(ColorRole::outlineVariant), kRowSwatchSide, this));
  auto* text = new QVBoxLayout;
  text->setSpacing(0);
  auto* title = new QHBoxLayout;
  title->setSpacing(6);
  // The label only tells the user about the key; the tile itself handles no key presses.
  if (m_options.shortcut) {
    const QString k = QString::number(*m_options.shortcut);
    QLabel* key = makeLabel(QStringLiteral("[") + k + QStringLiteral("]"), TextStyle::bodySmall, this);
    key->setObjectName(QStringLiteral("paletteRowShortcut"));
    key->setToolTip(QStringLiteral("Press ") + k + QStringLiteral(" while the chart is focused to filter this color"));
    title->addWidget(key);
  }
  // A thread without a number of its own is named by its palette index, such as "#7".
  QLabel* number = makeLabel(entry.number().isEmpty() ? QStringLiteral("#") + QString::number(entry.palindex()) : entry.number(),
                             TextStyle::bodyMedium, this);
  number->setObjectName(QStringLiteral("paletteRowNumber"));
  number->setFont(VelmorinTextStyles::code(number->font()));
  title->addWidget(number);
  if (m_options.filtered) {
    QLabel* filtered = makeLabel(QStringLiteral("Filtered"), TextStyle::bodySmall, this);
    QFont bold = filtered->font();
    bold.setBold(true);
    filtered->setFont(bold);
    filtered->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(themeColor(ColorRole::primary))));
    title->addWidget(filtered);
  }
  // Palette index 0 gets no badge even when a status is given.
  if (m_options.status && entry.palindex() != 0) title->addWidget(new PaletteStashBadge(*m_options.status, this));
  title->addStretch();
  text->addLayout(title);
  QLabel* subtitle = makeLabel(subtitleFor(entry), TextStyle::bodySmall, this);
  subtitle->setObjectName(QStringLiteral("paletteRowSubtitle"));
  subtitle->setFont(VelmorinTextStyles::code(subtitle->font()));
  text->addWidget(subtitle);
  row->addLayout(text, 1);
  if (m_options.onToggleAll) {
    // An entry with no stitches counts as complete, since 0 >= 0. The icon and its tooltip are
    // chosen here once, so a tile has to be built anew to show changed progress.
    const bool complete = entry.markedCount() >= entry.stitchCount();
    m_toggleAll = makeIconButton(complete ? MaterialIcon::checkBox : MaterialIcon::checkBoxBlank,
                                 complete ? QStringLiteral("Unmark all") : QStringLiteral("Mark all"), this);
    m_toggleAll->setObjectName(QStringLiteral("paletteRowToggleAll"));
    connect(m_toggleAll, &QToolButton::clicked, this, [this] {
      if (m_options.onToggleAll) m_options.onToggleAll();
    });
    row->addWidget(m_toggleAll);
  }
}

void PaletteRowTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_options.onTap) {
    m_options.onTap();
  }
}

void PaletteRowTile::paintEvent(QPaintEvent* event) {
  // The painter lives inside this block so that it has ended before QFrame::paintEvent runs, as a
  // widget can have only one active painter at a time.
  if (m_options.filtered) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = themeColor(ColorRole::primary);
    fill.setAlphaF(0.10);
    painter.setBrush(fill);
    painter.setPen(QPen(themeColor(ColorRole::primary), 2));
    // The inset of 1 is half the pen's width of 2, which keeps the whole outline inside the tile.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
  }
  QFrame::paintEvent(event);
}

// --- Confirmation dialogs -----------------------------------------------------

void showChoiceDialog(QWidget* context, const ChoiceDialog& dialog, std::function<void(std::optional<int>)> answer) {
  auto* panel = makeRoleFrame("card");
  panel->setObjectName(dialog.objectName);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  layout->addWidget(makeLabel(dialog.title, TextStyle::titleLarge, panel));
  auto* text = makeLabel(dialog.text, TextStyle::bodyMedium, panel);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QList<QPushButton*> pressed;
  for (qsizetype i = 0; i < dialog.buttons.size(); ++i) {
    const bool emphasised = i == dialog.buttons.size() - 1;
    // The last button is filled unless the choice is destructive; then it is a text button like
    // the others and stands out by the error colour alone.
    const ButtonKind kind = emphasised && !dialog.destructive ? ButtonKind::filled : ButtonKind::text;
    auto* button = makeButton(kind, dialog.buttons[i].label, std::nullopt, panel);
    button->setObjectName(dialog.buttons[i].objectName);
    if (emphasised && dialog.destructive) {
      button->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(themeColor(ColorRole::error))));
    }
    buttons->addWidget(button);
    pressed << button;
  }
  layout->addLayout(buttons);

  OverlayLayout place;
  place.maxWidth = dialog.maxWidth;
  ModalOverlay* overlay = ModalOverlay::open(context, panel, place, true);
  // One answer, whichever way the dialog closes.
  auto answered = std::make_shared<bool>(false);
  // Each handler below holds its own copy of this function. The flag is shared through a pointer
  // so that they all see it; a plain bool would be copied along and let a second answer through.
  auto reply = [answered, answer](std::optional<int> value) {
    if (*answered) return;
    *answered = true;
    if (answer) answer(value);
  };
  for (int i = 0; i < int(pressed.size()); ++i) {
    QObject::connect(pressed[i], &QPushButton::clicked, overlay, [overlay, reply, i] {
      // The answer has to come before the dismissal. Closing the overlay leads to the handler
      // below, which would otherwise be first to reply and report that no button was pressed.
      reply(i);
      overlay->dismiss();
    });
  }
  // Covers the ways of closing without a button; after a button's reply this one finds the flag
  // set and does nothing.
  QObject::connect(overlay, &ModalOverlay::closed, overlay, [reply] { reply(std::nullopt); });
}

void showConfirmDialog(QWidget* context, const ConfirmDialog& dialog, std::function<void(bool)> answer) {
  // The fields are filled by position, and ChoiceDialog has maxWidth before destructive, the
  // reverse of ConfirmDialog.
  showChoiceDialog(context,
                   {dialog.objectName,
                    dialog.title,
                    dialog.text,
                    {{QStringLiteral("confirmCancel"), QStringLiteral("Cancel")},
                     {QStringLiteral("confirmAccept"), dialog.confirmLabel}},
                    dialog.maxWidth,
                    dialog.destructive},
                   [answer = std::move(answer)](std::optional<int> button) {
                     // Cancel is button 0 and the confirming one is 1, so both Cancel and a
                     // dismissal without a value give false. The number depends on the order of
                     // the buttons above, which also makes the confirming one last and thus
                     // emphasised.
                     if (answer) answer(button == 1);
                   });
}

void confirmLargeSpan(QWidget* context, qint64 cells, bool unmark, std::function<void(bool)> answer) {
  // The count only goes into the wording, as in "Mark 1200 cells?". What span is large enough to
  // ask about is the caller's decision.
  const QString count = QString::number(cells);
  showConfirmDialog(context,
                    {QStringLiteral("confirmLargeSpan"),
                     (unmark ? QStringLiteral("Unmark ") : QStringLiteral("Mark ")) + count + QStringLiteral(" cells?"),
                     QStringLiteral("This drag covers ") + count + QStringLiteral(" cells. Every stitch inside it will be ") +
                         (unmark ? QStringLiteral("unmarked") : QStringLiteral("marked")) +
                         QStringLiteral(". You can undo it afterwards."),
                     unmark ? QStringLiteral("Unmark") : QStringLiteral("Mark")},
                    std::move(answer));
}

void confirmReplaceSaved(QWidget* context, const QString& fileName, std::function<void(bool)> answer) {
  // Nothing is replaced here; the caller does that when the answer is true. As destructive is left
  // at false, the button is filled and not in the error colour.
  showConfirmDialog(context,
                    {QStringLiteral("confirmReplaceSaved"), QStringLiteral("Replace saved progress?"),
                     fileName +
                         QStringLiteral(" is already in your library. Replacing it discards every stitch marked in that copy."),
                     QStringLiteral("Replace")},
                    std::move(answer));
}

void confirmRemovePhoto(QWidget* context, const QString& photoName, std::function<void(bool)> answer) {
  // This too only asks, and the removal is left to the caller. The name is placed in the sentence
  // as given.
  showConfirmDialog(context,
                    {QStringLiteral("confirmRemovePhoto"), QStringLiteral("Remove this photo?"),
                     QStringLiteral("Remove ") + photoName +
                         QStringLiteral(" from this project and delete its saved copy in Velmorin. Your original photo "
                                        "stays where it is."),
                     QStringLiteral("Remove")},
                    std::move(answer));
}

}  // namespace velmorin::app
