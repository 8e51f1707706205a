// The page for scanning skein barcodes. This program has no camera or barcode
// reader: the page says so and points to entering thread by hand. Its
// preferred brand and skeins per scan live only while it is open.
#pragma once

#include "app/services/engine_services.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;

namespace velmorin::app {

// A quantity written whole when it is whole, else to one decimal (2.26: 2.3).
QString scanQuantityText(double quantity);

class BarcodeScannerScreen : public QWidget {
  Q_OBJECT
 public:
  explicit BarcodeScannerScreen(EngineServices services = engineServices(), QWidget* parent = nullptr);

  QString preferredBrand() const { return m_preferredBrand; }
  const QStringList& brands() const { return m_brands; }
  double skeinsPerScan() const { return m_skeinsPerScan; }
  QComboBox* brandBox() const { return m_brandBox; }
  QLineEdit* skeinsField() const { return m_skeins; }

 private:
  void showBrands();

  QString m_preferredBrand = QStringLiteral("DMC");
  QStringList m_brands{QStringLiteral("DMC")};
  double m_skeinsPerScan = 1;
  QComboBox* m_brandBox = nullptr;
  QLineEdit* m_skeins = nullptr;
};

}  // namespace velmorin::app
