// The "Stash" tab: the thread stash as the engine keeps it, one section per
// brand, searched and filtered, with low-stock and wishlist marks; entries
// are added, edited and removed by hand, and the barcode page opens from
// here. The screen keeps only the last list the engine returned: every
// change goes to the engine, and its answer (the whole stash) replaces it.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/services/engine_services.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmorin::app {

class BrandCodeField;
class FormField;

// The colour text to store: blanks and every "#" removed, upper case, six
// hexadecimal digits; none for anything else.
std::optional<QString> normalizeHexField(const QString& text);
// A decimal number (an exponent allowed, blanks around ignored) that is
// finite and not below 0; none for anything else, words such as "inf" too.
std::optional<double> readDecimalNumber(const QString& text);
// A quantity or threshold: an empty text is 0, a decimal comma reads as a
// point; none for text that is no finite number of 0 or more.
std::optional<double> parseAmountField(const QString& text);

// Whether an entry is low: a threshold above 0 and a quantity below it.
bool isLowStock(const InventoryItem& item);
// The order of entries in a brand's section: numeric codes ascending, then
// the others alphabetically without regard to case. Negative, zero, positive.
int inventoryItemCompare(const InventoryItem& a, const InventoryItem& b);
// "0 skeins", "1 skein", "2.5 skeins".
QString inventoryQuantityLabel(double quantity);
// The location and the notes, those not empty, joined by " · ".
QString inventorySubtitle(const InventoryItem& item);

struct StashFilter {
  QString search;
  bool wishlistOnly = false;
  bool lowStockOnly = false;
};
// The entries that pass the filter, one section per brand text in code-unit
// order, each section in inventoryItemCompare order.
QList<std::pair<QString, QList<InventoryItem>>> groupStash(const QList<InventoryItem>& stash, const StashFilter& filter);

// The add and edit form of a stash entry. It answers the entry to save when
// the user confirms it, or nothing when the user cancels or dismisses it.
class InventoryEntryDialog : public QFrame {
  Q_OBJECT
 public:
  using Answer = std::function<void(std::optional<InventoryItem>)>;
  // Shows the dialog over `context`'s window; `existing` edits that entry.
  static InventoryEntryDialog* open(QWidget* context, const QStringList& brands,
                                    const std::optional<InventoryItem>& existing, Answer answer);

  QString selectedBrand() const { return m_selectedBrand; }
  QComboBox* brandBox() const { return m_brandBox; }
  BrandCodeField* codeField() const { return m_code; }
  FormField* nameField() const { return m_name; }
  FormField* colorField() const { return m_color; }
  FormField* quantityField() const { return m_quantity; }
  FormField* thresholdField() const { return m_threshold; }
  FormField* locationField() const { return m_location; }
  QPlainTextEdit* notesField() const { return m_notes; }
  QCheckBox* wishlistSwitch() const { return m_wishlist; }
  QPushButton* submitButton() const { return m_submit; }
  QPushButton* cancelButton() const { return m_cancel; }
  // The colour field's error, empty when none.
  QString colorError() const { return m_colorError.value_or(QString()); }
  // Checks the fields and, when they read, closes with the entry.
  void submit();
  // Takes a picked suggestion's code, name and colour.
  void applySuggestion(const BrandCodeInfo& info);

 private:
  InventoryEntryDialog(const QStringList& brands, const std::optional<InventoryItem>& existing);
  void close(std::optional<InventoryItem> result);

  QStringList m_brands;
  std::optional<InventoryItem> m_existing;
  QString m_selectedBrand;
  std::optional<QString> m_colorError;
  Answer m_answer;
  QComboBox* m_brandBox = nullptr;
  BrandCodeField* m_code = nullptr;
  FormField* m_name = nullptr;
  FormField* m_color = nullptr;
  FormField* m_quantity = nullptr;
  FormField* m_threshold = nullptr;
  FormField* m_location = nullptr;
  QPlainTextEdit* m_notes = nullptr;
  QCheckBox* m_wishlist = nullptr;
  QPushButton* m_submit = nullptr;
  QPushButton* m_cancel = nullptr;
};

class InventoryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit InventoryScreen(QWidget* parent = nullptr);
  explicit InventoryScreen(EngineServices services, QWidget* parent = nullptr);

  const QList<InventoryItem>& stash() const { return m_stash; }
  const QStringList& brandList() const { return m_brands; }
  bool loading() const { return m_loading; }
  std::optional<QString> error() const { return m_error; }
  QLineEdit* searchField() const { return m_search; }
  QPushButton* lowStockChip() const { return m_lowChip; }
  QPushButton* wishlistChip() const { return m_wishChip; }
  QLabel* countLabel() const { return m_count; }
  QToolButton* scanButton() const { return m_scanButton; }
  QToolButton* refreshButton() const { return m_refreshButton; }
  QPushButton* addButton() const { return m_addButton; }
  // The title of the empty view when it is shown, else empty.
  QString emptyTitle() const;
  // The sections shown, as groupStash gives them.
  QList<std::pair<QString, QList<InventoryItem>>> shownSections() const;

  // Reads the stash and the brands again.
  void refresh();
  // The entry dialog: adds a new entry, or edits `existing`.
  void openEntryDialog(const std::optional<InventoryItem>& existing = std::nullopt);
  // Asks, then removes the entry.
  void removeEntry(const InventoryItem& item);
  // Opens the barcode page and reloads once it has closed.
  void openScanner();

 signals:
  // The screen's state changed (a load, a change or a filter).
  void stateChanged();

 private:
  void build();
  void rebuild();
  QWidget* makeTile(const InventoryItem& item, QWidget* parent);
  QWidget* makeEmptyView(QWidget* parent);

  EngineServices m_services;
  QList<InventoryItem> m_stash;
  QStringList m_brands;
  QString m_searchText;
  bool m_loading = true;
  std::optional<QString> m_error;
  bool m_wishlistOnly = false;
  bool m_lowStockOnly = false;
  quint64 m_loadGeneration = 0;

  QToolButton* m_scanButton = nullptr;
  QToolButton* m_refreshButton = nullptr;
  QPushButton* m_addButton = nullptr;
  QWidget* m_spinner = nullptr;
  QWidget* m_errorView = nullptr;
  QWidget* m_body = nullptr;
  QWidget* m_progressBar = nullptr;
  QLineEdit* m_search = nullptr;
  QPushButton* m_lowChip = nullptr;
  QPushButton* m_wishChip = nullptr;
  QLabel* m_count = nullptr;
  QVBoxLayout* m_sections = nullptr;
  QString m_emptyTitle;
};

}  // namespace velmorin::app
