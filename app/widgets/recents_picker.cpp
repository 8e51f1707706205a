/*
 * Lets the user pick one ".oxs" chart, either from recent files listed in a sheet or through the
 * desktop's file dialog. projectInfoCandidates narrows the recent files, RecentsPicker turns them
 * into rows, and showRecentsPicker puts that widget in a modal overlay and answers through a
 * QFuture. A click travels as the chosen signal, with a path for a row and the empty text for the
 * browse button. The sheet opens no file dialog itself: acting on the empty text is left to the
 * caller.
 */
#include "app/widgets/recents_picker.h"

#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/widgets/dialog_card.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/velmorin_widgets.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace velmorin::app {
namespace {

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setProperty("velmorinRole", QStringLiteral("divider"));
  return line;
}

// A row of the list: a small grid icon and the chart's name on one line.
QPushButton* entryRow(const RecentFileEntry& entry, QWidget* parent) {
  const QString name = entry.displayName().isEmpty() ? QStringLiteral("(untitled)") : entry.displayName();
  auto* row = new QPushButton(parent);
  row->setProperty("velmorinRole", QStringLiteral("listRow"));
  row->setFlat(true);
  // The button has no text of its own, since the name sits in a child label, so screen readers
  // need it here.
  row->setAccessibleName(name);
  row->setToolTip(entry.path());
  row->setCursor(Qt::PointingHandCursor);
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->setSpacing(16);
  auto* icon = new QLabel(row);
  icon->setPixmap(materialIconPixmap(MaterialIcon::gridOn, 20, currentTheme().color(ColorRole::onSurfaceVariant)));
  layout->addWidget(icon);
  auto* label = new ElidedLabel(name, row);
  label->setFont(textStyle(TextStyle::bodyLarge));
  label->setObjectName(QStringLiteral("recentName"));
  layout->addWidget(label, 1);
  // A push button sizes itself from its own text and icon, both unset here, so the height comes
  // from the inner layout: a hint of 36 gives 48, a hint of 56 stays 56.
  row->setMinimumHeight(std::max(48, layout->sizeHint().height()));
  return row;
}

}  // namespace

OxsFilePicker desktopOxsFilePicker() {
  return [](QWidget* parent) -> std::optional<QString> {
    const QString path =
        QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("OXS charts (*.oxs)"));
    // A cancelled dialog returns an empty path, which becomes none.
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
}

QList<RecentFileEntry> projectInfoCandidates(const QList<RecentFileEntry>& recents) {
  QList<RecentFileEntry> out;
  for (const RecentFileEntry& entry : recents) {
    // "Rose.OXS" is kept, "rose.oxs.bak" is not.
    if (entry.path().endsWith(QStringLiteral(".oxs"), Qt::CaseInsensitive)) out.append(entry);
  }
  return out;
}

RecentsPicker::RecentsPicker(const QList<RecentFileEntry>& entries, const QString& title, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("recentsPicker"));
  setProperty("velmorinRole", QStringLiteral("dialog"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 12, 0, 12);
  layout->setSpacing(4);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(16, 4, 16, 8);
  header->setSpacing(12);
  auto* icon = new QLabel(this);
  icon->setPixmap(materialIconPixmap(MaterialIcon::history, 24, currentTheme().color(ColorRole::onSurface)));
  header->addWidget(icon);
  QLabel* heading = makeLabel(title, TextStyle::titleMedium, this);
  heading->setObjectName(QStringLiteral("recentsTitle"));
  header->addWidget(heading, 1);
  layout->addLayout(header);
  layout->addWidget(divider(this));

  // The list is as tall as its rows, scrolling within the sheet.
  QScrollArea* area = nullptr;
  QVBoxLayout* list = makeScrollingColumn(this, &area, 0);
  for (const RecentFileEntry& entry : entries) {
    QPushButton* row = entryRow(entry, list->parentWidget());
    list->addWidget(row);
    m_entries.append(row);
    // The path is copied into the handler because `entry` is a reference that ends with the loop.
    connect(row, &QPushButton::clicked, this, [this, path = entry.path()] { emit chosen(path); });
  }
  area->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  layout->addWidget(area, 1);
  layout->addWidget(divider(this));

  m_browse = makeButton(ButtonKind::text, QStringLiteral("Browse for an OXS file\u2026"), MaterialIcon::folderOpen, this);
  m_browse->setObjectName(QStringLiteral("browseForOxs"));
  auto* browseRow = new QHBoxLayout();
  browseRow->setContentsMargins(8, 4, 8, 0);
  browseRow->addWidget(m_browse);
  browseRow->addStretch(1);
  layout->addLayout(browseRow);
  // The empty text is reserved for this button, so an entry's path must not be empty.
  connect(m_browse, &QPushButton::clicked, this, [this] { emit chosen(QString()); });
}

QFuture<std::optional<QString>> showRecentsPicker(QWidget* context, const QList<RecentFileEntry>& entries,
                                                  const QString& title) {
  // Shared by the handlers below, which keep it alive after this function returns; a QPromise
  // destroyed unfinished would cancel the future.
  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  promise->start();
  QFuture<std::optional<QString>> answer = promise->future();
  auto settle = [promise](std::optional<QString> result) {
    // The first answer stands: dismissing after a choice can also report closed and destroyed, and
    // those calls end here.
    if (promise->future().isFinished()) return;
    promise->addResult(std::move(result));
    promise->finish();
  };
  auto* picker = new RecentsPicker(entries, title);
  OverlayLayout place;
  place.maxWidth = 640;
  place.bottom = true;
  place.maxHeight = [](int height) { return int(height * 0.7); };
  ModalOverlay* overlay = ModalOverlay::open(context, picker, place, true);
  // Finishing the promise can run the caller's continuation at once, and that may destroy the
  // overlay, so the pointer is tested again before dismiss.
  QPointer<ModalOverlay> sheet(overlay);
  QObject::connect(picker, &RecentsPicker::chosen, overlay, [settle, sheet](const QString& result) {
    // Settled before dismiss, or the closed handler could answer none first. Empty text still
    // makes a filled optional, distinct from none.
    settle(result);
    if (sheet) sheet->dismiss();
  });
  QObject::connect(overlay, &ModalOverlay::closed, overlay, [settle] { settle(std::nullopt); });
  // A window that goes with the sheet open answers as a dismissal.
  QObject::connect(overlay, &QObject::destroyed, [settle] { settle(std::nullopt); });
  return answer;
}

}  // namespace velmorin::app
