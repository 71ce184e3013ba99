/*
 * Base for dialogs that load a style sheet and apply it to the whole application. The path is
 * shared by all instances, and each construction sets it back to the built-in sheet and loads
 * that. With the developer switch on, a key press reloads the sheet and a dropped file replaces
 * it.
 */
#include "gui/stylesheetdialog.h"

#include "gui/styling.h"
#include "resources/resources_init.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QStyleOption>
#include <QUrl>

QString StyleSheetDialog::_stylesheetPath;

namespace {

const QString application_sheet = QStringLiteral(":/style/global_mac");

// The first dragged or dropped local file that is a style sheet; "" if none.
QString style_sheet_file(const QMimeData* data)
{
    if (data == nullptr)
        return QString();
    for (const QUrl& url : data->urls()) {
        // Empty for a URL that is not a local file, so such entries match neither ending.
        const QString path = url.toLocalFile();
        if (path.endsWith(QLatin1String(".qss"), Qt::CaseInsensitive) ||
            path.endsWith(QLatin1String(".css"), Qt::CaseInsensitive))
            return path;
    }
    return QString();
}

} // namespace

StyleSheetDialog::StyleSheetDialog(QWidget* parent, QList<Qt::WidgetAttribute> attributes,
                                   const Qt::WindowFlags& flags)
    : QDialog(parent, flags)
{
    // Comes before loadStyleSheet, which reads its sheet from a resource path.
    init_ruved_resources();
    setAcceptDrops(developerHooksEnabled());
    _stylesheetPath = application_sheet;
    loadStyleSheet();
    for (const Qt::WidgetAttribute attribute : attributes)
        setAttribute(attribute, true);
}

// An unset or non-numeric variable reads as 0, so only the value 1 turns the hooks on.
bool StyleSheetDialog::developerHooksEnabled()
{
    // Whatever the build: a sheet dropped on a window must not restyle the
    // program unless a developer asked for it.
    return qEnvironmentVariableIntValue("RUVED_STYLE_DEV") == 1;
}

// A sheet that cannot be opened leaves the current one in force.
void StyleSheetDialog::loadStyleSheet()
{
    QFile file(_stylesheetPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    // The text ends at the first zero byte, if there is one; indexOf gives -1 when there is none
    // and all bytes are used.
    const int end = bytes.indexOf('\0');
    qApp->setStyleSheet(QString::fromUtf8(end < 0 ? bytes : bytes.left(end)));
    repaint();
}

void StyleSheetDialog::setStyleSheetPath(const QString& path)
{
    // Kept even if loading fails, so a later reload tries the same file again.
    _stylesheetPath = path;
    loadStyleSheet();
}

void StyleSheetDialog::keyReleaseEvent(QKeyEvent* event)
{
    if (!developerHooksEnabled()) {
        QDialog::keyReleaseEvent(event);
        return;
    }
    if (event->key() == Qt::Key_F5 ||
        (event->key() == Qt::Key_R && (event->modifiers() & Qt::ControlModifier)))
        loadStyleSheet();
}

void StyleSheetDialog::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}

void StyleSheetDialog::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the drag was accepted here.
    if (developerHooksEnabled() && !style_sheet_file(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void StyleSheetDialog::dropEvent(QDropEvent* event)
{
    if (!developerHooksEnabled())
        return;
    const QString path = style_sheet_file(event->mimeData());
    if (!path.isEmpty())
        setStyleSheetPath(path);
}

void StyleSheetDialog::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; the second test
    // lets only the loss through.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        emit focusLost();
}
