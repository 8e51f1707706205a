// The frame of the four top-level screens ("Stitch", "Patterns", "Stash",
// "Tools"): a side rail on wide windows, a bottom bar on narrow ones.
#pragma once

#include "app/widgets/navigation_bars.h"

#include <QObject>
#include <QWidget>

#include <array>
#include <optional>

class QStackedWidget;

namespace velmorin::app {

// The one channel through which other screens ask the shell to change tab.
class ShellTabRequest : public QObject {
  Q_OBJECT
 public:
  static ShellTabRequest& instance();
  std::optional<int> value() const { return m_value; }
  void setValue(std::optional<int> value);

 signals:
  void changed();

 private:
  std::optional<int> m_value;
};

// Asks the shell for tab `index`, then closes every page above it.
void goToShellTab(QWidget* context, int index);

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
  void onTabRequest();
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
