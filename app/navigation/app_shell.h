// The frame of the four top-level screens ("Stitch", "Patterns", "Stash",
// "Tools"): a side rail on wide windows, a bottom bar on narrow ones.
#pragma once

#include "app/services/incoming_files.h"
#include "app/widgets/navigation_bars.h"

#include <QWidget>

#include <array>

class QStackedWidget;

namespace velmorin::app {

// Routes an incoming file by its type to the page that opens it, or says why
// it cannot be opened.
void openIncomingPath(QWidget* context, const QString& path);
// Shows why an incoming file was refused.
void showIncomingRefusal(QWidget* context, const IncomingRefusal& refusal);

// The four tabs in order: label and icon.
const QList<NavigationDestination>& shellDestinations();

class AppShell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRailMinWidth = 840;
  static constexpr int kTabCount = 4;

  // The shell with the application's four tab screens.
  explicit AppShell(QWidget* parent = nullptr);
  // The shell with the given screens (tests); the shell takes them over.
  explicit AppShell(const std::array<QWidget*, kTabCount>& screens, QWidget* parent = nullptr);
  ~AppShell() override;

  // The shell's route: back to the shell on a tab (ShellTabRoute).
  static void registerRoutes();

  int selectedIndex() const { return m_selected; }
  void setSelectedIndex(int index);
  bool usesRail() const { return m_usesRail; }
  QWidget* screen(int index) const;
  NavigationBar* rail() const { return m_rail; }
  NavigationBar* bottomBar() const { return m_bottomBar; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build(const std::array<QWidget*, kTabCount>& screens);
  void applyWidth(int width);
  void connectIncomingFiles();

  QStackedWidget* m_stack = nullptr;
  NavigationBar* m_rail = nullptr;
  QWidget* m_divider = nullptr;
  NavigationBar* m_bottomBar = nullptr;
  int m_selected = 0;
  bool m_usesRail = false;
  bool m_incomingConnected = false;
};

}  // namespace velmorin::app
