// A chooser of an OXS chart from the recent-files list, shown as a sheet
// rising from the bottom of the window: one row per chart, then "Browse for
// an OXS file…".
//
//   Task(this, showRecentsPicker(this, projectInfoCandidates(recents), "Which project?"))
//       .then([this](const std::optional<QString>& chosen) { ... });
#pragma once

#include "app/bridge/bridge_records.h"

#include <QFrame>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;

namespace velmorin::app {

// Asks for one OXS chart file; none when cancelled.
using OxsFilePicker = std::function<std::optional<QString>(QWidget* parent)>;
// The desktop's file dialog for one ".oxs" file.
OxsFilePicker desktopOxsFilePicker();

// The entries, in their order, whose path ends in ".oxs" (any letter case).
QList<RecentFileEntry> projectInfoCandidates(const QList<RecentFileEntry>& recents);

class RecentsPicker : public QFrame {
  Q_OBJECT
 public:
  RecentsPicker(const QList<RecentFileEntry>& entries, const QString& title, QWidget* parent = nullptr);

  // One row per entry, in order.
  const QList<QPushButton*>& entryButtons() const { return m_entries; }
  QPushButton* browseButton() const { return m_browse; }

 signals:
  // A recent chart's path, or the empty text for "Browse for an OXS file…".
  void chosen(const QString& result);

 private:
  QList<QPushButton*> m_entries;
  QPushButton* m_browse = nullptr;
};

// Shows the picker over `context`'s window. Answers the chosen entry's path,
// the empty text for "Browse for an OXS file…", or none when the sheet was
// dismissed (a tap outside it, Escape, or `context` closing).
QFuture<std::optional<QString>> showRecentsPicker(QWidget* context, const QList<RecentFileEntry>& entries,
                                                  const QString& title);

}  // namespace velmorin::app
