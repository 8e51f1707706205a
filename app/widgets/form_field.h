// A labelled text field with an optional hint line and its rule's message
// under it.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace velmorin::app {

class FormField : public QWidget {
  Q_OBJECT
 public:
  using Rule = std::function<std::optional<QString>(const QString&)>;

  FormField(const QString& label, QWidget* parent = nullptr);

  QLineEdit* edit() const { return m_edit; }
  QString text() const;
  void setText(const QString& text);
  void setHint(const QString& hint);  // empty: no hint line
  void setRule(Rule rule) { m_rule = std::move(rule); }
  void setPasswordMode(bool hidden);
  // Checks the rule and shows its message; true when the text passes.
  bool validate();
  void clearError();
  QString errorText() const;

 signals:
  void submitted();

 private:
  QLabel* m_label;
  QLineEdit* m_edit;
  QLabel* m_hint;
  QLabel* m_error;
  Rule m_rule;
};

}  // namespace velmorin::app
