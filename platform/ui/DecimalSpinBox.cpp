/*
 * Shortens the base class's text by cutting zeros at the end of the fraction, then the decimal
 * point if no digit follows it: 2.50 becomes 2.5 and 3.00 becomes 3.
 */
#include "DecimalSpinBox.h"

namespace varnhold {

QString DecimalSpinBox::textFromValue(double value) const
{
    QString text = QDoubleSpinBox::textFromValue(value);
    const QString point = locale().decimalPoint();
    const QString zero = locale().zeroDigit();
    const qsizetype fraction = text.lastIndexOf(point) + point.size();
    // Without a point, lastIndexOf() gives -1 and this holds, so that 100 keeps its zeros.
    if (fraction < point.size())
        return text;
    while (text.size() > fraction && text.endsWith(zero))
        text.chop(zero.size());
    if (text.size() == fraction)
        text.chop(point.size());
    return text;
}

} // namespace varnhold
