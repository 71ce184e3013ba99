#pragma once

#include "gui/customwidget.h"

#include <QHash>
#include <QPixmap>

class ItemSelectionWidget;
class QLabel;
class QPushButton;
class QScrollArea;

// The folder tree page: rows by row id, created when the controller sends
// them; the user's actions are relayed as signals.
class TreeSelectionWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit TreeSelectionWidget(QWidget* parent);

    void setDefaultItemIcon(const QPixmap& icon) { defaultItemIcon = icon; }
    void setLoadingIcon(const QPixmap& icon) { loadingItemIcon = icon; }
    void initText();

    ItemSelectionWidget* item(unsigned long long id) const { return items.value(id, nullptr); }
    ItemSelectionWidget* rootRow() const { return rootItem; }
    int itemCount() const { return items.size(); }
    QPushButton* selectButton() const { return selectBtn; }
    QPushButton* cancelButton() const { return cancelBtn; }
    QLabel* errorLabel() const { return errorMsg; }

signals:
    void messageRequested() const;
    void rootRequested() const;
    void itemRequested(unsigned long long id) const;
    void itemStateChanged(unsigned long long id, int state) const;
    void itemSelected() const;
    void canceled() const;

public slots:
    void setRoot(unsigned long long id, const QString& text, bool hideHeader);
    void setItem(unsigned long long parentId, unsigned long long id, const QString& name);
    void expandItem(unsigned long long id);
    void hideItemHeader(unsigned long long id);
    void setItemExpandable(unsigned long long id, bool expandable);
    void setItemCheckable(unsigned long long id, bool checkable);
    void enableValidationButton(bool enable);
    void checkItem(unsigned long long id);
    // A row whose content could not be listed can be opened again.
    void setItemLoadFailed(unsigned long long id);
    // A failure of the validation, shown under the tree; empty hides it.
    void setErrorMessage(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QHash<unsigned long long, ItemSelectionWidget*> items;
    ItemSelectionWidget* rootItem = nullptr;
    QPixmap defaultItemIcon;
    QPixmap loadingItemIcon;
    QLabel* title;
    QScrollArea* scrollArea;
    QLabel* errorMsg;
    QPushButton* cancelBtn;
    QPushButton* selectBtn;
};
