#pragma once

// Drives modal dialogs from inside their own loop, as a user would.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace shelltest {

// Calls act with the first modal widget that shows up (and is not `skip`),
// from the event loop; gives up after limit_ms.
inline void when_modal(std::function<void(QWidget*)> act, QWidget* skip = nullptr, int limit_ms = 10000)
{
    auto* poll = new QTimer();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [poll, act, skip, clock, limit_ms] {
        QWidget* modal = QApplication::activeModalWidget();
        if ((modal != nullptr && modal != skip && modal->isVisible()) || clock->elapsed() > limit_ms) {
            poll->stop();
            poll->deleteLater();
            if (modal != nullptr && modal != skip)
                act(modal);
        }
    });
    poll->start(10);
}

// Saves the widget's picture where the pictures go (docs/ when asked).
inline bool save_picture(QWidget* widget, const char* name)
{
    const QString folder = qEnvironmentVariable("RUVED_SHELL_PICTURES_OUT", QDir::currentPath());
    const QImage image = widget->grab().toImage();
    return !image.isNull() && image.save(QDir(folder).filePath(QString::fromLatin1(name)), "PNG");
}

} // namespace shelltest
