/*
 * Stacks a label, a line edit, a hint and an error line, where the last two take room only while
 * shown. The rule runs only when validate is called, not on typing, so a shown error stays until
 * the next validate or clearError. Return in the edit is passed on as submitted without
 * validating.
 */
#include "app/widgets/form_field.h"

#include "app/widgets/velmorin_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velmorin::app {

FormField::FormField(const QString& label, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  m_label = makeLabel(label, TextStyle::bodySmall, this);
  m_label->setProperty("velmorinRole", QStringLiteral("fieldHint"));
  m_edit = new QLineEdit(this);
  m_edit->setAccessibleName(label);
  m_edit->setFont(textStyle(TextStyle::bodyLarge));
  m_label->setBuddy(m_edit);
  m_hint = makeLabel(QString(), TextStyle::bodySmall, this);
  m_hint->setProperty("velmorinRole", QStringLiteral("fieldHint"));
  m_hint->hide();
  m_error = makeLabel(QString(), TextStyle::bodySmall, this);
  m_error->setProperty("velmorinRole", QStringLiteral("fieldError"));
  m_error->hide();
  layout->addWidget(m_label);
  layout->addWidget(m_edit);
  layout->addWidget(m_hint);
  layout->addWidget(m_error);
  connect(m_edit, &QLineEdit::returnPressed, this, &FormField::submitted);
}

QString FormField::text() const { return m_edit->text(); }
void FormField::setText(const QString& text) { m_edit->setText(text); }

void FormField::setHint(const QString& hint) {
  m_hint->setText(hint);
  m_hint->setVisible(!hint.isEmpty());
}

void FormField::setPasswordMode(bool hidden) { m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal); }

bool FormField::validate() {
  // A field without a rule passes. The rule answers a message to fail and nullopt to pass, so even
  // an empty message counts as a failure.
  const std::optional<QString> message = m_rule ? m_rule(text()) : std::nullopt;
  m_error->setText(message.value_or(QString()));
  m_error->setVisible(message.has_value());
  return !message.has_value();
}

void FormField::clearError() {
  m_error->clear();
  m_error->hide();
}

// isHidden reads the label's own flag, so the message is also reported while the field's window is
// not on screen.
QString FormField::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

}  // namespace velmorin::app
