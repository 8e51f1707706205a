/*
 * Builds the controls for marking pages and regions as pattern or legend: a page tag, page arrows,
 * strips of region and file chips, and a help card with two painted examples. State is pushed in
 * through setRole, setPage, setRegions and setFiles, and clicks go out as signals, so a tap takes
 * effect once the owner pushes the new state back. The strips remember what they last showed and
 * rebuild their chips when it differs. Chip colours are baked into style sheets and icons, which
 * is why a theme change has to restyle or rebuild them.
 */
#include "app/widgets/region_role_controls.h"

#include "app/documents/portable_tools.h"
#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/corner_canvas.h"
#include "app/widgets/dialog_card.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/velmorin_widgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmorin::app {
namespace {

// The mask drops the alpha byte, leaving 0xRRGGBB, so a translucent colour is measured as if it
// were opaque.
double luminanceOf(const QColor& color) { return portableLuminance(color.rgb() & 0xFFFFFF); }

// Mixes channel by channel, from `from` at t = 0 to `to` at t = 1, and returns an opaque colour. A
// channel going from 200 to 0 at t = 0.25 becomes 150.
QColor blend(const QColor& from, const QColor& to, double t) {
  const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

QString css(const QColor& color) { return cssColor(color); }

// The container colours of a page tag.
struct TagLook {
  QString text;
  MaterialIcon icon;
  // Roles rather than colours, so that restyle() can look them up in whichever theme is current.
  ColorRole fill;
  ColorRole ink;
};

// The switch has no default, which lets compilers warn when a new role is not handled. An untagged
// page breaks out to the return at the end.
TagLook tagLook(PageRole role) {
  switch (role) {
    case PageRole::legend:
      return {QStringLiteral("Legend page"), MaterialIcon::checklist, ColorRole::tertiaryContainer,
              ColorRole::onTertiaryContainer};
    case PageRole::pattern:
      return {QStringLiteral("Pattern page"), MaterialIcon::gridOn, ColorRole::primaryContainer,
              ColorRole::onPrimaryContainer};
    case PageRole::none:
      break;
  }
  return {QStringLiteral("Tap to tag: not used"), MaterialIcon::helpOutline, ColorRole::surfaceContainerHigh,
          ColorRole::onSurfaceVariant};
}

// Two-way: a role other than legend, including none, reads as "Pattern".
QString roleName(PageRole role) { return role == PageRole::legend ? QStringLiteral("Legend") : QStringLiteral("Pattern"); }

// A horizontally scrolling row without a frame; its widgets go in `*row`.
QScrollArea* scrollingRow(QWidget* parent, QHBoxLayout** row) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  // The inner widget grows with the viewport, so the stretch that ends the row can take the spare
  // width and keep the chips to the left.
  area->setWidgetResizable(true);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Callers reach this widget through the row's parentWidget() and must make it the parent of
  // their chips.
  auto* inner = new QWidget(area);
  *row = new QHBoxLayout(inner);
  (*row)->setContentsMargins(0, 0, 0, 0);
  (*row)->setSpacing(6);
  // The layout has to be installed before this call, and the area owns the inner widget from here
  // on.
  area->setWidget(inner);
  // Leaves 8 px around the 44 px touch targets of the region chips.
  area->setFixedHeight(52);
  return area;
}

// Both diagrams index this table and the symbols below with values from 0 to 5, so each table must
// keep at least six entries.
const QColor kDiagramColors[] = {QColor(0xD9, 0x6A, 0x6A), QColor(0xEA, 0xB1, 0x4A), QColor(0x6F, 0xB3, 0x6F),
                                 QColor(0x6B, 0x9D, 0xD8), QColor(0xA0, 0x70, 0xC8), QColor(0xFF, 0xE0, 0xB0)};
const QString kDiagramSymbols[] = {QStringLiteral("X"),      QStringLiteral("+"),      QStringLiteral("/"),
                                   QStringLiteral("\u25C6"), QStringLiteral("\u2605"), QStringLiteral("\u2665")};

}  // namespace

// The order of the arguments does not matter, as the lighter colour goes on top. Luminances of 1
// and 0 give 1.05 / 0.05 = 21, equal ones give 1, and the 0.05 also keeps black from dividing by
// zero.
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminanceOf(a);
  const double lb = luminanceOf(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A tie goes to the dark ink.
QColor inkOnRoleColor(const QColor& fill) {
  return contrastRatio(kDarkInk, fill) >= contrastRatio(kLightInk, fill) ? kDarkInk : kLightInk;
}

// Keeps the role's own colour if it reads well enough, and otherwise moves it towards black or
// white in 24 steps, taking the first that passes so that it stays as close to the role as
// possible. On a surface of luminance 1 the ink passes at a luminance of about 1.05 / 4.5 - 0.05 =
// 0.183 or less.
QColor roleInkOnSurface(const QColor& role, const QColor& surface) {
  constexpr double kReadable = 4.5;
  const QColor opaque(role.red(), role.green(), role.blue());
  if (contrastRatio(opaque, surface) >= kReadable) return opaque;
  // Light surfaces darken the ink and dark ones lighten it, so the steps move away from the
  // surface.
  const QColor target = luminanceOf(surface) > 0.5 ? QColor(0, 0, 0) : QColor(255, 255, 255);
  // Starts at 1 because the unmixed colour was tested above; step 24 is the target itself.
  for (int i = 1; i <= 24; ++i) {
    const QColor step = blend(opaque, target, i / 24.0);
    if (contrastRatio(step, surface) >= kReadable) return step;
  }
  // Reached when even the full target stays below 4.5, so callers must not take that ratio as
  // guaranteed.
  return target;
}

// A pattern of 80 columns and 100 rows that is not drawn yet reads "Pattern 80×100 (draw it)". A
// legend shows no size.
QString regionRoleText(const ParseRegion& region) {
  QString text = roleName(region.role);
  if (region.role != PageRole::legend) {
    text += QLatin1Char(' ') + QString::number(region.cols) + QStringLiteral("\u00D7") + QString::number(region.rows);
  }
  if (!region.drawn()) text += QStringLiteral(" (draw it)");
  return text;
}

// Splits at both kinds of slash, so a Windows path is cut correctly on other platforms too:
// "C:\charts\rose.pdf" gives "rose.pdf". The split yields at least one part, so last() is valid
// even for an empty path.
QString fileChipLabel(const QString& path) {
  return path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
}

RoleChip::RoleChip(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("pageTag"));
  setCursor(Qt::PointingHandCursor);
  setFont(textStyle(TextStyle::labelMedium));
  setMinimumHeight(32);
  // The style sheet and the icon hold fixed colours, so both are made again for a new theme.
  followTheme(this, [this] { restyle(); });
}

void RoleChip::setRole(PageRole role) {
  // The role may equal the member's starting value before the chip was ever styled; the empty text
  // reveals that case and lets the first call through.
  if (role == m_role && !text().isEmpty()) return;
  m_role = role;
  restyle();
}

void RoleChip::restyle() {
  const TagLook look = tagLook(m_role);
  const VelmorinTheme& theme = currentTheme();
  setText(look.text);
  setIcon(materialIcon(look.icon, theme.color(look.ink)));
  setIconSize(QSize(16, 16));
  // The disabled rule repeats the normal ink, so the tag stays as readable while the controls are
  // off.
  setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; "
                               "padding: 4px 12px; } QPushButton:disabled { color: %2; }")
                    .arg(css(theme.color(look.fill)), css(theme.color(look.ink))));
}

// The arrows and the tag just pass their clicks on as signals. The page shown does not change
// until the owner calls setPage.
CompactPdfNav::CompactPdfNav(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("compactPdfNav"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  m_prev = makeButton(ButtonKind::text, QStringLiteral("\u2039"), std::nullopt, this);
  m_prev->setObjectName(QStringLiteral("previousPage"));
  // The visible text is a bare chevron, which tells a screen reader nothing.
  m_prev->setAccessibleName(QStringLiteral("Previous page"));
  m_prev->setToolTip(QStringLiteral("Previous page"));
  m_prev->setFixedSize(44, 44);
  m_label = makeLabel(QString(), TextStyle::labelLarge, this);
  m_label->setObjectName(QStringLiteral("pageLabel"));
  m_next = makeButton(ButtonKind::text, QStringLiteral("\u203A"), std::nullopt, this);
  m_next->setObjectName(QStringLiteral("nextPage"));
  m_next->setAccessibleName(QStringLiteral("Next page"));
  m_next->setToolTip(QStringLiteral("Next page"));
  m_next->setFixedSize(44, 44);
  m_role = new RoleChip(this);
  row->addWidget(m_prev);
  row->addWidget(m_label);
  row->addWidget(m_next);
  row->addWidget(m_role);
  connect(m_prev, &QPushButton::clicked, this, &CompactPdfNav::previousPage);
  connect(m_next, &QPushButton::clicked, this, &CompactPdfNav::nextPage);
  connect(m_role, &QPushButton::clicked, this, &CompactPdfNav::cycleRole);
}

// Pages count from 1. On page 1 of 5 the back arrow is off, on page 5 of 5 the forward arrow is
// off, and on page 1 of 1 both are. With `enabled` false, the arrows and the tag are all off.
void CompactPdfNav::setPage(int page, int pageCount, PageRole role, bool enabled) {
  m_label->setText(QStringLiteral("p") + QString::number(page) + QStringLiteral(" / ") + QString::number(pageCount));
  m_prev->setEnabled(enabled && page >= 2);
  m_next->setEnabled(enabled && page < pageCount);
  m_role->setRole(role);
  m_role->setEnabled(enabled);
}

// Draws one region as it is at this moment; region, index and selection are not updated later, so
// the strip replaces the chip instead. `index` counts from 0, while the number, the object name
// and the accessible names count from 1.
RegionChip::RegionChip(const ParseRegion& region, int index, bool selected, QWidget* parent)
    : QFrame(parent), m_index(index), m_selected(selected) {
  setObjectName(QStringLiteral("regionChip%1").arg(index + 1));
  setCursor(Qt::PointingHandCursor);
  const QColor role = roleColor(region.role);
  // A selected chip is filled with the role colour and needs an ink that contrasts with it. An
  // unselected one has a 14% tint of that colour, with the colour itself as ink.
  const QColor ink = selected ? inkOnRoleColor(role) : role;
  QColor tint = role;
  tint.setAlphaF(0.14f);
  // The rule names this very object because QLabel is a QFrame too: a plain QFrame rule would also
  // put the border and fill on the number label. The object name must therefore be set first.
  setStyleSheet(QStringLiteral("QFrame#%3 { background: %1; border: 1px solid %2; border-radius: 16px; }")
                    .arg(css(selected ? role : tint), css(role), objectName()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 2, 0);
  row->setSpacing(2);
  QLabel* number = makeLabel(QStringLiteral("#") + QString::number(index + 1), TextStyle::labelLarge, this);
  number->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(ink)));
  // Lets a click on the number reach the chip, which handles it in mouseReleaseEvent.
  number->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(number);
  m_roleText = new QPushButton(regionRoleText(region), this);
  m_roleText->setObjectName(QStringLiteral("regionRole"));
  m_roleText->setFont(textStyle(TextStyle::labelLarge));
  m_roleText->setMinimumHeight(44);
  m_roleText->setFlat(true);
  m_roleText->setCursor(Qt::PointingHandCursor);
  const QString n = QString::number(index + 1);
  if (selected) {
    m_roleText->setAccessibleName(QStringLiteral("Region ") + n + QStringLiteral(" role: ") + roleName(region.role) +
                                  QStringLiteral(", tap to change"));
  } else {
    m_roleText->setAccessibleName(QStringLiteral("Region ") + n + QStringLiteral(": ") + roleName(region.role));
  }
  // The underline marks the text as something to tap again, as a second tap changes the role.
  m_roleText->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 6px; "
                                           "text-decoration: %2; }")
                                .arg(css(ink), selected ? QStringLiteral("underline") : QStringLiteral("none")));
  row->addWidget(m_roleText);
  m_remove = makeIconButton(MaterialIcon::close, QStringLiteral("Remove region ") + n, this);
  m_remove->setObjectName(QStringLiteral("removeRegion"));
  m_remove->setMinimumSize(44, 44);
  // Replaces the button's icon with one in the chip's ink, so that it shows up on the filled chip
  // as well.
  m_remove->setIcon(materialIcon(MaterialIcon::close, ink));
  row->addWidget(m_remove);
  connect(m_roleText, &QPushButton::clicked, this, [this] {
    // The first tap selects the region and a tap on the selected one changes its role. cycleRole
    // carries no index, so it refers to the active region.
    if (m_selected) {
      emit cycleRole();
    } else {
      emit select(m_index);
    }
  });
  connect(m_remove, &QToolButton::clicked, this, [this] { emit remove(m_index); });
}

// Handles clicks on the frame and the number, as the two buttons take their own. Letting go
// outside the chip selects nothing. The base call after the signal relies on the strip deferring
// the deletion of its chips.
void RegionChip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit select(m_index);
  QFrame::mouseReleaseEvent(event);
}

RegionChipStrip::RegionChipStrip(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("regionChipStrip"));
  auto* band = new QHBoxLayout(this);
  band->setContentsMargins(0, 0, 0, 0);
  band->setSpacing(6);
  band->addWidget(makeLabel(QStringLiteral("Regions"), TextStyle::labelLarge, this));
  m_help = makeIconButton(MaterialIcon::helpOutline, QStringLiteral("Chart and legend area help"), this);
  m_help->setObjectName(QStringLiteral("regionHelp"));
  band->addWidget(m_help);
  // The scrolling row takes the spare width, so the add buttons beside it stay in view however
  // many regions there are.
  band->addWidget(scrollingRow(this, &m_row), 1);
  m_addPattern = makeButton(ButtonKind::text, QStringLiteral("+ Pattern"), MaterialIcon::cropSquare, this);
  m_addPattern->setObjectName(QStringLiteral("addPatternRegion"));
  m_addLegend = makeButton(ButtonKind::text, QStringLiteral("+ Legend"), MaterialIcon::checklist, this);
  m_addLegend->setObjectName(QStringLiteral("addLegendRegion"));
  band->addWidget(m_addPattern);
  band->addWidget(m_addLegend);
  // Chips take their colours when built: a new theme builds them again.
  followTheme(this, [this] {
    // -2 marks that there is nothing to build again.
    if (m_shownActive == -2) return;
    const QList<ParseRegion> regions = m_shown;
    const int active = m_shownActive;
    // The regions and index are unchanged, so setRegions would return early and leave the old
    // colours; the marker makes its comparison fail. The index is saved first because this
    // overwrites it.
    m_shownActive = -2;
    setRegions(regions, active);
  });
  connect(m_help, &QToolButton::clicked, this, &RegionChipStrip::help);
  connect(m_addPattern, &QPushButton::clicked, this, [this] { emit add(PageRole::pattern); });
  connect(m_addLegend, &QPushButton::clicked, this, [this] { emit add(PageRole::legend); });
}

// Replaces the whole row of chips. An `activeIndex` that matches no region leaves them all
// unselected.
void RegionChipStrip::setRegions(const QList<ParseRegion>& regions, int activeIndex) {
  // Pushing the same state again keeps the existing chips, which spares a needless rebuild.
  if (regions == m_shown && activeIndex == m_shownActive) return;
  m_shown = regions;
  m_shownActive = activeIndex;
  // Chips are rebuilt after the tap that changed them has returned.
  for (RegionChip* chip : m_chips) chip->hide();
  // One of these chips may be the sender of the signal that led here, so it must outlive this
  // call. Hiding them first takes them off the screen without waiting for the event loop.
  for (RegionChip* chip : m_chips) chip->deleteLater();
  // The layout is emptied separately, next: deleting a layout item frees the item or the stretch,
  // not the widget it held.
  m_chips.clear();
  while (QLayoutItem* item = m_row->takeAt(0)) delete item;
  for (qsizetype i = 0; i < regions.size(); ++i) {
    auto* chip = new RegionChip(regions[i], int(i), int(i) == activeIndex, m_row->parentWidget());
    connect(chip, &RegionChip::select, this, &RegionChipStrip::select);
    connect(chip, &RegionChip::cycleRole, this, &RegionChipStrip::cycleRole);
    connect(chip, &RegionChip::remove, this, &RegionChipStrip::remove);
    m_row->addWidget(chip);
    m_chips << chip;
  }
  // Added on each rebuild, since emptying the layout removed the previous stretch.
  m_row->addStretch(1);
}

FileChipStrip::FileChipStrip(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("fileChipStrip"));
  auto* band = new QHBoxLayout(this);
  band->setContentsMargins(0, 0, 0, 0);
  band->setSpacing(6);
  auto* folder = new QLabel(this);
  followTheme(folder, [folder] {
    folder->setPixmap(materialIconPixmap(MaterialIcon::folderOpen, 18, currentTheme().color(ColorRole::onSurfaceVariant)));
  });
  band->addWidget(folder);
  band->addWidget(makeLabel(QStringLiteral("Files"), TextStyle::labelLarge, this));
  band->addWidget(scrollingRow(this, &m_row), 1);
}

void FileChipStrip::setFiles(const QStringList& paths, const QString& activePath, bool enabled) {
  // The flag makes the first call build even if it is given an empty list that equals the starting
  // members.
  if (m_built && paths == m_shownPaths && activePath == m_shownActive && enabled == m_shownEnabled) return;
  m_built = true;
  m_shownPaths = paths;
  m_shownActive = activePath;
  m_shownEnabled = enabled;
  // Deleted later for the same reason as region chips: a click on one of these buttons may be what
  // called setFiles.
  for (QPushButton* chip : m_chips) chip->hide(), chip->deleteLater();
  for (QToolButton* remove : m_removes) remove->hide(), remove->deleteLater();
  m_chips.clear();
  m_removes.clear();
  while (QLayoutItem* item = m_row->takeAt(0)) delete item;
  QWidget* inner = m_row->parentWidget();
  for (const QString& path : paths) {
    // The label drops the folder, so two files can share one; the signals carry the full path to
    // tell them apart.
    const QString label = fileChipLabel(path);
    QPushButton* chip = makeChip(label, inner);
    chip->setObjectName(QStringLiteral("fileChip"));
    chip->setChecked(path == activePath);
    chip->setEnabled(enabled);
    // A click toggles a checkable chip by itself, so the handler puts back the state of the last
    // build. Another file's chip becomes checked when the owner calls setFiles with the new active
    // path.
    connect(chip, &QPushButton::clicked, this, [this, chip, path, activePath] {
      // The active file's chip stays selected and switches nothing.
      chip->setChecked(path == activePath);
      if (path != activePath) emit select(path);
    });
    QToolButton* removeButton = makeIconButton(MaterialIcon::close, QStringLiteral("Remove ") + label, inner);
    removeButton->setEnabled(enabled);
    connect(removeButton, &QToolButton::clicked, this, [this, path] { emit remove(path); });
    m_row->addWidget(chip);
    m_row->addWidget(removeButton);
    m_chips << chip;
    m_removes << removeButton;
  }
  m_row->addStretch(1);
}

// The size is fixed, so the diagram keeps its proportions whatever the layout around it does.
PatternPageDiagram::PatternPageDiagram(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("patternPageDiagram"));
  setFixedSize(sizeHint());
}

void PatternPageDiagram::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const VelmorinTheme& theme = currentTheme();
  constexpr double margin = 18;
  // A little page: light, whatever the box's tint.
  p.fillRect(rect(), theme.color(ColorRole::surface));
  // Six square cells fit after the 18 px margin for numbers and a 4 px gap at the far edge: a 130
  // px square gives (130 - 18 - 4) / 6 = 18 px.
  const double cell = (std::min(width(), height()) - margin - 4) / 6.0;
  QFont numbers = textStyle(TextStyle::labelSmall);
  numbers.setPixelSize(8);
  p.setFont(numbers);
  p.setPen(theme.color(ColorRole::onSurfaceVariant));
  for (int i = 0; i < 6; ++i) {
    // Column numbers sit in the 10 px above the grid and row numbers in a 10 px strip ending 2 px
    // to its left.
    p.drawText(QRectF(margin + i * cell, margin - 10, cell, 10), Qt::AlignCenter, QString::number(i + 1));
    p.drawText(QRectF(margin - 12, margin + i * cell, 10, cell), Qt::AlignCenter, QString::number(i + 1));
  }
  QFont symbols = textStyle(TextStyle::labelSmall);
  symbols.setPixelSize(int(cell * 0.6));
  p.setFont(symbols);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const QRectF box(margin + j * cell, margin + i * cell, cell, cell);
      // The colour shifts by one with each row while the symbol follows the column: row 2, column
      // 5 takes colour (2 + 5) % 6 = 1 and symbol 5.
      p.fillRect(box, kDiagramColors[(i + j) % 6]);
      p.setPen(QPen(QColor(0, 0, 0, 90), 0.5));
      p.drawRect(box);
      // The outline and the symbol share the painter's pen, so it is set again for each.
      p.setPen(QColor(0x1F, 0x2C, 0x49));
      p.drawText(box, Qt::AlignCenter, kDiagramSymbols[j]);
    }
  }
  const QColor primary = theme.color(ColorRole::primary);
  p.setPen(QPen(primary, 2));
  p.setBrush(Qt::NoBrush);
  // Painted after the cells so that they do not cover it. It leaves the numbers outside, as the
  // help text tells the user to do.
  p.drawRect(QRectF(margin, margin, 6 * cell, 6 * cell));
  QFont caption = textStyle(TextStyle::labelSmall);
  caption.setPixelSize(8);
  caption.setWeight(QFont::Bold);
  p.setFont(caption);
  p.drawText(QRectF(margin, 0, 6 * cell, margin - 9), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("mark this"));
}

LegendPageDiagram::LegendPageDiagram(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("legendPageDiagram"));
  setFixedSize(sizeHint());
}

void LegendPageDiagram::paintEvent(QPaintEvent*) {
  struct Row {
    const char* code;
    const char* name;
  };
  static const Row rows[] = {{"310", "Black"},       {"321", "Christmas Red"}, {"912", "Emerald"},
                             {"798", "Royal Blue"}, {"550", "Violet"},        {"744", "Yellow"}};
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const VelmorinTheme& theme = currentTheme();
  QFont font = textStyle(TextStyle::labelSmall);
  font.setPixelSize(10);
  p.setFont(font);
  const QFontMetricsF metrics(font);
  p.fillRect(rect(), theme.color(ColorRole::surface));
  // Leaves 4 px above and below the six rows; a height of 128 gives rows of 20 px.
  const double rowHeight = (height() - 8) / 6.0;
  for (int i = 0; i < 6; ++i) {
    const double y = 4 + i * rowHeight;
    // The columns are placed from the swatch's right edge. With 20 px rows the swatch spans x 4 to
    // 18, the symbol 24 to 38, the code 42 to 70, and the name starts at 72.
    const QRectF swatch(4, y + 3, rowHeight - 6, rowHeight - 6);
    p.fillRect(swatch, kDiagramColors[i]);
    p.setPen(theme.color(ColorRole::onSurface));
    p.drawText(QRectF(swatch.right() + 6, y, 14, rowHeight), Qt::AlignCenter, kDiagramSymbols[i]);
    p.drawText(QRectF(swatch.right() + 24, y, 28, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(rows[i].code));
    const double nameLeft = swatch.right() + 54;
    // Shortened to the same width as the box it is drawn in below, so a long name ends in an
    // ellipsis instead of being cut off.
    const QString name = metrics.elidedText(QString::fromLatin1(rows[i].name), Qt::ElideRight, width() - nameLeft - 4);
    p.drawText(QRectF(nameLeft, y, width() - nameLeft - 4, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, name);
    if (i == 0) {
      p.setPen(QPen(theme.color(ColorRole::outlineVariant), 1));
      p.drawLine(QPointF(4, y + rowHeight), QPointF(width() - 4, y + rowHeight));
    }
  }
}

namespace {

// Adds a tinted box holding the diagram, with a heading and a description beside it. `diagram`
// comes without a parent and belongs to the box afterwards. A role other than legend gets the
// pattern look.
void addExampleSection(QVBoxLayout* column, QWidget* parent, PageRole role, const QString& title,
                       const QString& description, QWidget* diagram) {
  const VelmorinTheme& theme = currentTheme();
  auto* section = new QWidget(parent);
  section->setObjectName(role == PageRole::legend ? QStringLiteral("legendExample") : QStringLiteral("patternExample"));
  auto* row = new QHBoxLayout(section);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(12);
  auto* box = new QFrame(section);
  box->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 8px; }")
                         .arg(css(theme.color(role == PageRole::legend ? ColorRole::tertiaryContainer
                                                                        : ColorRole::primaryContainer))));
  auto* inBox = new QVBoxLayout(box);
  inBox->setContentsMargins(6, 6, 6, 6);
  diagram->setParent(box);
  inBox->addWidget(diagram);
  // Aligned to the top so that the tinted box does not stretch when the description is taller than
  // the diagram.
  row->addWidget(box, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout();
  auto* heading = new QHBoxLayout();
  auto* icon = new QLabel(section);
  icon->setPixmap(materialIconPixmap(role == PageRole::legend ? MaterialIcon::checklist : MaterialIcon::gridOn, 18,
                                     theme.color(ColorRole::onSurface)));
  heading->addWidget(icon);
  heading->addWidget(makeLabel(title, TextStyle::titleSmall, section));
  heading->addStretch(1);
  text->addLayout(heading);
  QLabel* body = makeLabel(description, TextStyle::bodySmall, section);
  body->setWordWrap(true);
  text->addWidget(body);
  // Takes the leftover height, keeping the heading and the description at the top when the diagram
  // is the taller side.
  text->addStretch(1);
  row->addLayout(text, 1);
  column->addWidget(section);
}

}  // namespace

// Fills the card from top to bottom, then opens it over the context's window and returns the
// overlay. Theme colours are read while it is being built.
ModalOverlay* showRoleHelpDialog(QWidget* context) {
  DialogCard card = makeDialogCard(QStringLiteral("roleHelpDialog"), QStringLiteral("What to mark"), true);
  addText(card.content,
          QStringLiteral("Choose which pages contain the chart and color legend. They may be on the same page or in "
                         "separate files."),
          card.panel);
  addExampleSection(card.content, card.panel, PageRole::pattern, QStringLiteral("Pattern page"),
                    QStringLiteral("The grid of stitch symbols, such as X, \u2665 or letters. Draw around the grid. Leave "
                                   "out row and column numbers, titles and decorative borders."),
                    new PatternPageDiagram());
  addExampleSection(card.content, card.panel, PageRole::legend, QStringLiteral("Legend page"),
                    QStringLiteral("The key that matches symbols to thread codes and color names. It may be called a "
                                   "legend, key or color guide. Select its page, or mark its area if the legend shares a "
                                   "page with the chart."),
                    new LegendPageDiagram());
  QFrame* tip = makeRoleFrame("infoBox", card.panel);
  tip->setObjectName(QStringLiteral("roleHelpTip"));
  auto* tipRow = new QHBoxLayout(tip);
  auto* bulb = new QLabel(tip);
  bulb->setPixmap(materialIconPixmap(MaterialIcon::lightbulbOutline, 18, currentTheme().color(ColorRole::onSurfaceVariant)));
  tipRow->addWidget(bulb, 0, Qt::AlignTop);
  QLabel* tipText = makeLabel(QStringLiteral("Leave cover pages, finished-piece photos and supply summaries unselected."),
                              TextStyle::bodySmall, tip);
  tipText->setWordWrap(true);
  tipRow->addWidget(tipText, 1);
  card.content->addWidget(tip);
  QPushButton* gotIt = addCardAction(card, ButtonKind::filled, QStringLiteral("Got it"), "roleHelpGotIt");
  ModalOverlay* overlay = openCard(context, card, 520);
  // Connected last because the overlay does not exist until the card is opened. As the
  // connection's context it also ends the connection when it is destroyed, so the captured pointer
  // is not used after that.
  QObject::connect(gotIt, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  return overlay;
}

}  // namespace velmorin::app
