/*
 * Shows a chart's threads as a list under a wrapping row of chips, and turns clicks into calls on
 * the shared screen state or into signals. refresh() is the path back: it reads the state,
 * rebuilds the rows when something they show has changed, and then sets the selection. Each row
 * carries its data in item roles, so the delegate paints without access to the state. The edit
 * button is no widget but an area of the row; painting, tooltip and mouse handling all take it
 * from one function, so they agree on where it is.
 */
#include "app/widgets/portable_chart_palette.h"

#include "app/documents/portable_chart_state.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/velmorin_widgets.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace velmorin::app {
namespace {

// What refresh() stores on each item for the delegate and the click handler; numbering starts at
// Qt::UserRole to stay clear of Qt's own roles.
enum PaletteRole : int {
  indexRole = Qt::UserRole,
  hexRole,
  symbolRole,
  subtitleRole,
  editingRole,
};

constexpr int kRowHeight = 64;

// Lays its widgets out in rows, starting a new row where the width ends.
class WrappingLayout : public QLayout {
 public:
  explicit WrappingLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
  ~WrappingLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  // The layout owns its items: the destructor deletes those still in it, while takeAt() hands one
  // over to its caller.
  void addItem(QLayoutItem* item) override { m_items.push_back(item); }
  int count() const override { return int(m_items.size()); }
  QLayoutItem* itemAt(int index) const override { return index >= 0 && index < count() ? m_items[index] : nullptr; }
  // Null for an index out of range is what ends the destructor's loop once the list is empty.
  QLayoutItem* takeAt(int index) override { return index >= 0 && index < count() ? m_items.takeAt(index) : nullptr; }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // Runs the same placement as setGeometry() without moving anything, so the height asked for
  // matches the rows that are laid out.
  int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    place(rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  // Wide enough for the widest single item, since everything else can wrap; the real height comes
  // from heightForWidth().
  QSize minimumSize() const override {
    QSize size;
    for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
    return size;
  }

 private:
  static constexpr int kGap = 6;
  // Walks the items from left to right and returns the height used, moving them only when `apply`
  // is set. Three chips 90 wide and 32 high in a width of 200 start at 0 and 96; the third would
  // reach 282 and wraps, giving 32 + 6 + 32 = 70.
  int place(const QRect& rect, bool apply) const {
    int x = rect.x(), y = rect.y(), line = 0;
    for (QLayoutItem* item : m_items) {
      // Hidden widgets take no room or gap, so "Add color" leaves no hole outside editing.
      if (item->isEmpty()) continue;
      const QSize size = item->sizeHint();
      // The first item of a row is never wrapped, or one wider than the layout would leave an
      // empty row above it. QRect::right() is the last pixel inside, hence the + 1.
      if (x > rect.x() && x + size.width() > rect.right() + 1) {
        x = rect.x();
        y += line + kGap;
        line = 0;
      }
      if (apply) item->setGeometry(QRect(QPoint(x, y), size));
      x += size.width() + kGap;
      line = std::max(line, size.height());
    }
    return y + line - rect.y();
  }
  QList<QLayoutItem*> m_items;
};

QRect editArea(const QRect& row) {
  // The full height of the row at its right end, in the same coordinates as `row`.
  return QRect(row.right() + 1 - PortableChartPalette::kEditButtonWidth, row.top(), PortableChartPalette::kEditButtonWidth,
               row.height());
}

// Paints one thread row: swatch with its symbol, title, two subtitle lines,
// and the edit button while editing.
class ThreadRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // The same height for every row, which the list's uniform item sizes rely on.
    return QSize(option.rect.width(), kRowHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const VelmorinTheme& theme = currentTheme();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(theme.color(ColorRole::secondaryContainer));
      painter->drawRoundedRect(row.adjusted(2, 1, -2, -1), 8, 8);
    }
    const QColor text = theme.color(selected ? ColorRole::onSecondaryContainer : ColorRole::onSurface);
    const QColor muted = selected ? text : theme.color(ColorRole::onSurfaceVariant);

    // Swatch, fully opaque, with the symbol in black or white.
    const QString hex = index.data(hexRole).toString();
    const QRect swatch(row.left() + 6, row.top() + (row.height() - PortableChartPalette::kSwatchSize) / 2,
                       PortableChartPalette::kSwatchSize, PortableChartPalette::kSwatchSize);
    QColor fill = QColor(QStringLiteral("#") + hex);
    fill.setAlpha(255);
    painter->setPen(QPen(theme.color(ColorRole::outlineVariant), 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(swatch).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const QString symbol = index.data(symbolRole).toString();
    if (!symbol.isEmpty()) {
      QFont font = textStyle(TextStyle::titleSmall);
      font.setBold(true);
      painter->setFont(font);
      // Chosen from the swatch colour rather than the theme, as the symbol lies on the thread's
      // colour.
      painter->setPen(portableContrastHex(hex) == u"black" ? Qt::black : Qt::white);
      painter->drawText(swatch, Qt::AlignCenter, symbol);
    }

    const bool editing = index.data(editingRole).toBool();
    const int left = swatch.right() + 10;
    // While editing, the text stops short of the button, so a long name is cut before the icon.
    const int right = row.right() - (editing ? PortableChartPalette::kEditButtonWidth : 4);
    const QStringList subtitle = index.data(subtitleRole).toString().split(QLatin1Char('\n'));
    QFont title = textStyle(TextStyle::titleSmall);
    QFont small = textStyle(TextStyle::bodySmall);
    const QFontMetrics titleMetrics(title), smallMetrics(small);
    // Centres a block of one title line and two small lines in the row.
    int y = row.top() + (row.height() - titleMetrics.height() - 2 * smallMetrics.height()) / 2;
    painter->setFont(title);
    painter->setPen(text);
    painter->drawText(QRect(left, y, right - left, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, right - left));
    y += titleMetrics.height();
    painter->setPen(muted);
    for (const QString& line : subtitle) {
      // A line that does not fit is set a little smaller before it is cut.
      QFont fitted = small;
      // Shrinks one pixel at a time and stops at 10; what is still too wide then gets an ellipsis.
      // The line keeps the height of the full-size font, so a shrunken name does not shift the one
      // below.
      while (QFontMetrics(fitted).horizontalAdvance(line) > right - left && fitted.pixelSize() > 10) {
        fitted.setPixelSize(fitted.pixelSize() - 1);
      }
      painter->setFont(fitted);
      painter->drawText(QRect(left, y, right - left, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(fitted).elidedText(line, Qt::ElideRight, right - left));
      y += smallMetrics.height();
    }
    if (editing) {
      const QRect button = editArea(row);
      // Rendered for the device's pixel ratio, so the icon stays sharp on high-density screens.
      const QPixmap icon = materialIconPixmap(MaterialIcon::edit, 20, text, true, painter->device()->devicePixelRatioF());
      painter->drawPixmap(QRect(button.center() - QPoint(9, 9), QSize(20, 20)), icon);
    }
    painter->restore();
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    // The button exists only as paint, so its tooltip has to be found by position; elsewhere on
    // the row the default handling applies.
    if (event->type() == QEvent::ToolTip && index.data(editingRole).toBool() && editArea(option.rect).contains(event->pos())) {
      QToolTip::showText(event->globalPos(), QStringLiteral("Edit thread color"), view);
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
};

}  // namespace

// Keeps a reference to the state, which must outlive the palette. The list starts empty and is
// filled by the first refresh().
PortableChartPalette::PortableChartPalette(PortableChartScreenState& state, QWidget* parent)
    : QFrame(parent), m_state(state) {
  setObjectName(QStringLiteral("portablePalette"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 2, 4);
  column->setSpacing(6);

  auto* chips = new QWidget(this);
  auto* wrap = new WrappingLayout(chips);
  m_showAll = makeChip(QStringLiteral("Show all (0)"), chips);
  m_showAll->setObjectName(QStringLiteral("paletteShowAll"));
  connect(m_showAll, &QPushButton::clicked, this, [this] {
    // The click has already toggled the chip; refresh() sets it again from the selection, so it
    // stays checked when no thread was selected before either.
    m_state.selectColor(std::nullopt);
    refresh();
  });
  wrap->addWidget(m_showAll);
  m_remaining = makeChip(QStringLiteral("Remaining"), chips);
  m_remaining->setObjectName(QStringLiteral("paletteRemaining"));
  // Qt emits clicked() for the user's clicks but not for setChecked(), so refresh() can set this
  // chip without writing back to the state.
  connect(m_remaining, &QPushButton::clicked, this, [this](bool on) { m_state.setHideFinished(on); });
  wrap->addWidget(m_remaining);
  m_addColor = makeChip(QStringLiteral("Add color"), chips);
  // It triggers an action and has no on or off state to show, unlike the other two chips.
  m_addColor->setCheckable(false);
  m_addColor->setObjectName(QStringLiteral("paletteAddColor"));
  setButtonIcon(m_addColor, MaterialIcon::add);
  connect(m_addColor, &QPushButton::clicked, this, &PortableChartPalette::addRequested);
  wrap->addWidget(m_addColor);
  column->addWidget(chips);

  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("portablePaletteList"));
  m_list->setAccessibleName(QStringLiteral("Threads"));
  // The view does not take ownership of its delegate; the list as parent is what deletes it.
  m_list->setItemDelegate(new ThreadRowDelegate(m_list));
  m_list->setUniformItemSizes(true);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setMouseTracking(true);
  // Mouse events of a scrolling view arrive at its viewport, so a filter on the list itself would
  // miss them.
  m_list->viewport()->installEventFilter(this);
  // Clicks on the edit button do not get this far, as eventFilter() consumes them. The index is
  // read before refresh(), which may delete the item.
  connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    m_state.pickThread(item->data(indexRole).toInt());
    refresh();
  });
  column->addWidget(m_list, 1);
}

std::optional<PaletteEntry> PortableChartPalette::entryAt(int position) const {
  if (position < 0 || position >= m_entries.size()) return std::nullopt;
  return m_entries.at(position);
}

// In viewport coordinates; empty outside editing and for a position that has no row.
QRect PortableChartPalette::editButtonRect(int position) const {
  QListWidgetItem* item = m_list->item(position);
  if (item == nullptr || !m_state.editing()) return {};
  return editArea(m_list->visualItemRect(item));
}

bool PortableChartPalette::eventFilter(QObject* watched, QEvent* event) {
  // A press on a row's edit button opens the palette dialog and leaves the
  // working colour as it is.
  if (watched == m_list->viewport() && m_state.editing() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
       event->type() == QEvent::MouseButtonDblClick)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    if (QListWidgetItem* item = m_list->itemAt(at); item != nullptr && editArea(m_list->visualItemRect(item)).contains(at)) {
      // Press, release and double click over the button are all consumed, so the list neither
      // selects the row nor reports a click. Only the release of the left button asks for the
      // edit.
      if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        // A row number serves as an index into m_entries because refresh() fills both in the same
        // order.
        if (const auto entry = entryAt(m_list->row(item))) emit editRequested(*entry);
      }
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void PortableChartPalette::refresh() {
  const bool editing = m_state.editing();
  const std::optional<int> selected = m_state.selectedColor();
  m_showAll->setChecked(!selected);
  m_remaining->setChecked(m_state.hideFinished());
  m_addColor->setVisible(editing);

  const QList<PaletteEntry> entries = m_state.visible();
  // A text of the mode and everything the rows show, compared with the last one to decide on a
  // rebuild. Thread 3 with 12 of 40 stitches marked adds "|3:12/40:" and then its number, name,
  // hex and symbol. Anything new shown in a row has to be added here, or its changes will not
  // appear.
  QString shown = editing ? QStringLiteral("edit") : QStringLiteral("track");
  for (const PaletteEntry& entry : entries) {
    shown += QStringLiteral("|%1:%2/%3:%4:%5:%6:%7")
                 .arg(entry.palindex())
                 .arg(entry.markedCount())
                 .arg(entry.stitchCount())
                 .arg(entry.number(), entry.name(), entry.hex(), entry.symbol());
  }
  // Rebuilding only on a difference keeps the scroll position and the items through refreshes that
  // change nothing visible.
  if (shown != m_shown) {
    m_shown = shown;
    m_entries = entries;
    m_list->clear();
    int position = 0;
    for (const PaletteEntry& entry : entries) {
      ++position;
      // Only the first nine rows are numbered: "1. 310" for the first, plain "310" from the tenth
      // on.
      const QString title = position <= 9 ? QStringLiteral("%1. %2").arg(position).arg(entry.number()) : entry.number();
      // Passing the list as parent appends the item to it at once.
      auto* item = new QListWidgetItem(title, m_list);
      item->setData(indexRole, int(entry.palindex()));
      item->setData(hexRole, entry.hex());
      item->setData(symbolRole, entry.symbol());
      // The line break separates the two lines that the delegate splits and paints under the
      // title.
      item->setData(subtitleRole, entry.name() + QStringLiteral("\n%1/%2 stitches using this thread")
                                                     .arg(entry.markedCount())
                                                     .arg(entry.stitchCount()));
      // Stored on each row; it stays right because a change of mode alters the text above and so
      // forces a rebuild.
      item->setData(editingRole, editing);
      item->setToolTip(QString());
    }
  }
  // Done on every refresh, as the selection can change while the rows stay the same and a rebuild
  // loses it. With no thread selected the comparison is false for each row, so all are deselected.
  for (int row = 0; row < m_list->count(); ++row) {
    QListWidgetItem* item = m_list->item(row);
    item->setSelected(selected == item->data(indexRole).toInt());
  }
}

}  // namespace velmorin::app
