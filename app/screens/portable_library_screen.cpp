/*
 * Shows the chart projects held in a PortableProjectStore and runs the actions on them. Importing,
 * creating, opening, removing, backing up and restoring go through operation(), which turns m_busy
 * on, runs a task that returns a QFuture<void>, reads the library again with load() and turns
 * m_busy off last. refresh() draws the widgets from m_projects, m_query, m_error and m_busy, so
 * code that changes one of these calls refresh() afterwards. The screen edits no charts itself: it
 * passes bytes, charts or projects to the functions of portable_open or to a route and waits for
 * the future they return.
 */
#include "app/screens/portable_library_screen.h"

#include "app/portable/portable_library_backup.h"
#include "app/screens/portable_open.h"
#include "app/theme/app_theme.h"
#include "app/util/future_watch.h"
#include "app/util/task.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/dialog_card.h"
#include "app/widgets/form_field.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/portable_download_native.h"
#include "app/widgets/router.h"
#include "app/widgets/routes.h"
#include "app/widgets/velmorin_widgets.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>
#include <utility>

namespace velmorin::app {
namespace {

// importChart() uses this list in two ways: as the whole choice for a photo, and after oxs and pdf
// for a chart import.
const QStringList kPhotoExtensions = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                      QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp"),
                                      QStringLiteral("tif"), QStringLiteral("tiff")};

// The result of a task that ends early without a failure, such as a cancelled file dialog.
// operation() still reads the library again after it.
QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

// Drops the value of a future so that it fits operation(). A failure skips the empty then() and
// stays in the returned future, so its message still reaches the screen. T cannot be void, because
// the lambda takes a const T&.
template <class T>
QFuture<void> ended(QFuture<T> future) {
  return future.then([](const T&) {});
}

// Gives a task one way to report a problem it finds before asynchronous work starts: operation()
// treats this future like one that failed later.
QFuture<void> failedWith(const QString& message) {
  return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(PortableChartError(message.toStdString())));
}

// "2025-03-01 14:05:09.120", with six digits of the fraction when the
// microseconds are not zero.
QString savedTime(const ProjectTime& time) {
  const qint64 us = time.microseconds();
  // Integer division rounds toward zero, which would put times before 1970 in the wrong
  // millisecond. Subtracting 999 first rounds down instead: -1 us gives -1000 / 1000 = -1 ms,
  // where plain division would give 0.
  const qint64 ms = us >= 0 ? us / 1000 : (us - 999) / 1000;
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  // The remainder takes the sign of us, so a million is added and the remainder taken again to
  // land in 0 to 999999. For -1 us this gives 999999, which matches the second that the rounding
  // down above selects.
  const qint64 fraction = ((us % 1'000'000) + 1'000'000) % 1'000'000;
  // A fraction of 120000 us prints as "120" and one of 120500 us as "120500". The zero padding
  // keeps small values in place: 5000 us becomes "005", not "5".
  const QString digits = fraction % 1000 == 0 ? QStringLiteral("%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'))
                                              : QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
  // The format stops at the point after the seconds because the digits computed above follow it;
  // the milliseconds of QDateTime could not show six places.
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")) + digits;
}

// One saved project in the list; a click on it (not on its remove button) opens it.
class ProjectRow : public QFrame {
 public:
  ProjectRow(std::function<void()> open, QWidget* parent) : QFrame(parent), m_open(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled()) m_open();
    QFrame::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> m_open;
};

}  // namespace

// Has to run before a PortableLibraryRoute is opened. A new screen is built for each opening, on
// the store the route carries, and the opening itself is not used since this page hands back no
// result.
void PortableLibraryScreen::registerRoutes() {
  Router::registerPage<PortableLibraryRoute>(
      [](const PortableLibraryRoute& route, RouteOpening<PortableLibraryRoute>&) -> QWidget* {
        return new PortableLibraryScreen(route.store);
      });
}

// The default picker and save target are set first, so that setFilePicker() and setSaveTarget()
// can replace them later. buildUi() comes before load() because the result of load() is shown by
// refresh(), which uses the widgets without testing them. This first read does not set m_busy, so
// the buttons can be used while it runs.
PortableLibraryScreen::PortableLibraryScreen(PortableProjectStore store, QWidget* parent)
    : QWidget(parent), m_store(std::move(store)) {
  setObjectName(QStringLiteral("portableLibraryScreen"));
  m_saveTarget = desktopTextSaveTarget(this);
  // The two ways of getting no bytes stay apart: a cancelled dialog returns nothing at all, while
  // a file that cannot be opened returns its name without bytes, so that importChart() can report
  // it.
  m_pickFile = [this](const QStringList& extensions) -> std::optional<PickedFile> {
    QStringList patterns;
    // Builds the dialog's name filter from bare extensions: "oxs" and "pdf" become "Files (*.oxs
    // *.pdf)".
    for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (path.isEmpty()) return std::nullopt;
    PickedFile picked{QFileInfo(path).fileName(), std::nullopt};
    QFile file(path);
    // An empty file that opens gives an empty byte array, which still counts as read.
    if (file.open(QIODevice::ReadOnly)) picked.bytes = file.readAll();
    return picked;
  };
  buildUi();
  load();
}

// Creates the widgets once; later changes go through refresh(). The object names set here and in
// refresh() identify the widgets from outside, so renaming one can break a lookup by name.
void PortableLibraryScreen::buildUi() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* appBar = new AppBar(QStringLiteral("Saved chart projects"), true, this);
  m_refresh = makeIconButton(MaterialIcon::refresh, QStringLiteral("Refresh library"), appBar);
  m_refresh->setObjectName(QStringLiteral("refreshLibrary"));
  // Reads the list directly and not through operation(), so the screen does not turn busy for it.
  // The test keeps this read from overlapping with a running operation, which ends with a read of
  // its own.
  connect(m_refresh, &QToolButton::clicked, this, [this] {
    if (!m_busy) load();
  });
  appBar->addAction(m_refresh);
  m_menuButton = makeIconButton(MaterialIcon::moreVert, QStringLiteral("Library backups"), appBar);
  m_menuButton->setObjectName(QStringLiteral("libraryMenu"));
  // The button has no action of its own, so a press opens the menu at once. refresh() does not
  // disable this button: an entry chosen while the screen is busy is ignored by the m_busy test in
  // operation().
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
  auto* menu = new QMenu(m_menuButton);
  QAction* backup = menu->addAction(QStringLiteral("Download library backup"));
  connect(backup, &QAction::triggered, this, &PortableLibraryScreen::downloadLibraryBackup);
  QAction* restore = menu->addAction(QStringLiteral("Restore project or library backup as copies"));
  connect(restore, &QAction::triggered, this, &PortableLibraryScreen::restoreBackup);
  m_menuButton->setMenu(menu);
  appBar->addAction(m_menuButton);
  layout->addWidget(appBar);

  // makeScrollingColumn() returns the layout for the content and hands out the scroll area through
  // the pointer. The area goes into the outer layout with stretch 1, so it takes the height that
  // the app bar leaves.
  QScrollArea* area = nullptr;
  QVBoxLayout* column = makeScrollingColumn(this, &area, 10);
  column->setContentsMargins(16, 12, 16, 16);
  layout->addWidget(area, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  // Makes a button, connects it and adds it to m_actions, the list that refresh() walks to disable
  // these buttons during an operation. An action button created without this helper would stay
  // enabled. Capturing by reference is fine here because the helper is used only inside buildUi();
  // run itself is moved into the connection.
  const auto action = [&](ButtonKind kind, const QString& label, MaterialIcon icon, const char* name,
                          std::function<void()> run) {
    QPushButton* button = makeButton(kind, label, icon, this);
    button->setObjectName(QLatin1String(name));
    connect(button, &QPushButton::clicked, this, std::move(run));
    buttons->addWidget(button);
    m_actions.append(button);
  };
  action(ButtonKind::filled, QStringLiteral("Import a chart"), MaterialIcon::folderOpen, "importChart",
         [this] { importChart(false); });
  action(ButtonKind::outlined, QStringLiteral("Create a chart"), MaterialIcon::add, "createChart",
         [this] { createBlank(); });
  action(ButtonKind::outlined, QStringLiteral("Photo to pattern"), MaterialIcon::image, "photoToPattern",
         [this] { importChart(true); });
  action(ButtonKind::outlined, QStringLiteral("Try sample"), MaterialIcon::science, "trySample",
         [this] { trySample(); });
  buttons->addStretch();
  column->addLayout(buttons);

  QLabel* note = makeLabel(QStringLiteral("Editable project copies stay on this device. Your original charts and native "
                                          "project library remain available."),
                           TextStyle::bodyMedium, this);
  note->setWordWrap(true);
  column->addWidget(note);

  m_search = new QLineEdit(this);
  m_search->setObjectName(QStringLiteral("findSavedChart"));
  m_search->setPlaceholderText(QStringLiteral("Find a saved chart"));
  m_search->setAccessibleName(QStringLiteral("Find a saved chart"));
  m_search->setClearButtonEnabled(true);
  // The link runs both ways: typing calls setQuery(), and setQuery() called from code writes into
  // this field.
  connect(m_search, &QLineEdit::textChanged, this, &PortableLibraryScreen::setQuery);
  column->addWidget(m_search);

  m_busyBar = new QProgressBar(this);
  // An empty range makes the bar move without showing a share of the work, as the length of an
  // operation is unknown.
  m_busyBar->setRange(0, 0);
  m_busyBar->setTextVisible(false);
  m_busyBar->setFixedHeight(4);
  m_busyBar->hide();
  column->addWidget(m_busyBar);

  m_errorLabel = makeLabel(QString(), TextStyle::bodyMedium, this);
  m_errorLabel->setObjectName(QStringLiteral("libraryError"));
  m_errorLabel->setWordWrap(true);
  m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_errorLabel->hide();
  column->addWidget(m_errorLabel);

  m_empty = makeLabel(QStringLiteral("Import or create a chart to start stitching."), TextStyle::bodyLarge, this);
  m_empty->setObjectName(QStringLiteral("libraryEmpty"));
  m_empty->setAlignment(Qt::AlignCenter);
  column->addWidget(m_empty);

  // The rows have a layout of their own so that refresh() can empty it without touching the
  // widgets above.
  m_rows = new QVBoxLayout;
  m_rows->setSpacing(6);
  column->addLayout(m_rows);
  column->addStretch();
  // Needs the widgets created above. m_projects is still empty at this point, so the empty label
  // shows until the first load() brings projects.
  refresh();
}

// With a search text, the title is read by parsing the project's chart again on each call, so the
// cost grows with the library and the size of its charts. The text is not trimmed: a single space
// matches the titles that contain a space.
QList<PortableProject> PortableLibraryScreen::shownProjects() const {
  const QString query = m_query.toLower();
  QList<PortableProject> shown;
  for (const PortableProject& project : m_projects) {
    // Without a search text the charts are not parsed here, so projects whose chart cannot be read
    // are listed too.
    if (query.isEmpty()) {
      shown.append(project);
      continue;
    }
    // A chart that cannot be read has no title to compare, so a search leaves its project out. One
    // bad project must not end the search for the others.
    try {
      if (PortableChart::fromOxsUtf8(project.oxs).title().toLower().contains(query)) shown.append(project);
    } catch (const PortableChartError&) {
    }
  }
  return shown;
}

// Brings the widgets in line with the state and builds the rows anew, so changes made directly to
// a row are lost at the next call. It runs after each change of the search text as well as around
// operations.
void PortableLibraryScreen::refresh() {
  for (QPushButton* button : m_actions) button->setEnabled(!m_busy);
  m_refresh->setEnabled(!m_busy);
  m_search->setEnabled(true);
  m_busyBar->setVisible(m_busy);
  m_errorLabel->setVisible(m_error.has_value());
  m_errorLabel->setText(m_error.value_or(QString()));
  // The color is taken from the current theme at each call, so a changed theme shows from the next
  // refresh on.
  m_errorLabel->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(currentTheme().color(ColorRole::error))));

  while (QLayoutItem* item = m_rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QList<PortableProject> shown = shownProjects();
  // The same label serves an empty library and a search without a match.
  m_empty->setVisible(shown.isEmpty());
  for (const PortableProject& project : shown) {
    // Each row reads its chart from the project's text; the screen keeps no charts.
    QString title = QStringLiteral("Untitled chart");
    QString subtitle;
    // A project whose chart cannot be read still gets a row, with the fallback title and the
    // reason as its subtitle, so that the user sees it and can remove it. The lines end in a line
    // break because the time of saving follows in both cases.
    try {
      const PortableChart chart = PortableChart::fromOxsUtf8(project.oxs);
      title = chart.title();
      subtitle = QStringLiteral("%1 \u00d7 %2 \u00b7 %3/%4 stitches and details completed\n")
                     .arg(chart.width())
                     .arg(chart.height())
                     .arg(chart.completed())
                     .arg(chart.marks().size());
    } catch (const PortableChartError& problem) {
      subtitle = QString::fromUtf8(problem.what()) + QLatin1Char('\n');
    }
    subtitle += QStringLiteral("Saved ") + savedTime(project.updatedAt);

    // The lambda keeps its own copy of the project, since the list being walked is local to this
    // call.
    auto* row = new ProjectRow([this, project] { openProject(project); }, this);
    row->setObjectName(QStringLiteral("savedProject"));
    row->setProperty("projectId", project.id);
    row->setProperty("role", QStringLiteral("card"));
    // Disabling the row also disables the remove button inside it, and ProjectRow tests
    // isEnabled() before it opens.
    row->setEnabled(!m_busy);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 8, 8);
    auto* icon = new QLabel(row);
    icon->setPixmap(materialIconPixmap(MaterialIcon::gridOn, 24, currentTheme().color(ColorRole::primary)));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = makeLabel(title, TextStyle::titleMedium, row);
    titleLabel->setObjectName(QStringLiteral("savedProjectTitle"));
    texts->addWidget(titleLabel);
    QLabel* subtitleLabel = makeLabel(subtitle, TextStyle::bodySmall, row);
    subtitleLabel->setObjectName(QStringLiteral("savedProjectSubtitle"));
    texts->addWidget(subtitleLabel);
    line->addLayout(texts, 1);
    QToolButton* remove = makeIconButton(MaterialIcon::deleteOutline, QStringLiteral("Remove saved project"), row);
    remove->setObjectName(QStringLiteral("removeSavedProject"));
    connect(remove, &QToolButton::clicked, this, [this, project] { removeProject(project); });
    line->addWidget(remove);
    m_rows->addWidget(row);
  }
  // Sent after each refresh, even when nothing visible changed. A slot that calls setQuery() or
  // reload() in answer to it needs a condition of its own to stop.
  emit stateChanged();
}

void PortableLibraryScreen::setQuery(const QString& query) {
  // Stored before the field is touched: setText() emits textChanged, which calls this method again
  // with the same text. That inner call finds the field equal and does not set it again, which
  // ends the loop.
  m_query = query;
  if (m_search->text() != query) m_search->setText(query);
  refresh();
}

// Reads the store and shows the result. The returned future ends after the list or the error has
// been put on the screen, and operation() relies on this order to place its own error last.
QFuture<void> PortableLibraryScreen::load() {
  QPointer<PortableLibraryScreen> self(this);
  return Task(this, m_store.load())
      .then([self](const PortableLibrary& library) {
        self->m_projects = library.projects;
        // Projects that could not be read stay in the file as they were; say so.
        if (library.problems.isEmpty()) {
          self->m_error.reset();
        } else {
          // Problems with single projects do not make the read fail: the readable projects are
          // listed and the problems are joined into one message above them.
          self->m_error = library.problems.join(QLatin1Char(' '));
        }
        self->refresh();
      })
      .future()
      .onFailed(this, [self](const std::exception& failure) {
        if (!self) return;
        self->m_error = QStringLiteral("The library could not be read. Existing data was not replaced. ") +
                        QString::fromUtf8(failure.what());
        self->refresh();
      });
}

// Drops the future; a caller that needs to know when the read is over can listen to
// stateChanged().
void PortableLibraryScreen::reload() { load(); }

// Runs one task with the screen busy, then reads the library again whether the task succeeded or
// not. A call made while another task runs is dropped, not queued.
void PortableLibraryScreen::operation(std::function<QFuture<void>()> task) {
  if (m_busy) return;
  // Set before the task is called, because a task may open a file dialog that processes events
  // while it waits. Clicks arriving then find the screen busy.
  m_busy = true;
  m_error.reset();
  refresh();
  QFuture<void> running;
  // A task can throw before it has a future to return, for example while a backup is being
  // checked. Turning the exception into a failed future leaves one path for both kinds of failure.
  try {
    running = task();
  } catch (...) {
    running = QtFuture::makeExceptionalFuture<void>(std::current_exception());
  }
  QPointer<PortableLibraryScreen> self(this);
  whenFinished(running, this, [self](std::exception_ptr error, const QFuture<void>&) {
    if (!self) return;
    // The error of load() is ignored here because load() has already put it into m_error.
    whenFinished(self->load(), self.data(), [self, error](std::exception_ptr, const QFuture<void>&) {
      if (!self) return;
      // Has to come after load(), which clears or replaces m_error. Set earlier, the message of
      // the failed task would be gone before the user saw it.
      if (error) self->m_error = exceptionText(error);
      self->m_busy = false;
      self->refresh();
    });
  });
}

// The file is picked inside the operation, so the screen is already busy while the dialog is open.
void PortableLibraryScreen::importChart(bool photo) {
  operation([this, photo]() -> QFuture<void> {
    QStringList extensions = kPhotoExtensions;
    if (!photo) extensions = QStringList{QStringLiteral("oxs"), QStringLiteral("pdf")} + kPhotoExtensions;
    const std::optional<PickedFile> picked = m_pickFile(extensions);
    // Cancelling is no failure and shows no message; a file that was picked but not read does.
    if (!picked) return ready();
    if (!picked->bytes) return failedWith(QStringLiteral("The selected file could not be read."));
    const qsizetype dot = picked->name.lastIndexOf(QLatin1Char('.'));
    // "Rose.Final.PDF" gives "pdf". A name without a dot is taken whole, so "chart" gives "chart",
    // which openPortableBytes() then handles as a picture.
    const QString extension = (dot < 0 ? picked->name : picked->name.mid(dot + 1)).toLower();
    PortableOpening opening;
    opening.filename = picked->name;
    opening.photo = photo;
    opening.store = m_store;
    opening.saveTarget = m_saveTarget;
    return openPortableBytes(this, *picked->bytes, extension, std::move(opening));
  });
}

void PortableLibraryScreen::trySample() {
  operation([this]() -> QFuture<void> {
    QFile sample(QStringLiteral(":/assets/sample.oxs"));
    if (!sample.open(QIODevice::ReadOnly)) return failedWith(QStringLiteral("The sample chart could not be read."));
    PortableOpening opening;
    opening.filename = QStringLiteral("sample.oxs");
    // No save target is set: it serves the download button of the review dialog, and OXS bytes are
    // opened without that review.
    opening.store = m_store;
    return openPortableBytes(this, sample.readAll(), QStringLiteral("oxs"), std::move(opening));
  });
}

void PortableLibraryScreen::createBlank() {
  // The dialog opens outside operation(), so the screen is not busy while the user types. This
  // test only keeps the dialog from opening during a running operation; operation() tests again on
  // Create.
  if (m_busy) return;
  DialogCard card = makeDialogCard(QStringLiteral("blankChartDialog"), QStringLiteral("Create a blank chart"), false);
  const auto field = [&](const QString& label, const char* name, const QString& start, bool numeric) {
    auto* f = new FormField(label, card.panel);
    f->setObjectName(QLatin1String(name));
    f->setText(start);
    // The hint affects input methods such as on-screen keyboards and does not stop other text, so
    // accept still checks the numbers.
    if (numeric) f->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    card.content->addWidget(f);
    return f;
  };
  FormField* title = field(QStringLiteral("Chart title"), "blankTitle", QStringLiteral("My chart"), false);
  FormField* columns = field(QStringLiteral("Columns (1\u20138192)"), "blankColumns", QStringLiteral("40"), true);
  FormField* rows = field(QStringLiteral("Rows (1\u20138192)"), "blankRows", QStringLiteral("40"), true);
  QLabel* error = makeLabel(QString(), TextStyle::bodySmall, card.panel);
  error->setObjectName(QStringLiteral("blankError"));
  error->setWordWrap(true);
  error->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(currentTheme().color(ColorRole::error))));
  error->hide();
  card.content->addWidget(error);
  QPushButton* cancel = addCardAction(card, ButtonKind::text, QStringLiteral("Cancel"), "blankCancel");
  QPushButton* create = addCardAction(card, ButtonKind::filled, QStringLiteral("Create"), "blankCreate");
  ModalOverlay* overlay = openCard(this, card, 400);
  title->edit()->setFocus();
  QPointer<PortableLibraryScreen> self(this);
  connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  const auto accept = [=] {
    // Returns 0 for text that is no whole number or is out of range. This cannot be mistaken for a
    // size, as the smallest is 1: " 40 " gives 40, while "0" and "4x" give 0.
    const auto side = [](const QString& text) {
      bool ok = false;
      const int value = text.trimmed().toInt(&ok);
      return ok && value >= 1 && value <= PortableChart::kMaxSide ? value : 0;
    };
    const int width = side(columns->text()), height = side(rows->text());
    if (width == 0 || height == 0) {
      error->setText(QStringLiteral("Enter dimensions from 1 to 8192."));
      error->show();
      overlay->updatePlacement();
      return;
    }
    // The texts are read before dismiss(), since the fields belong to the dialog that it closes.
    const QString name = title->text().trimmed();
    overlay->dismiss();
    if (!self) return;
    self->operation([self, width, height, name]() -> QFuture<void> {
      // The chart is made inside the task, so an exception from it becomes the screen's error
      // message.
      const PortableChart chart = PortableChart::blank(width, height, name);
      return openPortableChart(self, chart, std::nullopt, self->m_store);
    });
  };
  connect(create, &QPushButton::clicked, overlay, accept);
  // Submitting from one of the three fields does the same as the Create button, including the
  // checks.
  for (FormField* f : {title, columns, rows}) connect(f, &FormField::submitted, overlay, accept);
}

// The task holds its own copy of the project because operation() rebuilds the rows, and with them
// the copy that a row passed in, before it calls the task. The page's result is dropped: the read
// after the operation picks up what was saved.
void PortableLibraryScreen::openProject(const PortableProject& project) {
  operation([this, project]() -> QFuture<void> {
    return ended(openRoute(this, PortableChartRoute{project, std::nullopt, m_store}));
  });
}

void PortableLibraryScreen::removeProject(const PortableProject& project) {
  if (m_busy) return;
  DialogCard card = makeDialogCard(QStringLiteral("removeProjectDialog"), QStringLiteral("Remove saved project?"), false);
  addText(card.content,
          QStringLiteral("This removes the local project and its progress. Download a backup first if you want to keep "
                         "it."),
          card.panel);
  QPushButton* cancel = addCardAction(card, ButtonKind::text, QStringLiteral("Cancel"), "removeCancel");
  QPushButton* remove = addCardAction(card, ButtonKind::filled, QStringLiteral("Remove"), "removeConfirm");
  ModalOverlay* overlay = openCard(this, card, 400);
  QPointer<PortableLibraryScreen> self(this);
  connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  // Only the id goes into the confirmation, as the store needs no more to remove the project. The
  // operation starts after the dialog is dismissed, and not at all if the screen has gone.
  connect(remove, &QPushButton::clicked, overlay, [overlay, self, id = project.id] {
    overlay->dismiss();
    if (self) self->operation([self, id] { return ended(self->m_store.remove(id)); });
  });
}

// Reads the store again and does not use m_projects, so the backup follows what is stored now and
// is not narrowed by the search.
void PortableLibraryScreen::downloadLibraryBackup() {
  operation([this]() -> QFuture<void> {
    QPointer<PortableLibraryScreen> self(this);
    return Task(this, m_store.load())
        .then([self](const PortableLibrary& library) {
          // A cancelled save dialog is no failure.
          return ended(downloadBytes(kLibraryBackupFileName, portableLibraryBackup(library.projects), self->m_saveTarget));
        })
        .future();
  });
}

// An exception thrown while the backup is checked is caught by operation() and shown there, and
// m_store.restore() is then not called.
void PortableLibraryScreen::restoreBackup() {
  operation([this]() -> QFuture<void> {
    const std::optional<PickedFile> picked = m_pickFile({QStringLiteral("json")});
    if (!picked || !picked->bytes) return ready();
    // Everything is checked before the first project is stored.
    return ended(m_store.restore(restoredPortableProjects(*picked->bytes)));
  });
}

}  // namespace velmorin::app
