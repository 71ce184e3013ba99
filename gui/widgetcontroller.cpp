/*
 * Opens a controller's widget as a plain window, a modal dialog or a popup. All three ways start
 * with getDialog(), which reuses the dialog the widget is or sits in and otherwise makes one;
 * finishDialog() then links the dialog's signals to the controller's. The opening method sets
 * style, modality or flags before it calls show(). The widget is only watched: its destruction
 * resets the pointer and is then announced.
 */
#include "gui/widgetcontroller.h"

#include "gui/popupplacement.h"
#include "gui/qtmiscmethods.h"
#include "gui/stylesheetdialog.h"
#include "gui/windowhints.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QLayout>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <iostream>

namespace {

// Widgets do not own the style they are given: one Fusion style for all
// the dialogs, owned by the application.
QStyle* fusion_style()
{
    // The application deletes the style as its parent, and the QPointer then reads null, so a
    // later application object gets a fresh one.
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        style->setParent(qApp);
    }
    return style.data();
}

} // namespace

WidgetController::WidgetController(QWidget* widget, QObject* parent) : QObject(parent)
{
    // setWidget() links clearWidget() first, and Qt calls slots in connection order, so widget()
    // is already null when widgetDestroyed() goes out.
    setWidget(widget);
    if (widget != nullptr)
        connect(widget, &QObject::destroyed, this, &WidgetController::widgetDestroyed);
}

WidgetController::WidgetController(QObject* parent) : WidgetController(nullptr, parent) {}

void WidgetController::setWidget(QWidget* widget)
{
    _widget = widget;
    if (widget != nullptr)
        connect(widget, &QObject::destroyed, this, &WidgetController::clearWidget);
}

void WidgetController::clearWidget()
{
    _widget = nullptr;
}

QDialog* WidgetController::getDialog() const
{
    // The open methods use the result unchecked, so a missing widget yields an empty dialog rather
    // than null.
    if (_widget == nullptr) {
        std::cout << "WidgetController::getDialog() - Warning: _widget is null, creating fallback dialog"
                  << std::endl;
        auto* fallback = new StyleSheetDialog(nullptr, {Qt::WA_DeleteOnClose}, Qt::WindowFlags());
        finishDialog(fallback, true);
        return fallback;
    }
    if (auto* dialog = qobject_cast<QDialog*>(_widget)) {
        finishDialog(dialog, false);
        return dialog;
    }
    // After a first call the widget sits in the dialog made below, which is found again here
    // instead of a second one being made.
    if (auto* dialog = qobject_cast<QDialog*>(_widget->window())) {
        finishDialog(dialog, false);
        return dialog;
    }
    auto* dialog = new StyleSheetDialog(nullptr, {Qt::WA_DeleteOnClose}, Qt::WindowFlags());
    if (dialog->layout() != nullptr)
        dialog->layout()->addWidget(_widget);
    else
        _widget->setParent(dialog);
    finishDialog(dialog, true);
    return dialog;
}

// Icon, fixed size and focus forwarding only for a dialog made here; the
// accepted/rejected links for any dialog, never twice.
void WidgetController::finishDialog(QDialog* dialog, bool created) const
{
    if (created) {
        dialog->setWindowIcon(QIcon(QStringLiteral(":/icons/logo")));
        windowhints::set_product_title(dialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowFlags((dialog->windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                               ~Qt::WindowContextHelpButtonHint);
        // Comes before setFixedSize(), so that the size frozen is the one the contents ask for.
        dialog->adjustSize();
        dialog->setFixedSize(dialog->size());
        if (auto* styled = qobject_cast<StyleSheetDialog*>(dialog))
            connect(styled, &StyleSheetDialog::focusLost, this, &WidgetController::focusLost);
    }
    connect(dialog, &QDialog::accepted, this, &WidgetController::accepted, Qt::UniqueConnection);
    connect(dialog, &QDialog::rejected, this, &WidgetController::rejected, Qt::UniqueConnection);
}

void WidgetController::openInDialog() const
{
    QDialog* dialog = getDialog();
    dialog->setStyle(fusion_style());
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        button->setFocusPolicy(Qt::NoFocus);
    windowhints::remove_maximize_button(dialog);
    dialog->show();
    dialog->activateWindow();
    dialog->raise();
}

void WidgetController::openInModal() const
{
    QDialog* dialog = getDialog();
    // Must precede show(), which returns at once; the outcome arrives through accepted() or
    // rejected().
    dialog->setModal(true);
    dialog->show();
}

void WidgetController::openInPopup(const QPoint& position) const
{
    QDialog* dialog = getDialog();
    connect(this, &WidgetController::focusLost, dialog, &QWidget::close, Qt::UniqueConnection);
    // Replaces all earlier flags and hides a visible window, so show() has to follow.
    dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    dialog->activateWindow();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    QtMiscMethods::show_and_activate(dialog);
    QtMiscMethods::show_and_activate(dialog->window());
    // A null point is one with x and y both 0: such a popup stays where it appeared.
    if (position.isNull())
        return;
    dialog->move(popupplacement::top_left(position, dialog->size(), popupplacement::application_screens()));
}
