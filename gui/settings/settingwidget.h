#pragma once

#include "gui/customwidget.h"

#include <QIcon>
#include <QMap>

class QHBoxLayout;
class QStackedWidget;
class QToolButton;

// The settings dialog's shell: five icon tabs above a stack of pages.
class SettingWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit SettingWidget(QWidget* parent);
    // Closes first, so the pages and the controller hear the last close.
    ~SettingWidget() override;

    void addTab(int position, QWidget* page, bool enabled);
    void addTab(int position, const QIcon& icon, const QString& text, QWidget* page, bool enabled);
    QStackedWidget* pages() const { return stackedWidget; }

public slots:
    void selectTab(int position);

private:
    QToolButton* makeTab(const QString& name, const QIcon& icon, const QString& text);

    QWidget* settingTabs;
    QHBoxLayout* tabStrip;
    QStackedWidget* stackedWidget;
    QMap<int, QToolButton*> tabs;
};
