#pragma once
// Helpers of the portable chart screen's tests: a library in a scratch
// folder, a screen shown on a navigator, downloads caught in memory, and
// waiting for futures and dialogs.

#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QFuture>
#include <QMutex>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <optional>

#include "app/screens/portable_chart_screen.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/page_navigator.h"
#include "portable_test_support.h"

namespace velmorin::apptest {

template <class T>
T awaitFuture(QFuture<T> future) {
  while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return future.result();
}

// The files a screen "downloaded": the name offered, and what was written.
struct CaughtDownloads {
  std::vector<QString> offered;
  std::map<QString, QByteArray> written;
  // None: every save dialog is cancelled.
  bool cancel = false;
};

class PortableScreenFixture {
 public:
  PortableScreenFixture() {
    m_path = m_dir.filePath(QStringLiteral("lib%1/library.json").arg(QDateTime::currentMSecsSinceEpoch()));
  }
  ~PortableScreenFixture() {
    m_navigator.reset();
    app::PortableProjectStore::waitForIdle();
    QCoreApplication::processEvents();
  }

  app::PortableProjectStore store() const { return app::PortableProjectStore(m_path); }

  // A project stored at revision 1.
  app::PortableProject storedProject(const QByteArray& oxs, const QJsonObject& settings = {}) {
    app::PortableProject project = app::PortableProject::create(app::PortableChart::fromOxsUtf8(oxs));
    project.revision = 1;
    project.settings = settings;
    awaitFuture(store().save(project, 0));
    return project;
  }

  app::PortableProject stored(const QString& id) {
    for (const app::PortableProject& project : awaitFuture(store().load()).projects) {
      if (project.id == id) return project;
    }
    return {};
  }

  // A screen shown on a navigator, 1000 by 700, downloading into `downloads`.
  app::PortableChartScreen* open(const app::PortableProject& project) {
    m_navigator = std::make_unique<app::PageNavigator>();
    m_navigator->addWidget(new QWidget);
    auto* screen = new app::PortableChartScreen(project, std::nullopt, store());
    screen->setSaveTarget(app::TextSaveTarget{
        [this](const QString& name) -> std::optional<QString> {
          downloads.offered.push_back(name);
          if (downloads.cancel) return std::nullopt;
          return name;
        },
        [this](const QString& path, const QByteArray& bytes) {
          const QMutexLocker lock(&m_lock);
          m_written.emplace_back(path, bytes);
        },
    });
    m_navigator->push(screen);
    m_navigator->resize(1000, 700);
    m_navigator->show();
    if (!QTest::qWaitForWindowExposed(m_navigator.get())) qWarning("window not exposed");
    return screen;
  }

  // Waits for the background writes and files them under their names.
  void settleDownloads() {
    const auto writes = [this] {
      const QMutexLocker lock(&m_lock);
      return m_written.size();
    };
    QTest::qWait(20);
    for (int i = 0; i < 200 && writes() < downloads.offered.size() && !downloads.cancel; ++i) QTest::qWait(10);
    const QMutexLocker lock(&m_lock);
    for (auto& [path, bytes] : m_written) downloads.written[path] = bytes;
  }

  app::PageNavigator* navigator() const { return m_navigator.get(); }
  // Closes the navigator and the screens on it.
  void closeNavigator() { m_navigator.reset(); }
  // The library file of the store.
  const QString& path() const { return m_path; }

  // The open dialog named `name` over the screen, or null.
  static QFrame* dialog(const QWidget* screen, const QString& name) {
    for (app::ModalOverlay* overlay : app::ModalOverlay::overlaysOf(screen)) {
      if (overlay->panel()->objectName() == name) return qobject_cast<QFrame*>(overlay->panel());
    }
    return nullptr;
  }
  static void press(QFrame* dialog, const char* button) {
    QPushButton* found = dialog->findChild<QPushButton*>(QLatin1String(button));
    if (found == nullptr) qFatal("no button %s", button);
    found->click();
  }

  CaughtDownloads downloads;

 private:
  QTemporaryDir m_dir;
  QString m_path;
  std::unique_ptr<app::PageNavigator> m_navigator;
  // Written off the UI thread.
  QMutex m_lock;
  std::vector<std::pair<QString, QByteArray>> m_written;
};

}  // namespace velmorin::apptest
