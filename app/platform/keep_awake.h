// The keep-screen-awake switch. On a Linux desktop it asks the session's
// screen saver (org.freedesktop.ScreenSaver over D-Bus) to stay off and lets it
// go again; without a session bus or screen-saver service it does nothing.
// Every call is asynchronous and every failure is ignored.
#pragma once

#include <QObject>

#include <optional>

namespace velmorin::app {

class KeepAwake : public QObject {
  Q_OBJECT
 public:
  static KeepAwake& instance();
  // Turns the switch on or off; repeated calls with the same value do nothing.
  void setEnabled(bool on);
  bool enabled() const { return m_wanted; }

 private:
  KeepAwake() = default;
  void apply();
  void connectBus();

  bool m_wanted = false;
  bool m_inFlight = false;
  std::optional<quint32> m_cookie;  // the screen saver's token while inhibited
  std::optional<bool> m_busConnected;  // whether the session bus answered, once asked
};

}  // namespace velmorin::app
