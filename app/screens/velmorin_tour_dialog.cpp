/*
 * Shows a guided tour as a modal dialog that pages through a fixed list of steps. The texts live
 * in static lists, one per tour, and the dialog keeps just an index into its list. Back and Next
 * move that index, after which the page is rebuilt from the step it points at. When the dialog
 * sits in an overlay, closing goes through the overlay, whose closed signal then makes the dialog
 * emit finished; without one, the dialog emits finished itself.
 */
#include "app/screens/velmorin_tour_dialog.h"

#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/velmorin_widgets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace velmorin::app {

// Serves as the visible heading and as the accessible name of both the dialog and its title label,
// so the two can't drift apart.
QString tourTitle(VelmorinTourKind kind) {
  return kind == VelmorinTourKind::home ? QStringLiteral("Getting started") : QStringLiteral("Pattern viewer tour");
}

// Both lists are built on the first call and live until the program ends, so callers may keep the
// returned reference and references to its steps. The list's length drives the dialog: the step
// counter, the Done label and the closing step follow from size(), so a step can be added or
// removed here without touching other code.
const QList<VelmorinTourStep>& tourSteps(VelmorinTourKind kind) {
  // The texts quote labels used elsewhere in the app, such as Fabric calculator, Project plan and
  // Take a tour. If one of those is renamed, its mention here has to change too. A step without a
  // fifth value keeps outlinedIcon at false.
  static const QList<VelmorinTourStep> home = {
      {QStringLiteral("Start with a pattern you own"),
       QStringLiteral("Choose Open a pattern… for a PDF, image, or OXS chart. Automatic detection tries first. Try "
                      "the sample lets you explore without choosing a private file."),
       QStringLiteral("You can stitch locally without signing in."), MaterialIcon::folderOpen},
      {QStringLiteral("Check the chart before stitching"),
       QStringLiteral("Compare the chart dimensions, symbols, and thread legend with your original. Import details "
                      "explains detection when available. Tune detection helps adjust imported chart and legend "
                      "regions."),
       QStringLiteral("A detected chart still needs your review. Keep the original pattern for instructions and "
                      "special stitch details."),
       MaterialIcon::factCheck, true},
      {QStringLiteral("Find your next stitch"),
       QStringLiteral("In the pattern viewer, zoom in until cells are comfortable to target. Tap or click a full "
                      "cross to mark or unmark it. Select a palette row to focus on that thread; Show all restores "
                      "the whole chart."),
       QStringLiteral("Take a tour in the viewer explains area marking, keyboard controls, and Undo without "
                      "changing your chart."),
       MaterialIcon::gridOn},
      {QStringLiteral("Use your stash first"),
       QStringLiteral("Add the floss you already have in Stash. Patterns keeps your pattern inventory. From a chart, "
                      "open More actions → Project plan to review remaining colors beside your recorded stash and "
                      "copy a checklist."),
       QStringLiteral("Having a color does not guarantee enough thread. Check any quantities you have not recorded. "
                      "Stitch counts do not measure thread length."),
       MaterialIcon::inventory2, true},
      {QStringLiteral("Plan a comfortable fabric cut"),
       QStringLiteral("Open Fabric calculator from Tools, or from an open chart’s More actions menu with its "
                      "dimensions filled in. Choose the fabric count, stitching over one or two, and your margin "
                      "per edge."),
       QStringLiteral("Over two on 28-count fabric gives 14 stitches per inch. Check your actual fabric and "
                      "finishing needs before cutting."),
       MaterialIcon::straighten},
      {QStringLiteral("Keep a copy of your work"),
       QStringLiteral("Imported editable charts use OXS, an open chart format. Keep backups of your library and "
                      "original patterns."),
       QStringLiteral("You can reopen this tour whenever you want from Take a tour."), MaterialIcon::backup},
  };
  // These steps describe the viewer's gestures and keys in detail, so a change to its key handling
  // or area marking needs a matching change of text.
  static const QList<VelmorinTourStep> viewer = {
      {QStringLiteral("Look around, then mark"),
       QStringLiteral("Drag to pan while area marking is off. Zoom in for a clear view; Larger cells and Smaller "
                      "cells are in the toolbar or More actions. Tap or click a full cross to mark or unmark it once "
                      "zoomed in."),
       QStringLiteral("Fit to screen restores an overview. Keep the original chart nearby for instructions and "
                      "special stitch details."),
       MaterialIcon::zoomIn},
      {QStringLiteral("Follow one thread"),
       QStringLiteral("Choose a palette row to highlight that thread. Show all restores every color. Remaining "
                      "colors hides completed palette rows. Next cluster helps move to another group of the "
                      "selected color."),
       QStringLiteral("Filtering changes your view; it does not recolor your pattern."), MaterialIcon::palette, true},
      {QStringLiteral("Mark an area deliberately"),
       QStringLiteral("Zoom in, then choose Mark area or Unmark area. Hold and drag a rectangle; releasing applies "
                      "that action to the stitches inside. With a thread filter, only that color is affected; Show "
                      "all affects every color. Turn area marking off to pan again."),
       QStringLiteral("Area marking includes fractional stitches, backstitch, and embellishments. A blended stitch "
                      "is marked as a whole. Use Undo in the result message to reverse the drag."),
       MaterialIcon::selectAll},
      {QStringLiteral("Stitch with the keyboard"),
       QStringLiteral("Click the chart to focus it, or press Tab to reach it. Arrow keys move the visible grid "
                      "cursor; Space toggles a full stitch’s progress. Keys 1–9 choose the numbered visible palette "
                      "rows; 0 shows all."),
       QStringLiteral("Palette numbers follow the rows you can see, including the Remaining colors view. Space skips "
                      "empty or hidden-color squares; it marks progress, not paint color."),
       MaterialIcon::keyboard, true},
      {QStringLiteral("Prepare from this project"),
       QStringLiteral("More actions → Project plan compares remaining colors with your recorded stash and can copy "
                      "a checklist. Fabric calculator starts with this chart’s dimensions. Keep backups of your OXS "
                      "library alongside the original pattern."),
       QStringLiteral("Check quantities missing from your stash. Stitch counts do not tell you how much thread you "
                      "need."),
       MaterialIcon::checklist},
  };
  return kind == VelmorinTourKind::home ? home : viewer;
}

// The 48 pixels are twice the vertical margin of 24 that showVelmorinTour sets, so the two belong
// together. A window 600 high gives 552, one 900 high is capped at 720, and one 150 high gives 120
// rather than 102.
int tourDialogMaxHeight(int windowHeight) { return std::clamp(windowHeight - 48, 120, 720); }

// Builds the frame that stays the same for the whole tour: heading, step line, scroll area and
// buttons. showStep comes last because it writes to the step line, the scroll area and both
// buttons, which must exist by then.
VelmorinTourDialog::VelmorinTourDialog(VelmorinTourKind kind, QWidget* parent) : QFrame(parent), m_kind(kind) {
  setProperty("velmorinRole", QStringLiteral("dialog"));
  // Lets the style sheet paint this widget's background.
  setAttribute(Qt::WA_StyledBackground, true);
  setAccessibleName(tourTitle(kind));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(12);

  auto* header = new QHBoxLayout();
  QLabel* title = makeLabel(tourTitle(kind), TextStyle::titleLarge, this);
  title->setAccessibleName(tourTitle(kind));
  // The stretch gives the title the spare width and so keeps the close button at the far edge.
  header->addWidget(title, 1);
  QToolButton* close = makeIconButton(MaterialIcon::close, QStringLiteral("Close tour"), this);
  connect(close, &QToolButton::clicked, this, &VelmorinTourDialog::closeTour);
  header->addWidget(close);
  layout->addLayout(header);

  m_stepLine = makeLabel(QString(), TextStyle::labelLarge, this);
  layout->addWidget(m_stepLine);

  m_scroll = new QScrollArea(this);
  // The page takes the width of the viewport. This matters because the horizontal scroll bar is
  // switched off below, so wider content could not be scrolled into view.
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area alone takes the spare height, so a long step scrolls while the header and the
  // buttons stay in sight.
  layout->addWidget(m_scroll, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  // The buttons are made without a parent; adding their row to the dialog's layout below makes
  // them its children.
  m_back = makeButton(ButtonKind::outlined, QStringLiteral("Back"));
  m_next = makeButton(ButtonKind::filled, QStringLiteral("Next"));
  connect(m_back, &QPushButton::clicked, this, &VelmorinTourDialog::goBack);
  connect(m_next, &QPushButton::clicked, this, &VelmorinTourDialog::goNext);
  buttons->addWidget(m_back);
  buttons->addWidget(m_next);
  layout->addLayout(buttons);
  showStep();
}

QString VelmorinTourDialog::stepLine() const { return m_stepLine->text(); }

// The width equals the maxWidth that showVelmorinTour gives the overlay.
QSize VelmorinTourDialog::sizeHint() const { return QSize(560, 520); }

// Callable from outside as well as from the button, so it guards the index itself and does nothing
// on the first step.
void VelmorinTourDialog::goBack() {
  if (m_step == 0) return;
  --m_step;
  showStep();
}

// On the last step this closes the tour and leaves the index alone. With six steps, index 5 gives
// 5 + 1 >= 6 and closes, while index 4 still moves on.
void VelmorinTourDialog::goNext() {
  if (m_step + 1 >= tourSteps(m_kind).size()) {
    closeTour();
    return;
  }
  ++m_step;
  showStep();
}

// In an overlay the dialog must not emit finished here: showVelmorinTour has tied that signal to
// the overlay's closed signal, and listeners would hear it twice.
void VelmorinTourDialog::closeTour() {
  if (ModalOverlay* overlay = ModalOverlay::of(this)) {
    overlay->dismiss();
  } else {
    emit finished();
  }
}

// Expects m_step to be a valid index, which goBack and goNext ensure. Call it after each change of
// m_step, since nothing else updates the page, the step line and the buttons.
void VelmorinTourDialog::showStep() {
  const QList<VelmorinTourStep>& steps = tourSteps(m_kind);
  const VelmorinTourStep& step = steps[m_step];
  m_stepLine->setText(QStringLiteral("Step %1 of %2").arg(m_step + 1).arg(steps.size()));
  // A new scroll area content for every step, so that each starts at its top.
  auto* content = new QWidget();
  // The page has no parent until setWidget takes it over. Its layout has to be in place before
  // that call, or the scroll area would not show the page.
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 4, 8, 4);
  layout->setSpacing(12);
  auto* icon = new QLabel(content);
  icon->setPixmap(materialIconPixmap(step.icon, 36, currentTheme().color(ColorRole::primary), step.outlinedIcon,
                                     devicePixelRatioF()));
  layout->addWidget(icon);
  QLabel* title = makeLabel(step.title, TextStyle::headlineSmall, content);
  title->setAccessibleName(step.title);
  layout->addWidget(title);
  layout->addWidget(makeLabel(step.body, TextStyle::bodyLarge, content));
  MessageBox* note = new MessageBox("infoBox", content);
  note->setText(step.note);
  layout->addWidget(note);
  // Takes up leftover height, so a short step stays at the top instead of spreading out.
  layout->addStretch(1);
  m_scroll->setWidget(content);  // deletes the previous step's content

  m_back->setEnabled(m_step > 0);
  // Uses the same test for the last step as goNext, so the button reads Done exactly when a click
  // closes the tour.
  m_next->setText(m_step + 1 == steps.size() ? QStringLiteral("Done") : QStringLiteral("Next"));
}

// An open tour is answered whatever its kind, without a comparison to the one asked for, and
// `closed` is not connected to it.
VelmorinTourDialog* showVelmorinTour(QWidget* context, VelmorinTourKind kind, std::function<void()> closed) {
  if (auto* open = ModalOverlay::openPanel<VelmorinTourDialog>(context)) return open;
  auto* dialog = new VelmorinTourDialog(kind);
  OverlayLayout layout;
  layout.maxWidth = 560;
  layout.sideMargin = 16;
  layout.verticalMargin = 24;
  layout.maxHeight = tourDialogMaxHeight;
  ModalOverlay* overlay = ModalOverlay::open(context, dialog, layout, true);
  // With the dialog as context, the connection ends when the dialog is destroyed, so the captured
  // pointer is not used after that. Listeners of finished run before the caller's callback, which
  // may be empty.
  QObject::connect(overlay, &ModalOverlay::closed, dialog, [dialog, closed = std::move(closed)] {
    emit dialog->finished();
    if (closed) closed();
  });
  return dialog;
}

}  // namespace velmorin::app
