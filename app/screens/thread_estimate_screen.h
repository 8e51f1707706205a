// The thread estimate page: the skeins still needed for the full crosses not
// yet completed, colour by colour, following every change of the fabric
// count, the fabric threads stitched over, the skein length, the allowance
// and each colour's strands; "Copy estimate" puts the estimate on the
// clipboard as text. A page over its state object (ThreadEstimate), opened
// with ThreadEstimateRoute.
#pragma once

#include "app/documents/thread_estimate.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace velmorin::app {

class FormField;

class ThreadEstimateScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ThreadEstimateScreen(ThreadEstimateInputs inputs, QWidget* parent = nullptr);
  // The page of ThreadEstimateRoute.
  static void registerRoutes();

  ThreadEstimate& state() { return *m_state; }
  FormField* fabricCountField() const { return m_count; }
  QComboBox* overSelector() const { return m_over; }
  FormField* skeinMetresField() const { return m_metres; }
  FormField* allowanceField() const { return m_allowance; }
  // The error line shown while the fields do not read.
  QLabel* invalidLine() const { return m_invalid; }
  QPushButton* copyButton() const { return m_copy; }
  // One card per colour with full crosses remaining, in palette order.
  struct ColorCard {
    int index = 0;
    QComboBox* strands = nullptr;
    QLabel* skeins = nullptr;
  };
  const QList<ColorCard>& colorCards() const { return m_cards; }

  // Puts the estimate on the clipboard and says so.
  void copyEstimate();

 private:
  void refresh();

  ThreadEstimate* m_state;
  FormField* m_count = nullptr;
  QComboBox* m_over = nullptr;
  FormField* m_metres = nullptr;
  FormField* m_allowance = nullptr;
  QLabel* m_invalid = nullptr;
  QList<ColorCard> m_cards;
  QPushButton* m_copy = nullptr;
};

}  // namespace velmorin::app
