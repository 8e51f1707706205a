// The theme: colours, status colours and their animation, type, icons, logos,
// the font licences and the desktop's dark-mode preference.

#include <QDBusVariant>
#include <QLabel>
#include <QtTest>

#include "app/platform/desktop_color_scheme.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/theme/theme_controller.h"
#include "app/util/licence_registry.h"
#include "app/widgets/velmorin_logo.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::drawsSomething;
using velmorin::apptest::waitUntil;

// Compares the theme code's results with fixed colours, sizes and states. Qt Test runs the slots
// in the order they are declared, and feeds each slot that has a twin ending in _data one row at a
// time. The tests share state that belongs to the whole process: the current theme, the
// application's palette, the registered fonts and the licence registry. initTestCase() therefore
// sets the fonts and the light theme first, and a test that sets another current theme puts the
// light one back before it ends.
class ThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    registerApplicationFonts();
    applyThemeToApplication(velmorinLightTheme());
  }

  void schemesHoldTheirColours_data() {
    // The role travels through the table as an int and is cast back to ColorRole in the test, so
    // the enum needs no meta type of its own.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    QTest::newRow("primary") << int(ColorRole::primary) << QString("#1f2c49") << QString("#aab6de");
    QTest::newRow("secondary") << int(ColorRole::secondary) << QString("#b8352c") << QString("#eb6a60");
    QTest::newRow("surface") << int(ColorRole::surface) << QString("#fbf7ee") << QString("#1f2c49");
    QTest::newRow("surface container low") << int(ColorRole::surfaceContainerLow) << QString("#f7f2e8") << QString("#141b2e");
    QTest::newRow("outline variant") << int(ColorRole::outlineVariant) << QString("#d7cfc0") << QString("#39435e");
    QTest::newRow("inverse primary") << int(ColorRole::inversePrimary) << QString("#f2a199") << QString("#3c4862");
  }
  void schemesHoldTheirColours() {
    QFETCH(int, role);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    // name() gives "#rrggbb" in lower case and drops the alpha, so the rows must be written that
    // way. A wrong alpha would pass here, which is why the scrim has its own test.
    QCOMPARE(velmorinLightTheme().color(ColorRole(role)).name(), light);
    QCOMPARE(velmorinDarkTheme().color(ColorRole(role)).name(), dark);
  }

  void scrimIsTranslucentBlack() {
    const QColor scrim = velmorinDarkTheme().color(ColorRole::scrim);
    // rgb() carries an alpha byte at the top, so the mask keeps only red, green and blue. The real
    // alpha is compared below: 0x8A is 138 of 255, about 54 percent.
    QCOMPARE(scrim.rgb() & 0xFFFFFF, 0u);
    QCOMPARE(scrim.alpha(), 0x8A);
  }

  void themeWithoutStatusColoursFallsBackToLight() {
    // The scheme is the dark one on purpose: a fallback that followed the scheme would return the
    // dark status colours and fail the comparison.
    VelmorinTheme bare{velmorinDarkScheme(), std::nullopt, true};
    QCOMPARE(bare.semantic(), VelmorinSemantics::light());
    setCurrentTheme(bare);
    QCOMPARE(semanticOf(nullptr), VelmorinSemantics::light());
    // The current theme outlives this test, so it is put back for the tests that follow.
    setCurrentTheme(velmorinLightTheme());
  }

  // At the midpoint red is (0x2E + 0x7F) / 2 = 86.5, rounded to 87 or 0x57; green is (125 + 199) /
  // 2 = 162 or 0xA2; blue is (50 + 132) / 2 = 91 or 0x5B. The red channel would catch a change
  // from rounding to cutting off, which gives 0x56.
  void statusColoursFollowTheAnimation() {
    const VelmorinSemantics light = VelmorinSemantics::light();
    const VelmorinSemantics dark = VelmorinSemantics::dark();
    // Halfway from 2E7D32 to 7FC784.
    QCOMPARE(light.lerp(&dark, 0.5).success, QColor(0x57, 0xA2, 0x5B));
    // With no set to move towards, lerp() returns its own colours whatever the fraction. The two
    // whole-theme checks below demand exact equality at 0 and 1, so an animation ends on the real
    // theme and not on a near copy.
    QCOMPARE(light.lerp(nullptr, 0.5), light);
    QCOMPARE(velmorinLightTheme().lerp(velmorinDarkTheme(), 1.0), velmorinDarkTheme());
    QCOMPARE(velmorinLightTheme().lerp(velmorinDarkTheme(), 0.0), velmorinLightTheme());
  }

  void controllerAnimatesTheChangeIn200Ms() {
    ThemeController controller{QPalette(Qt::white)};
    controller.start();
    QVERIFY(!controller.isDark());
    QCOMPARE(qApp->palette().color(QPalette::Window), velmorinLightTheme().color(ColorRole::surfaceContainerLow));
    QList<QColor> steps;
    // Connected after start(), so the list holds only the changes made by the switch to dark. The
    // slot reads currentTheme(), which means the new theme must be in place before the signal goes
    // out.
    connect(&controller, &ThemeController::themeChanged, this,
            [&steps] { steps.append(currentTheme().semantic().success); });
    controller.setDark(true);
    // The limit is ten times the nominal 200 ms, which leaves room for a slow machine.
    QVERIFY(waitUntil([] { return currentTheme() == velmorinDarkTheme(); }, 2000));
    QVERIFY(steps.size() >= 2);  // passed through colours between the two
    QCOMPARE(qApp->palette().color(QPalette::Window), velmorinDarkTheme().color(ColorRole::surfaceContainerLow));
    // The second argument turns the animation off: the light theme must be current when the call
    // returns, as the next line compares without waiting.
    controller.setDark(false, false);
    QCOMPARE(currentTheme(), velmorinLightTheme());
  }

  // A preference from the portal wins even when the palette says the opposite, as in the first two
  // rows. The palette decides only when the preference is unknown.
  void darkModeFollowsPortalThenPalette_data() {
    QTest::addColumn<int>("portal");
    QTest::addColumn<bool>("darkPalette");
    QTest::addColumn<bool>("dark");
    QTest::newRow("portal dark, light palette") << int(ColorSchemePreference::dark) << false << true;
    QTest::newRow("portal light, dark palette") << int(ColorSchemePreference::light) << true << false;
    QTest::newRow("no portal, dark palette") << int(ColorSchemePreference::unknown) << true << true;
    QTest::newRow("no portal, light palette") << int(ColorSchemePreference::unknown) << false << false;
  }
  void darkModeFollowsPortalThenPalette() {
    QFETCH(int, portal);
    QFETCH(bool, darkPalette);
    QFETCH(bool, dark);
    QPalette palette;
    // Window and text colours are set as a matching pair, so the rows hold whether darkness is
    // judged by the window alone or by comparing it with the text.
    palette.setColor(QPalette::Window, darkPalette ? QColor(20, 20, 20) : QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, darkPalette ? QColor(230, 230, 230) : QColor(10, 10, 10));
    QCOMPARE(desktopWantsDark(ColorSchemePreference(portal), palette), dark);
  }

  void desktopSwitchesWhileRunningAreFollowed() {
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(10, 10, 10));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    ThemeController controller{light};
    controller.start();
    QVERIFY(!controller.isDark());
    // The desktop's theme switched without a portal: its palette decides.
    controller.desktopPaletteChanged(dark);
    // isDark() has to give the new answer straight after the palette change, without waiting for
    // any colours to settle.
    QVERIFY(controller.isDark());
    controller.desktopPaletteChanged(light);
    QVERIFY(!controller.isDark());

    // The portal's signal of a changed setting, as the session bus delivers it.
    DesktopColorScheme portal;
    QSignalSpy changed(&portal, &DesktopColorScheme::preferenceChanged);
    // The slot is found by its name and argument types at run time. If either changes, the
    // compiler stays silent, but invokeMethod() returns false and the check fails.
    QVERIFY(QMetaObject::invokeMethod(&portal, "onSettingChanged", Q_ARG(QString, QStringLiteral("org.freedesktop.appearance")),
                                      Q_ARG(QString, QStringLiteral("color-scheme")), Q_ARG(QDBusVariant, QDBusVariant(1u))));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(portal.preference(), ColorSchemePreference::dark);
    // Other settings are not the colour scheme.
    QVERIFY(QMetaObject::invokeMethod(&portal, "onSettingChanged", Q_ARG(QString, QStringLiteral("org.freedesktop.appearance")),
                                      Q_ARG(QString, QStringLiteral("accent-color")), Q_ARG(QDBusVariant, QDBusVariant(2u))));
    // A value of 2 would mean light if it were taken for the colour scheme, so a slot that ignored
    // the key would emit a second change and raise the count to 2.
    QCOMPARE(changed.size(), 1);
  }

  void portalValuesAreUnwrapped() {
    // The value 1 sits inside two variants, so unwrapping has to repeat until a plain value is
    // left. Then 1 is dark and 2 is light, while 0 and anything that is not such a number give
    // unknown.
    QCOMPARE(preferenceFromPortalValue(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))),
             ColorSchemePreference::dark);
    QCOMPARE(preferenceFromPortalValue(QVariant(2u)), ColorSchemePreference::light);
    QCOMPARE(preferenceFromPortalValue(QVariant(0u)), ColorSchemePreference::unknown);
    QCOMPARE(preferenceFromPortalValue(QVariant(QStringLiteral("dark"))), ColorSchemePreference::unknown);
  }

  void typeUsesQuicksandAndMonospaceForCodes() {
    const QFont body = textStyle(TextStyle::bodyLarge);
    QCOMPARE(body.families().value(0), QStringLiteral("Quicksand"));
    QCOMPARE(body.pixelSize(), 17);
    QCOMPARE(textStyle(TextStyle::bodySmall).pixelSize(), 13);
    // QFontInfo tells which font was really found, while families() only repeats what was asked
    // for. This check therefore fails if Quicksand could not be loaded.
    QVERIFY(QFontInfo(body).family().contains(QStringLiteral("Quicksand")));
    const QFont code = VelmorinTextStyles::code(body);
    QVERIFY(code.families().contains(QStringLiteral("DejaVu Sans Mono")));
    QCOMPARE(code.pixelSize(), 17);
    QVERIFY(QFontInfo(code).fixedPitch());
  }

  void iconsAndLogosDraw() {
    QLabel icon;
    icon.setPixmap(materialIconPixmap(MaterialIcon::gridView, 24, Qt::black));
    icon.resize(24, 24);
    QVERIFY(drawsSomething(&icon));
    icon.setPixmap(materialIconPixmap(MaterialIcon::gridView, 24, Qt::black, true));
    QVERIFY(drawsSomething(&icon));
    for (auto variant : {VelmorinLogoVariant::vLetter, VelmorinLogoVariant::circle, VelmorinLogoVariant::square}) {
      QVERIFY(!QPixmap(logoAssetPath(variant)).isNull());
      VelmorinHeroLogo logo(96, variant);
      QCOMPARE(logo.size(), QSize(96, 96));
      QVERIFY(drawsSomething(&logo));
    }
  }

  void eachIconLookIsDrawnOnceAndShared() {
    const QPixmap first = materialIconPixmap(MaterialIcon::palette, 16, Qt::black, true, 2.0);
    // A pixmap's cacheKey() stays the same among copies that share one drawing, so equal keys show
    // that the second call did not draw again.
    QCOMPARE(materialIconPixmap(MaterialIcon::palette, 16, Qt::black, true, 2.0).cacheKey(), first.cacheKey());
    // A 16 pixel icon at a ratio of 2.0 is stored as 32 by 32 device pixels, and the ratio is kept
    // on the pixmap so that it still shows at 16.
    QCOMPARE(first.size(), QSize(32, 32));
    QCOMPARE(first.devicePixelRatio(), 2.0);
    // Any difference in the look is another drawing.
    const QPixmap others[] = {
        materialIconPixmap(MaterialIcon::gridOn, 16, Qt::black, true, 2.0),
        materialIconPixmap(MaterialIcon::palette, 24, Qt::black, true, 2.0),
        materialIconPixmap(MaterialIcon::palette, 16, QColor(0, 0, 0, 128), true, 2.0),
        materialIconPixmap(MaterialIcon::palette, 16, Qt::black, false, 2.0),
        materialIconPixmap(MaterialIcon::palette, 16, Qt::black, true, 1.0),
    };
    for (const QPixmap& other : others) QVERIFY(other.cacheKey() != first.cacheKey());
    // A caller that paints on its copy changes only its copy.
    QPixmap painted = materialIconPixmap(MaterialIcon::palette, 16, Qt::black, true, 2.0);
    // fill() makes the copy detach from the shared data first. The cached drawing must keep its
    // pixels, which the next line compares one by one as images.
    painted.fill(Qt::red);
    QCOMPARE(materialIconPixmap(MaterialIcon::palette, 16, Qt::black, true, 2.0).toImage(), first.toImage());
  }

  void appBarTitleHidesTheWordBelow46Pixels() {
    VelmorinAppBarTitle title;
    // Shown before the resizing, because Qt holds back the resize events of a hidden widget until
    // it is shown.
    title.show();
    title.resize(45, 36);
    QVERIFY(!title.showsWord());
    title.resize(46, 36);
    QVERIFY(title.showsWord());
    title.resize(300, 36);
    QVERIFY(title.showsWord());
    QVERIFY(drawsSomething(&title));
  }

  void fontLicencesAreReadOnlyWhenListed() {
    LicenceRegistry& registry = LicenceRegistry::instance();
    // The registry is a single shared object, so sources left by others are dropped to make the
    // count of one below meaningful.
    registry.clearForTesting();
    registerFontLicences();
    QCOMPARE(registry.sourceCount(), 1);
    const QList<LicenceEntry> entries = registry.entries();
    // One source yields one entry for each row of the font table. The length check in the loop
    // catches a licence file that is missing or empty, and names its package.
    QCOMPARE(entries.size(), fontLicenceTable().size());
    QCOMPARE(entries[0].package, QStringLiteral("Quicksand"));
    for (const LicenceEntry& entry : entries) {
      QVERIFY2(entry.text.size() > 200, qPrintable(entry.package));
    }
    QVERIFY(entries[0].text.contains(QStringLiteral("SIL Open Font License")));
  }
};

VELMORIN_APP_SUITE_MAIN("theme", ThemeTest)
#include "theme_test.moc"
