#pragma once

#include <QMargins>
#include <QSize>
#include <QString>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

// What the sign-in and root folder pages share: a fixed 514 x 400 page with
// the illustration on the left and, on the right, a white-bordered frame
// that starts with the logo and the heading.
// The illustration's width, the same on each page.
constexpr int setup_illustration_width = 260;

struct setuppage
{
    QFrame* frame = nullptr;
    QVBoxLayout* content = nullptr;
    QLabel* title = nullptr;
};

setuppage build_setup_page(QWidget* page, const QString& name, const QString& illustration,
                           const QMargins& rowMargins, const QString& columnName, const QSize& frameMinimum);
