/*
 * Helpers that fit text to widgets, build a line edit's context menu and wrap a few window and
 * application services. The width and height methods both end in shrink_until() and differ in what
 * they measure. The helpers keep no state of their own, but some change settings shared by the
 * whole application, such as the clipboard and Qt's message handler.
 */
#include "gui/qtmiscmethods.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/folderchooser.h"
#include "gui/fontmanager.h"
#include "gui/windowfocuslistener.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <cstdlib>
#include <functional>

namespace {

// The font's size in points, or in pixels for a pixel-sized font.
int font_size(const QFont& font)
{
    // pointSize() is -1 for a font set in pixels. set_font_size() makes the same test, so a size
    // read here is written back in the same unit.
    return font.pointSize() > 0 ? font.pointSize() : font.pixelSize();
}

void set_font_size(QFont& font, int size)
{
    if (font.pointSize() > 0)
        font.setPointSize(size);
    else
        font.setPixelSize(size);
}

void shrink_until(QWidget& widget, int limit, const std::function<int(const QFontMetrics&)>& measure)
{
    QFont font = widget.font();
    // A text exactly at the limit still shrinks. With a limit of 100 and widths of 112, 106 and 99
    // at sizes 12, 11 and 10, the loop stops at 10; at size 1 it gives up even if the text is too
    // large.
    while (measure(widget.fontMetrics()) >= limit) {
        const int size = font_size(font);
        if (size <= 1)
            return;
        set_font_size(font, size - 1);
        widget.setFont(font);
    }
}

QAction* add_entry(QMenu* menu, const char* key, QKeySequence::StandardKey shortcut, bool enabled)
{
    // A menu shows the part after the tab in its shortcut column. The action itself gets no
    // shortcut, so the keys stay with the line edit.
    const QString label = internationalizationmanager::get(QString::fromLatin1(key)) + QLatin1Char('\t') +
                          QKeySequence(shortcut).toString(QKeySequence::NativeText);
    QAction* action = menu->addAction(label);
    action->setEnabled(enabled);
    return action;
}

} // namespace

void QtMiscMethods::set_qt_verbosity(bool verbose)
{
    // A null handler brings back Qt's default output.
    qInstallMessageHandler(verbose ? nullptr : &QtMiscMethods::qt_debug_output);
}

void QtMiscMethods::qt_debug_output(QtMsgType type, const QMessageLogContext&, const QString&)
{
    // The message text is dropped in each case, but a fatal message must still end the process.
    if (type == QtFatalMsg)
        abort();
}

void QtMiscMethods::adapt_container_for_text_width(const QString& text, QWidget& widget, int margin)
{
    adapt_container_for_text_width(text, widget.width(), widget, margin);
}

void QtMiscMethods::adapt_container_for_text_width(const QString& text, int available, QWidget& widget,
                                                   int margin)
{
    shrink_until(widget, available - margin,
                 [&text](const QFontMetrics& metrics) { return metrics.boundingRect(text).width(); });
}

void QtMiscMethods::adapt_container_for_text_height(const QString& text, QWidget& widget, int margin)
{
    adapt_container_for_text_height(text, widget.height(), widget, margin);
}

void QtMiscMethods::adapt_container_for_text_height(const QString& text, int available, QWidget& widget,
                                                    int margin)
{
    shrink_until(widget, available - margin,
                 [&text](const QFontMetrics& metrics) { return metrics.boundingRect(text).height(); });
}

void QtMiscMethods::unify_font_size(std::vector<QWidget*>& widgets)
{
    if (widgets.empty())
        return;
    QFont kept = widgets.front()->font();
    for (const QWidget* widget : widgets) {
        // The whole font is kept, not just its size, so family and style are unified too: with 12,
        // 9 and 10 points, all widgets get the 9-point font.
        if (widget->font().pointSize() < kept.pointSize())
            kept = widget->font();
    }
    for (QWidget* widget : widgets)
        widget->setFont(kept);
}

QString QtMiscMethods::choose_folder(QWidget* parent, QString title, QString startFolder)
{
    windowfocuslistener* listener = windowfocuslistener::get_instance();
    // The listener is paused while the folder is chosen; an early return added before
    // start_listening() would leave it stopped.
    listener->stop_listening();
    const QString chosen = current_folder_chooser()->choose(parent, title, startFolder);
    listener->start_listening();
    // Form C joins a letter and a separate accent into one character, so the path compares equal
    // to its composed spelling.
    return chosen.normalized(QString::NormalizationForm_C);
}

void QtMiscMethods::bring_window_to_front(QWidget* widget)
{
    show_and_activate(widget);
}

void QtMiscMethods::show_and_activate(QWidget* widget)
{
    // The window has to be visible before it can be activated; showNormal() also ends a minimised
    // or maximised state.
    widget->showNormal();
    widget->activateWindow();
    widget->raise();
}

QMenu* QtMiscMethods::generate_custom_popup_menu(QLineEdit* edit)
{
    if (edit == nullptr)
        return nullptr;
    auto* menu = new QMenu(edit);
    menu->setObjectName(QStringLiteral("TolvanePopupMenu"));
    menu->setFont(fontmanager::get_instance()->getTiny1Font());

    const bool editable = !edit->isReadOnly();
    // Cut and copy stay off for a password field, whose echo mode isn't Normal.
    const bool selection_copyable = edit->hasSelectedText() && edit->echoMode() == QLineEdit::Normal;
    if (editable) {
        connect(add_entry(menu, "TV_GUI_POPUP_MENU_UNDO", QKeySequence::Undo, edit->isUndoAvailable()),
                &QAction::triggered, edit, &QLineEdit::undo);
        connect(add_entry(menu, "TV_GUI_POPUP_MENU_REDO", QKeySequence::Redo, edit->isRedoAvailable()),
                &QAction::triggered, edit, &QLineEdit::redo);
        menu->addSeparator();
        connect(add_entry(menu, "TV_GUI_POPUP_MENU_CUT", QKeySequence::Cut, selection_copyable),
                &QAction::triggered, edit, &QLineEdit::cut);
    }
    connect(add_entry(menu, "TV_GUI_POPUP_MENU_COPY", QKeySequence::Copy, selection_copyable),
            &QAction::triggered, edit, &QLineEdit::copy);
    if (editable) {
        const bool can_paste = !QApplication::clipboard()->text(QClipboard::Clipboard).isEmpty();
        connect(add_entry(menu, "TV_GUI_POPUP_MENU_PASTE", QKeySequence::Paste, can_paste),
                &QAction::triggered, edit, &QLineEdit::paste);
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    connect(add_entry(menu, "TV_GUI_POPUP_MENU_SELECT_ALL", QKeySequence::SelectAll, !edit->text().isEmpty()),
            &QAction::triggered, edit, &QLineEdit::selectAll);
    // The menu deletes itself on closing, so it serves one opening; the enabled states above were
    // read for that moment.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

bool QtMiscMethods::truncate_text_for_container(QString& text, QWidget* widget, const QString& suffix,
                                                bool fromEnd)
{
    const QFontMetrics metrics = widget->fontMetrics();
    QString copy = text;
    const int reserve = metrics.boundingRect(suffix).width() + 3;
    if (reserve >= widget->width())
        return false;
    bool shortened = false;
    for (;;) {
        // Room for the suffix is asked of uncut text too: in a widget 100 wide with a reserve of
        // 15, text up to 85 wide is left alone and the result is false.
        if (widget->width() >= metrics.boundingRect(copy).width() + reserve) {
            if (shortened)
                text = fromEnd ? copy + suffix : suffix + copy;
            return shortened;
        }
        // Here false means that nothing fits; text is unchanged, just as when no cut was needed.
        if (copy.size() <= 1)
            return false;
        if (fromEnd)
            copy.chop(1);
        else
            copy.remove(0, 1);
        shortened = true;
    }
}

void QtMiscMethods::set_clipboard_text(const std::string& text, QWidget*)
{
    // The bytes are read as UTF-8.
    QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

QGraphicsEffect* QtMiscMethods::generate_shadow(int, int, unsigned, unsigned, unsigned, unsigned, unsigned)
{
    return nullptr;
}
