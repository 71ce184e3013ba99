#pragma once

#include "gui/customwidget.h"

#include <QMap>
#include <QVariant>

class QLabel;
class QToolButton;

// One file or folder of a link window: type icon, name elided to the width
// (a file keeps its extension whole), an information line and a remove button.
class LinkItemWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit LinkItemWidget(QWidget* parent);

    void setInfo(const QString& name, bool isFile, const QString& info, bool hideInfo);
    void updateElidedText();
    void setRemovable(bool removable);
    void setId(unsigned long long value) { id = value; }
    unsigned long long getId() const { return id; }
    void setItemData(const QMap<QString, QVariant>& data) { itemData = data; }
    QMap<QString, QVariant> getItemData() const { return itemData; }

    QLabel* nameLabel() const { return nameLbl; }
    QLabel* infoLabel() const { return infoLbl; }
    QToolButton* removeButton() const { return removeBtn; }

signals:
    void deletionRequested(unsigned long long id);

public slots:
    void onDeleteClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    unsigned long long id = 0;
    QLabel* icon;
    QLabel* nameLbl;
    QLabel* infoLbl;
    QToolButton* removeBtn;
    QString name;
    bool isFile = true;
    QString info;
    QMap<QString, QVariant> itemData;
};
