/*
 * Builds a card about one chart cell and gives back at most one answer: a new palette index, a
 * clear to fabric, or nothing. The constructor lays out the card once from the inspection, and a
 * fabric cell gets neither the thread rows nor the choices. The buttons all end in finish, which
 * records that an answer was given, emits it and then dismisses the overlay around the panel.
 * showCellInspector places the panel in such an overlay and routes the overlay's closing to
 * cancel, so a tap outside takes the same path as the Cancel button.
 */
#include "app/widgets/cell_inspector.h"

#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/velmorin_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velmorin::app {
namespace {

// "<code> · <name>", with "#<hex>" for an empty code and no name part when empty.
QString threadText(const QString& code, const QString& hex, const QString& name) {
  // Code "310" with name "Black" gives "310 · Black"; without a code, hex "000000" gives "#000000
  // · Black". The "#" is added here, so a hex that brought its own would show two.
  QString text = code.isEmpty() ? QStringLiteral("#") + hex : code;
  if (!name.isEmpty()) text += QStringLiteral(" · ") + name;
  return text;
}

QWidget* swatchRow(const QString& hex, const QString& text, int size, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(new PaletteSwatch(hex, QString(), currentTheme().color(ColorRole::outlineVariant), size, row));
  layout->addWidget(makeLabel(text, TextStyle::bodyMedium, row), 1);
  return row;
}

}  // namespace

QString cellInspectorTitle(qint64 x, qint64 y) {
  // Coordinates count from 0, so x 0 and y 4 read "Column 1 · Row 5".
  return QStringLiteral("Column %1 · Row %2").arg(x + 1).arg(y + 1);
}

QList<BrandCodeInfo> nearestOwnThreadFirst(const CellInspection& inspection, const QString& brand) {
  QList<BrandCodeInfo> nearest = inspection.nearest().list();
  QString own = inspection.number().trimmed();
  // The brand is cut off only where a space follows: for brand "Abc", "abc 310" becomes "310"
  // while "Abc310" stays whole. The size test must come before the index, which would run past the
  // end when the number is the brand alone.
  if (own.startsWith(brand, Qt::CaseInsensitive) && own.size() > brand.size() && own[brand.size()].isSpace()) {
    own = own.mid(brand.size()).trimmed();
  }
  if (own.isEmpty()) return nearest;
  // Entry 0 is in front already, so the search starts at 1. The move keeps the order of the
  // others: a match at 2 turns A, B, C into C, A, B.
  for (qsizetype i = 1; i < nearest.size(); ++i) {
    if (nearest[i].code().trimmed().compare(own, Qt::CaseInsensitive) == 0) {
      nearest.move(i, 0);
      break;
    }
  }
  return nearest;
}

CellInspectorPanel::CellInspectorPanel(const CellInspection& inspection, const QList<PaletteEntry>& palette,
                                       const QString& brand, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("cellInspector"));
  setProperty("velmorinRole", QStringLiteral("card"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(10);
  layout->addWidget(makeLabel(cellInspectorTitle(inspection.x(), inspection.y()), TextStyle::titleLarge, this));
  // On a fabric cell m_choice and m_unset stay null, and so do the results of entryChoice and
  // unsetButton.
  if (!inspection.occupied()) {
    layout->addWidget(makeLabel(QStringLiteral("This cell is fabric (no stitch)."), TextStyle::bodyMedium, this));
  } else {
    layout->addWidget(makeLabel(QStringLiteral("Currently:"), TextStyle::titleSmall, this));
    layout->addWidget(swatchRow(inspection.hex(), threadText(inspection.number(), inspection.hex(), inspection.name()), 28, this));
    layout->addWidget(makeLabel(QStringLiteral("Nearest in %1 palette:").arg(brand), TextStyle::titleSmall, this));
    for (const BrandCodeInfo& near : nearestOwnThreadFirst(inspection, brand)) {
      layout->addWidget(swatchRow(near.hex(), threadText(near.code(), near.hex(), near.name()), 20, this));
    }
    layout->addWidget(makeLabel(QStringLiteral("Reassign to:"), TextStyle::titleSmall, this));
    m_choice = new QComboBox(this);
    m_choice->setPlaceholderText(QStringLiteral("Pick a palette entry"));
    for (const PaletteEntry& entry : palette) {
      if (entry.palindex() == 0) continue;  // the cloth
      // The palette index travels as item data because the row number can't stand in for it: the
      // skipped cloth entry shifts the rows.
      m_choice->addItem(threadText(entry.number(), entry.hex(), entry.name()), QVariant::fromValue(entry.palindex()));
    }
    // QComboBox selects the first item added to an empty box. Going back to -1 shows the
    // placeholder and makes the user choose.
    m_choice->setCurrentIndex(-1);
    layout->addWidget(m_choice);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  m_cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, this);
  buttons->addWidget(m_cancel);
  if (inspection.occupied()) {
    m_unset = makeButton(ButtonKind::outlined, QStringLiteral("Unset (fabric)"), std::nullopt, this);
    buttons->addWidget(m_unset);
    connect(m_unset, &QPushButton::clicked, this, [this] { finish(InspectResult{InspectResult::Action::unset, {}}); });
  }
  m_apply = makeButton(ButtonKind::filled, QStringLiteral("Apply"), std::nullopt, this);
  // Only a picked entry enables Apply, so on a fabric cell it stays disabled.
  m_apply->setEnabled(false);
  buttons->addWidget(m_apply);
  layout->addLayout(buttons);
  if (m_choice) {
    connect(m_choice, &QComboBox::currentIndexChanged, this, [this](int index) { m_apply->setEnabled(index >= 0); });
  }
  connect(m_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
  connect(m_apply, &QPushButton::clicked, this, [this] {
    if (!m_choice || m_choice->currentIndex() < 0) return;
    finish(InspectResult{InspectResult::Action::reassign, m_choice->currentData().toLongLong()});
  });
}

void CellInspectorPanel::finish(std::optional<InspectResult> result) {
  // The overlay's closed signal leads back here through cancel. The flag is set before the emit,
  // so such a second call can't send another answer.
  if (m_finished) return;
  m_finished = true;
  emit finished(result);
  if (ModalOverlay* overlay = ModalOverlay::of(this)) overlay->dismiss();
}

CellInspectorPanel* showCellInspector(QWidget* context, const CellInspection& inspection,
                                      const QList<PaletteEntry>& palette, const QString& brand,
                                      std::function<void(std::optional<InspectResult>)> done) {
  auto* panel = new CellInspectorPanel(inspection, palette, brand);
  // With `context` as the receiver the connection ends when that widget is destroyed, and `done`
  // is not called after that.
  QObject::connect(panel, &CellInspectorPanel::finished, context, [done](std::optional<InspectResult> result) {
    if (done) done(result);
  });
  OverlayLayout place;
  place.maxWidth = 440;
  ModalOverlay* overlay = ModalOverlay::open(context, panel, place, true);
  // A dismissal (tap outside, Escape) answers none.
  QObject::connect(overlay, &ModalOverlay::closed, panel, [panel] { panel->cancel(); });
  return panel;
}

}  // namespace velmorin::app
