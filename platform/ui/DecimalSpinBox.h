#pragma once
// A number field that shows the decimals its value has, up to decimals(): 3 rather than
// 3.0, 2.5 as 2.5. Layouts get it for every QDoubleSpinBox (see ViewController).

#include <QDoubleSpinBox>

namespace varnhold {

class DecimalSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QString textFromValue(double value) const override;
};

} // namespace varnhold
