/*
 * Declares a button widget built from up to two labels, whose image and size limits are passed in
 * at construction. Callers set the caption with setText and listen to clicked(), which both mouse
 * and keyboard input emit.
 */
#pragma once

#include <QSize>
#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QLabel;

// A clickable image and/or text in one of five arrangements, with text
// fitting and an optional pressed state (property "bouton_pressed").
class TolvaneButton : public QWidget
{
    Q_OBJECT
public:
    enum disposition
    {
        ImageLeft = 0,
        ImageRight = 1,
        ImageAbove = 2,
        ImageOnly = 3,
        TextOnly = 4,
    };

    TolvaneButton(QWidget* parent, const QString& name, const QString& imagePath, QSize minimumSize,
                  QSize maximumSize, bool pressedFeedback, disposition disposition);

    void setText(const QString& text, bool adapt);
    void setEnabled(bool enabled);
    void setpressed(bool pressed);
    void force_size();

    // Null for ImageOnly, where setText does nothing.
    QLabel* textLabel() const { return text_label_; }
    // Null for TextOnly.
    QLabel* imageLabel() const { return image_label_; }
    disposition getDisposition() const { return disposition_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    int widthReserve() const;

    bool horizontal_;
    // Only one of the two layouts is created; the widget owns it once setLayout has run.
    QHBoxLayout* box_layout_ = nullptr;
    QGridLayout* grid_layout_ = nullptr;
    QLabel* text_label_ = nullptr;
    QLabel* image_label_ = nullptr;
    bool pressed_feedback_;
    QSize minimum_size_;
    // Read by setText when it adapts a caption, so force_size, which changes the widget's own
    // limits, does not alter the fit.
    QSize maximum_size_;
    disposition disposition_;
};
