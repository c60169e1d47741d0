#pragma once
#include <QWidget>

// Base of every parameter editor. After QWidget's virtual operations it
// declares two editor hooks, then userModeChanged. It adds no meta-object.
class UpdateClassWidget : public QWidget {
public:
    explicit UpdateClassWidget(QWidget* parent = nullptr);
    ~UpdateClassWidget() override;

    // Hook one: write pending widget values into the operator.
    virtual void commitEdits();
    // Hook two: drop pending widget values.
    virtual void discardEdits();
    virtual void userModeChanged();

    // Tells the host that an operator parameter changed.
    void propertiesChanged();
};
