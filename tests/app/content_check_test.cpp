// Start-up refuses an engine library that was not built from the
// application's API definition, and a file that lacks the bridge's exports.

#include <QDir>
#include <QtTest>

#include <dlfcn.h>

#include "app/bridge/native_lib.h"
#include "app_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

class ContentCheckTest : public QObject {
  Q_OBJECT

  // The set-up and dispatch calls the fake library in `folder` received.
  static int fakeCalls(const QString& folder) {
    QByteArray path = (folder + QStringLiteral("/libvelmorin_native.so")).toUtf8();
    void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    auto calls = reinterpret_cast<int32_t (*)()>(::dlsym(handle, "fake_engine_calls"));
    int result = calls ? calls() : -1;
    ::dlclose(handle);
    return result;
  }

 private slots:
  void libraryWithAnotherContentHashIsRefused() {
    // Without NATIVE_LIB_DIR the library beside the program is opened (here
    // the stand-in with another hash), never one in the working directory.
    qunsetenv(kNativeLibDirVariable);
    QString besideProgram = QCoreApplication::applicationDirPath();
    QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromUtf8(VELMORIN_FAKE_ENGINE_WITHOUT_HASH_DIR)));
    auto future = NativeLib::instance().init();
    QDir::setCurrent(before);
    QVERIFY(future.isFinished());
    auto error = failureOf(future);
    QVERIFY2(holds<NativeStateError>(error), qPrintable(describe(error)));
    QString text = describe(error);
    // The application's digest first, then the engine's.
    int app = text.indexOf(QString::number(kAppContentHash));
    int engine = text.indexOf(QString::number(kAppContentHash ^ 0x5a5a));
    QVERIFY2(app >= 0 && engine > app, qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("must be rebuilt together")));
    QVERIFY(!NativeLib::instance().isInitialised());
    // Nothing was set up and init_app was never sent.
    QCOMPARE(fakeCalls(besideProgram), 0);
  }

  void libraryWithoutTheBridgeExportsIsRefused() {
    QString folder = QString::fromUtf8(VELMORIN_FAKE_ENGINE_WITHOUT_HASH_DIR);
    qputenv(kNativeLibDirVariable, folder.toUtf8());
    auto error = failureOf(NativeLib::instance().init());
    QVERIFY2(holds<NativeArgumentError>(error), qPrintable(describe(error)));
    QString text = describe(error);
    QVERIFY2(text.contains(QStringLiteral("bridge_content_hash")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("not loaded correctly")));
    QVERIFY(text.contains(QStringLiteral("Debug information of the external library: by open(%1/libvelmorin_native.so)")
                              .arg(folder)));
    QCOMPARE(fakeCalls(folder), 0);
    QVERIFY(!NativeLib::instance().isInitialised());
  }

  // Run with NATIVE_LIB_DIR naming an empty folder and the library search path
  // holding the stand-in without exports (see CMakeLists.txt).
  void bareNameFallbackNotesTheTriedPath() {
    QString folder = QString::fromUtf8(VELMORIN_FAKE_ENGINE_WITHOUT_HASH_DIR);
    if (!qEnvironmentVariable("LD_LIBRARY_PATH").contains(folder)) QSKIP("needs the bare-name set-up");
    QString tried = QDir(qEnvironmentVariable(kNativeLibDirVariable)).filePath(QStringLiteral("libvelmorin_native.so"));
    QString text = describe(failureOf(NativeLib::instance().init()));
    QVERIFY2(text.contains(QStringLiteral("by open(libvelmorin_native.so)(after trying %1 but it does not exist)")
                               .arg(tried)),
             qPrintable(text));
  }
};

VELMORIN_APP_SUITE_GUILESS_MAIN("content_check", ContentCheckTest)
#include "content_check_test.moc"
