/*
 * Builds the common shell of a setup page on a widget the caller supplies. The frame, its layout
 * and the still empty title are returned, so that the caller can set the heading and append its
 * own widgets below it. The widgets made here are children of the page or of the frame, so Qt
 * deletes them with the page, and the returned pointers are valid no longer than that.
 */
#include "gui/setup/setuppage.h"

#include "gui/settings/pageform.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSvgWidget>
#include <QVBoxLayout>

using namespace pageform;

setuppage build_setup_page(QWidget* page, const QString& name, const QString& illustration,
                           const QMargins& rowMargins, const QString& columnName, const QSize& frameMinimum)
{
    page->setObjectName(name);
    page->resize(514, 400);
    page->setMinimumSize(514, 400);
    page->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(page);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    margins(outer, 0, 0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("svgAndContentLayout"));
    row->setSpacing(10);
    row->setContentsMargins(rowMargins);
    outer->addLayout(row);
    auto* svg = new QSvgWidget(page);
    svg->setObjectName(QStringLiteral("svgWidget"));
    // The same width on every step: the panel does not move from one to the next.
    svg->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    svg->setMinimumHeight(150);
    // Of the page's 514 pixels, 260 go to the illustration and 10 to the spacing, which leaves 244
    // for the row margins and the frame.
    svg->setFixedWidth(setup_illustration_width);
    svg->load(illustration);
    row->addWidget(svg);

    auto* column = new QVBoxLayout();
    column->setObjectName(columnName);
    margins(column, 0, 0, 0, 0, 0);
    row->addLayout(column);
    setuppage built;
    built.frame = new QFrame(page);
    built.frame->setObjectName(QStringLiteral("frame"));
    built.frame->setMinimumSize(frameMinimum);
    built.frame->setFrameShape(QFrame::StyledPanel);
    built.frame->setFrameShadow(QFrame::Raised);
    // The rule has no selector, so it also applies to child widgets: the logo and the title get
    // the white border too.
    built.frame->setStyleSheet(QStringLiteral("border: 1px solid white;"));
    column->addWidget(built.frame, 1);
    built.content = new QVBoxLayout(built.frame);
    built.content->setObjectName(QStringLiteral("verticalLayout_2"));
    built.content->setContentsMargins(20, 20, 20, 20);
    auto* logo = new QLabel(built.frame);
    logo->setObjectName(QStringLiteral("logoLabel"));
    logo->setMaximumSize(150, 50);
    logo->setPixmap(QPixmap(QStringLiteral(":/icons/logo-24")));
    logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    built.content->addWidget(logo);
    built.title = label(built.frame, QStringLiteral("title"), QString(), "Heading1");
    built.title->setMaximumHeight(32);
    built.title->setStyleSheet(QStringLiteral("font-size: 1.5em;"));
    built.content->addWidget(built.title);
    return built;
}
