/*
 * Shows one file or folder as a row and shortens its name to the space available. setInfo() stores
 * the full name, and updateElidedText() derives the visible text from it again after each resize.
 * A click on the remove button only emits the item's id; taking the row away is up to the
 * listener.
 */
#include "gui/links/linkitemwidget.h"

#include "MiscClasses/ResourceLoader.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

LinkItemWidget::LinkItemWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName("LinkItemWidget");
    resize(230, 156);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);
    icon = new QLabel(this);
    icon->setObjectName("icon");
    icon->setFixedSize(48, 48);
    icon->setScaledContents(true);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    nameLbl = new QLabel(this);
    nameLbl->setObjectName("nameLbl");
    nameLbl->setWordWrap(false);
    nameLbl->setProperty("class", "Caption");
    nameLbl->setMinimumWidth(1);
    // With the width hint ignored and a minimum of 1, a long name cannot hold the row wide, so the
    // label can shrink and the name be shortened.
    nameLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    infoLbl = new QLabel(this);
    infoLbl->setObjectName("infoLbl");
    infoLbl->setProperty("class", "Overline");
    texts->addWidget(nameLbl);
    texts->addWidget(infoLbl);
    row->addLayout(texts, 1);
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    removeBtn = new QToolButton(this);
    removeBtn->setObjectName("removeBtn");
    removeBtn->setStyleSheet("border: none;");
    removeBtn->setIcon(QIcon(":/icons/remove"));
    row->addWidget(removeBtn);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(removeBtn, &QToolButton::clicked, this, &LinkItemWidget::onDeleteClicked);
}

void LinkItemWidget::setInfo(const QString& itemName, bool file, const QString& itemInfo, bool hideInfo)
{
    name = itemName;
    isFile = file;
    info = itemInfo;
    const QString path =
        file ? ResourceLoader::getFileIcon(itemName) : ResourceLoader::getFolderIcon(itemName);
    icon->setPixmap(QIcon(path).pixmap(icon->size()));
    // Needs name and isFile, which are stored above.
    updateElidedText();
    infoLbl->setText(info);
    if (hideInfo)
        infoLbl->hide();
}

void LinkItemWidget::updateElidedText()
{
    if (name.isEmpty()) {
        nameLbl->clear();
        return;
    }
    const int width = nameLbl->width();
    const QFontMetrics metrics(nameLbl->font());
    const int dot = name.lastIndexOf('.');
    // Folders, names without a dot and names ending in one are shortened as a whole.
    if (!isFile || dot < 0 || dot == name.size() - 1) {
        nameLbl->setText(metrics.elidedText(name, Qt::ElideRight, width));
        return;
    }
    // Only the last dot counts: "archive.tar.gz" keeps ".gz". A name such as ".profile" is all
    // extension and stays whole.
    const QString extension = name.mid(dot);
    const QString base = name.left(dot);
    // With a width of 100 and an extension of 25, the base gets 75.
    nameLbl->setText(metrics.elidedText(base, Qt::ElideRight, width - metrics.horizontalAdvance(extension)) +
                     extension);
}

void LinkItemWidget::setRemovable(bool removable)
{
    removeBtn->setVisible(removable);
}

void LinkItemWidget::onDeleteClicked()
{
    emit deletionRequested(id);
}

void LinkItemWidget::resizeEvent(QResizeEvent* event)
{
    CustomWidget::resizeEvent(event);
    // Starts from the full name, so widening the row brings back hidden letters.
    updateElidedText();
}
