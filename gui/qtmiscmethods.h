#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QGraphicsEffect;
class QLineEdit;
class QMenu;
class QWidget;

// Small operations the windows share. GUI thread only.
class QtMiscMethods : public QObject
{
    Q_OBJECT
public:
    // verbose: Qt's default message handler; otherwise qt_debug_output.
    static void set_qt_verbosity(bool verbose);
    // Drops Qt's debug, info, warning and critical messages; aborts on fatal.
    static void qt_debug_output(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // Lowers the widget's font size until the text is narrower (lower) than
    // available - margin, never below 1.
    static void adapt_container_for_text_width(const QString& text, QWidget& widget, int margin);
    static void adapt_container_for_text_width(const QString& text, int available, QWidget& widget,
                                               int margin);
    static void adapt_container_for_text_height(const QString& text, QWidget& widget, int margin);
    static void adapt_container_for_text_height(const QString& text, int available, QWidget& widget,
                                                int margin);

    // Gives every widget the font of the one with the smallest size.
    static void unify_font_size(std::vector<QWidget*>& widgets);

    // The folder chooser (folderchooser.h) with the focus listener paused;
    // the answer in Unicode form C, "" when cancelled.
    static QString choose_folder(QWidget* parent, QString title, QString startFolder);

    static void bring_window_to_front(QWidget* widget);
    static void show_and_activate(QWidget* widget);

    // The line edit's copy-and-paste menu; deletes itself when closed.
    static QMenu* generate_custom_popup_menu(QLineEdit* edit);

    // Shortens text with suffix until it fits the widget's width; true when
    // shortened.
    static bool truncate_text_for_container(QString& text, QWidget* widget, const QString& suffix,
                                            bool fromEnd);

    static void set_clipboard_text(const std::string& text, QWidget* widget);

    // Drop shadows are off everywhere: always null.
    static QGraphicsEffect* generate_shadow(int, int, unsigned, unsigned, unsigned, unsigned, unsigned);
};
