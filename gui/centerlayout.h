#pragma once

#include <QLayout>
#include <QList>
#include <QPoint>

// Places its items left to right in rows, wrapping at the right edge, and
// centres each row horizontally. Its height depends on its width.
class CenterLayout : public QLayout
{
    Q_OBJECT
public:
    CenterLayout(QWidget* parent, QMargins margins, int horizontalSpacing, int verticalSpacing);
    ~CenterLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // Places the items in rect when apply is set; returns the height used.
    int drawLayout(const QRect& rect, bool apply) const;

private:
    QList<QLayoutItem*> items_;
    QPoint spacing_;
};
