// The full-screen view shown when start-up failed: no buttons, no app bar.
#pragma once

#include <QWidget>

namespace velmorin::app {

class StartupFailure : public QWidget {
  Q_OBJECT
 public:
  explicit StartupFailure(QWidget* parent = nullptr);
};

}  // namespace velmorin::app
