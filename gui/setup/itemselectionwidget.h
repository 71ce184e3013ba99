/*
 * Declares a tree row that asks for its children only when it is opened. The owner listens to
 * contentMissing, finds the content by row id and adds rows with addItem, or reports a failure
 * with loadFailed. Check changes leave through stateChanged.
 */
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QWidget>

class QCheckBox;
class QToolButton;
class QVBoxLayout;

// One row of the folder tree: a tri-state check box, an expand arrow, the
// icon and name, and the container of its child rows. It knows row ids only.
class ItemSelectionWidget : public QWidget
{
    Q_OBJECT
public:
    ItemSelectionWidget(unsigned long long id, const QString& text, QWidget* parent);
    ItemSelectionWidget(unsigned long long id, ItemSelectionWidget* parent, const QString& text);

    void addItem(ItemSelectionWidget* child);
    void enableExpandButton(bool enable);
    void updateExpandButton();
    void setText(const QString& text);
    void displayIcon(const QPixmap& icon);
    void setIcon(const QPixmap& icon);
    // Only stored here and drawn by expand, so it has to be set before the row is first opened.
    void setLoadingIcon(const QPixmap& icon);
    void setIcons(const QPixmap& icon, const QPixmap& loadingIcon);
    void expand();
    void collapse();
    void hideHeader();
    void setCheckable(bool checkable);
    void setCheckState(int state);
    int getCheckState() const;
    bool isChecked() const;
    void setId(unsigned long long value) { id = value; }
    unsigned long long getId() const { return id; }
    // The content did not come: the row closes and asks again when reopened.
    void loadFailed();

    bool isLoading() const { return loading; }
    bool isExpanded() const;
    QString shownText() const;
    QCheckBox* checkBox() const { return check; }
    QToolButton* expandButton() const { return expandBtn; }
    QToolButton* textButton() const { return text; }
    const QList<ItemSelectionWidget*>& childRows() const { return children; }

    static const QString rowStyleSheet;

signals:
    void stateChanged(unsigned long long id, int state) const;
    void contentMissing(unsigned long long id) const;

public slots:
    void onStateChanged(int state);
    void onChildStateChanged(unsigned long long id, int state);
    void onExpandButtonClicked(bool checked);

private:
    void init(unsigned long long id, const QString& text);
    void showPlain();

    unsigned long long id = 0;
    // rowIcon and rowText keep the row's real look while the button shows the loading one.
    QPixmap rowIcon;
    QPixmap loadingIcon;
    QString rowText;
    ItemSelectionWidget* parentItem = nullptr;
    QList<ItemSelectionWidget*> children;
    bool expandable = false;
    // Up from the request for content until the first child or loadFailed; no second request is
    // sent meanwhile.
    bool loading = false;
    // Up while addItem has hidden an open frame and its queued call has not run yet; isExpanded
    // still counts the row as open if the arrow is checked.
    bool reshowPending = false;
    QIcon expandIcon;

    QToolButton* expandBtn = nullptr;
    QCheckBox* check = nullptr;
    QToolButton* text = nullptr;
    QWidget* frame = nullptr;
    QVBoxLayout* list = nullptr;
};
