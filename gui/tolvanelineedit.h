#pragma once

#include <QLineEdit>
#include <memory>

class FakeStyle;

// A line edit that draws no platform frame and offers the program's
// copy-and-paste menu.
class TolvaneLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TolvaneLineEdit(QWidget* parent);
    ~TolvaneLineEdit() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::unique_ptr<FakeStyle> style_;
};

// A line edit with a placeholder. It uses Qt's own placeholder, so text()
// is only ever what was typed; the property "placeholder" is "true" while
// the placeholder shows.
class PlaceHolderLineEdit : public TolvaneLineEdit
{
    Q_OBJECT
public:
    explicit PlaceHolderLineEdit(QWidget* parent);

    void setPlaceholderText(const QString& text);

private slots:
    void onTextChanged(const QString& text);

private:
    void refreshPlaceholderProperty();

    bool showingPlaceholder = false;
};
