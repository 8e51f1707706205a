/*
 * Lays out a page with a brand picker, a skeins field, a notice in the middle and a log area that
 * holds just a hint. The picker starts from the built-in brand list, and showBrands() fills it
 * again if the chart service answers with a list that is not empty. What the user picks or types
 * goes straight into m_preferredBrand and m_skeinsPerScan, which the accessors read.
 */
#include "app/screens/barcode_scanner_screen.h"

#include "app/theme/app_theme.h"
#include "app/theme/icons.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace velmorin::app {
namespace {

const QString kEnterByHand = QStringLiteral("Open Stash and choose Add floss to enter it by hand.");

QLabel* centredMutedLabel(const QString& text, QWidget* parent) {
  QLabel* label = makeLabel(text, TextStyle::bodyMedium, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(currentTheme().color(ColorRole::onSurfaceVariant))));
  return label;
}

}  // namespace

QString scanQuantityText(double quantity) {
  // 2.0 equals its rounded value and prints as 2, while 2.04 does not and prints as 2.0. Going
  // through qint64 avoids the exponent form that QString::number gives large doubles, such as
  // 1e+06 for a million.
  if (quantity == std::round(quantity)) return QString::number(qint64(std::round(quantity)));
  return QString::number(quantity, 'f', 1);
}

BarcodeScannerScreen::BarcodeScannerScreen(EngineServices services, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("barcodeScannerScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new AppBar(QStringLiteral("Scan floss barcodes"), true, this));

  auto* controls = new QHBoxLayout();
  controls->setContentsMargins(16, 12, 16, 12);
  controls->setSpacing(12);
  auto* brandColumn = new QVBoxLayout();
  brandColumn->setSpacing(4);
  brandColumn->addWidget(makeLabel(QStringLiteral("Preferred brand"), TextStyle::bodySmall, this));
  m_brandBox = new QComboBox(this);
  m_brandBox->setAccessibleName(QStringLiteral("Preferred brand"));
  brandColumn->addWidget(m_brandBox);
  controls->addLayout(brandColumn, 1);
  auto* skeinsBox = new QWidget(this);
  skeinsBox->setFixedWidth(130);
  auto* skeinsColumn = new QVBoxLayout(skeinsBox);
  skeinsColumn->setContentsMargins(0, 0, 0, 0);
  skeinsColumn->setSpacing(4);
  skeinsColumn->addWidget(makeLabel(QStringLiteral("Skeins per scan"), TextStyle::bodySmall, skeinsBox));
  m_skeins = new QLineEdit(scanQuantityText(m_skeinsPerScan), skeinsBox);
  m_skeins->setAccessibleName(QStringLiteral("Skeins per scan"));
  m_skeins->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  skeinsColumn->addWidget(m_skeins);
  controls->addWidget(skeinsBox);
  layout->addLayout(controls);

  // In place of a camera view: the notice.
  auto* notice = new QWidget(this);
  notice->setObjectName(QStringLiteral("scanUnsupported"));
  auto* noticeColumn = new QVBoxLayout(notice);
  noticeColumn->setContentsMargins(24, 24, 24, 24);
  noticeColumn->setSpacing(12);
  noticeColumn->addStretch();
  auto* icon = new QLabel(notice);
  icon->setPixmap(materialIconPixmap(MaterialIcon::noPhotography, 56, currentTheme().color(ColorRole::onSurfaceVariant),
                                     false, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  noticeColumn->addWidget(icon);
  QLabel* title = makeLabel(QStringLiteral("Barcode scanning is not available on this device."), TextStyle::titleMedium,
                            notice);
  title->setWordWrap(true);
  title->setAlignment(Qt::AlignCenter);
  noticeColumn->addWidget(title);
  noticeColumn->addWidget(centredMutedLabel(kEnterByHand, notice));
  noticeColumn->addStretch();
  // The notice and the log share the spare height 3 to 2, so 500 spare pixels split into about 300
  // and 200.
  layout->addWidget(notice, 3);
  layout->addWidget(makeDivider(this));
  auto* log = new QWidget(this);
  auto* logColumn = new QVBoxLayout(log);
  logColumn->addWidget(centredMutedLabel(kEnterByHand, log));
  layout->addWidget(log, 2);

  showBrands();
  // activated fires for a choice by the user, not for setCurrentIndex, so filling the picker from
  // code leaves the preference alone.
  connect(m_brandBox, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < m_brands.size()) m_preferredBrand = m_brands[index];
  });
  // Only a finite number above 0 counts; anything else keeps the last one.
  connect(m_skeins, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(value) && value > 0) m_skeinsPerScan = value;
  });

  // A failed fetch keeps the one brand DMC, unreported.
  if (services.chart == nullptr) return;
  Task(this, services.chart->threadBrands())
      .then([this](const QStringList& brands) {
        // An empty answer is treated like a failed fetch, so the picker is not left without a row.
        if (brands.isEmpty()) return;
        m_brands = brands;
        showBrands();
      })
      .onFailed([](std::exception_ptr) {});
}

void BarcodeScannerScreen::showBrands() {
  // Clearing and refilling moves the current index several times; the blocker keeps those steps
  // from reaching listeners.
  const QSignalBlocker quiet(m_brandBox);
  m_brandBox->clear();
  m_brandBox->addItems(m_brands);
  // A preferred brand that is not in the list gives -1, and the first row is shown instead;
  // m_preferredBrand itself does not change.
  const qsizetype shown = m_brands.indexOf(m_preferredBrand);
  m_brandBox->setCurrentIndex(shown >= 0 ? int(shown) : 0);
}

}  // namespace velmorin::app
