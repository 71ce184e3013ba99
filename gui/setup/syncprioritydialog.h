#pragma once

#include "gui/setup/syncdirectiontype.h"

#include <QDialog>

class ElidedLabel;
class QLabel;
class QPushButton;
class QRadioButton;

// Asks which side wins the first sync of a root folder that has content.
class SyncPriorityDialog : public QDialog
{
    Q_OBJECT
public:
    SyncPriorityDialog(QWidget* parent, Qt::WidgetAttribute attribute);

    QRadioButton* remoteButton() const { return remoteChoice; }
    QRadioButton* localButton() const { return localChoice; }
    QPushButton* cancelButton() const { return cancelBtn; }
    QPushButton* acceptButton() const { return acceptBtn; }
    QString shownPath() const;

    static QString getChoiceText(const QString& boldKey, const QString& textKey, const QString& italicKey);

signals:
    void prioritySelected(const QString& root, SyncDirection direction);

public slots:
    void show(const QString& root);
    void accept() override;
    // The close button and Escape only hide it, like cancel: the setup asks again later.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void initTexts();

    QString root;
    QLabel* msgLbl;
    ElidedLabel* pathLbl;
    QLabel* label;
    QLabel* choiceLbl;
    QRadioButton* mergeChoice;
    QLabel* mergeLbl;
    QRadioButton* remoteChoice;
    QLabel* remoteLbl;
    QRadioButton* localChoice;
    QLabel* localLbl;
    QPushButton* cancelBtn;
    QPushButton* acceptBtn;
};
