#pragma once

#include <QLabel>
#include <QString>

// A one-line label that shows its whole text when it fits and otherwise the
// text shortened (an ellipsis in the middle by default) to its width, the
// whole text then in its tooltip. text() is what is shown; fullText() the whole.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent, Qt::TextElideMode mode = Qt::ElideMiddle);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QString full_;
    Qt::TextElideMode mode_;
};
