#pragma once

// Drives modal dialogs from inside their own loop, as a user would.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/temp_env.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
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

// A stored configuration with one task (without a task it reads as the
// default one), fonts and texts loaded; the services start afresh.
inline void store_configuration(const ruvedtest::FakeHome& home, userconfig stored)
{
    configurationmanager::dispose();
    databasesynchronisation::dispose();
    fontmanager::get_instance();
    internationalizationmanager::get_instance()->load_static_langs();
    EXPECT_TRUE(databasesynchronisation::get_instance()->set_config(&stored));
    syncjob task;
    task.local_folder = home.home() + "/Sync";
    task.remote_folder_id = 7;
    EXPECT_GT(databasesynchronisation::get_instance()->addTask(task), 0);
    configurationmanager::dispose();
}

inline void forget_configuration()
{
    configurationmanager::dispose();
    databasesynchronisation::dispose();
}

// Saves the widget's picture where the pictures go (docs/ when asked).
inline bool save_picture(QWidget* widget, const char* name)
{
    const QString folder = qEnvironmentVariable("RUVED_SHELL_PICTURES_OUT", QDir::currentPath());
    const QImage image = widget->grab().toImage();
    return !image.isNull() && image.save(QDir(folder).filePath(QString::fromLatin1(name)), "PNG");
}

} // namespace shelltest
