#pragma once

#include <QVariantList>
#include <QWidget>

// Explains the arrows on screen: a coloured dot and a text per kind of arrow (at most two lines).
class LinkedDevicesLegendView : public QWidget
{
    Q_OBJECT
public:
    explicit LinkedDevicesLegendView(QWidget* parent = nullptr);

    void setDataArray(const QVariantList& array);
    [[nodiscard]] const QVariantList& dataArray() const { return m_dataArray; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantList m_dataArray;
};
