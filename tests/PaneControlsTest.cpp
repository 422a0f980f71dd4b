// The kit's controls for panes: the colour pop-up, number fields, switches that enable
// their dependent controls, Qt's own translations and the list icons.

#include "Application.h"
#include "ScopedEnvironment.h"

#include "platform/ui/ApplicationLanguage.h"
#include "platform/ui/DecimalSpinBox.h"
#include "platform/ui/DefaultsBinding.h"
#include "platform/ui/RowIcon.h"
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/ColorPopUpButton.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace varnhold;
using varnhold::testkit::ScopedEnvironment;

namespace {

using testkit::ensureApplication;

// A language for the texts of controls made while it lives.
struct Language {
    // LC_ALL outranks the other locale variables, and LANGUAGE is given no value because it would
    // outrank LC_ALL in the choice of message language.
    explicit Language(const char *locale)
        : all("LC_ALL", QByteArray(locale))
        , list("LANGUAGE", std::nullopt)
    {
    }
    ScopedEnvironment all;
    ScopedEnvironment list;
};

// A widget bound to `key` through the property a layout would give it.
template<class T> T *boundControl(QWidget &root, const QString &key)
{
    // The root owns the widget, so no test deletes it. The DefaultsBinding is given just the root,
    // so the bound controls are made before it.
    auto *widget = new T(&root);
    widget->setProperty("defaultsKey", key);
    return widget;
}

const QString kColorKey = QStringLiteral("TestColor");

} // namespace

TEST(ColorPopUpButton, ShowsTranslatedNamesWithSwatchesAndStoresTheWord)
{
    ensureApplication();
    struct Case {
        const char *locale;
        const char *green;
    };
    for (const Case &c : { Case { "ja_JP.UTF-8", "緑" }, Case { "en_US.UTF-8", "Green" } }) {
        const Language language(c.locale);
        auto defaults = std::make_shared<UserDefaults>();
        defaults->registerDefaults({ { kColorKey, QStringLiteral("green") } });
        QWidget root;
        auto *popup = boundControl<ColorPopUpButton>(root, kColorKey);
        const DefaultsBinding binding(&root, defaults);

        EXPECT_EQ(popup->currentText(), QString::fromUtf8(c.green)) << c.locale;
        EXPECT_EQ(popup->colorWord(), QStringLiteral("green"));
        EXPECT_EQ(popup->count(), ColorPopUpButton::standardColorWords().size());
        for (int i = 0; i < popup->count(); ++i) {
            EXPECT_FALSE(popup->itemIcon(i).isNull()) << i;
            // The item's data is the word that gets stored and its text the name shown. The two
            // differ even in English, "green" against "Green", so a name left untranslated is
            // caught in both languages.
            EXPECT_NE(popup->itemText(i), popup->itemData(i).toString()) << c.locale << ": untranslated item " << i;
        }

        const int blue = popup->findData(QStringLiteral("blue"));
        popup->setCurrentIndex(blue);
        // Qt emits activated for a user's pick and not for setCurrentIndex, so the test sends it
        // by hand to stand in for the user.
        emit popup->activated(blue);
        EXPECT_EQ(defaults->stringForKey(kColorKey), QStringLiteral("blue"));
        // Filling and showing never store.
        defaults->setString(QStringLiteral("purple"), kColorKey);
        QApplication::processEvents();
        EXPECT_EQ(popup->colorWord(), QStringLiteral("purple"));
        EXPECT_EQ(defaults->persistentValues().value(kColorKey), QStringLiteral("purple"));
    }
}

TEST(ColorPopUpButton, AWordOutsideTheListShowsAsItselfAndStaysStored)
{
    ensureApplication();
    const Language language("ja_JP.UTF-8");
    auto defaults = std::make_shared<UserDefaults>();
    // No such word is in the list, so the pop-up adds an item of its own for it, with the word as
    // its text.
    defaults->setString(QStringLiteral("niconicowhite"), kColorKey);
    QWidget root;
    auto *popup = boundControl<ColorPopUpButton>(root, kColorKey);
    const DefaultsBinding binding(&root, defaults);

    EXPECT_EQ(popup->currentText(), QStringLiteral("niconicowhite"));
    EXPECT_EQ(popup->colorWord(), QStringLiteral("niconicowhite"));
    EXPECT_EQ(defaults->stringForKey(kColorKey), QStringLiteral("niconicowhite"));

    // Another letter case shows the colour, and the stored word stays as it is.
    defaults->setString(QStringLiteral("Green"), kColorKey);
    QApplication::processEvents();
    EXPECT_EQ(popup->currentText(), QStringLiteral("緑"));
    EXPECT_EQ(popup->count(), ColorPopUpButton::standardColorWords().size()) << "the extra item stays behind";
    EXPECT_EQ(defaults->stringForKey(kColorKey), QStringLiteral("Green"));

    // Picking a colour of the list drops the extra item.
    defaults->setString(QStringLiteral("#ff0000"), kColorKey);
    QApplication::processEvents();
    ASSERT_EQ(popup->currentText(), QStringLiteral("#ff0000"));
    const int red = popup->findData(QStringLiteral("red"));
    popup->setCurrentIndex(red);
    emit popup->activated(red);
    EXPECT_EQ(defaults->stringForKey(kColorKey), QStringLiteral("red"));
    EXPECT_EQ(popup->findText(QStringLiteral("#ff0000")), -1);

    // Nothing stored: nothing selected.
    defaults->removeObjectForKey(kColorKey);
    QApplication::processEvents();
    EXPECT_EQ(popup->currentIndex(), -1);
    EXPECT_EQ(popup->colorWord(), QString());
}

TEST(DecimalSpinBox, ShowsOnlyTheDecimalsTheValueHas)
{
    ensureApplication();
    DecimalSpinBox spin;
    spin.setDecimals(2);
    spin.setRange(-100, 1000);
    // Only zeros at the end of the decimals go: 2.50 becomes 2.5 and 5.00 becomes 5, but 100 keeps
    // its zeros. 0.125 has one decimal more than the two allowed and is rounded up to 0.13.
    const std::pair<double, const char *> cases[] = {
        { 5.0, "5" },      { 30.0, "30" },   { 2.5, "2.5" },   { 0.25, "0.25" },
        { 0.125, "0.13" }, { 100.0, "100" }, { -1.5, "-1.5" },
    };
    for (const auto &[value, text] : cases) {
        spin.setValue(value);
        EXPECT_EQ(spin.text(), QString::fromLatin1(text)) << value;
    }
    // Typed text still reads back.
    EXPECT_EQ(spin.valueFromText(QStringLiteral("7")), 7.0);
    EXPECT_EQ(spin.valueFromText(QStringLiteral("2.5")), 2.5);
}

TEST(DefaultsBinding, NumberFieldsShowTheDefaultForAValueOfTheWrongTypeAndStayInRange)
{
    ensureApplication();
    const QString realKey = QStringLiteral("TestInterval");
    const QString intKey = QStringLiteral("TestCount");
    struct Case {
        QVariant stored;
        double real;
        int integer;
    };
    // A value that is not a number counts as wrong even if it could be converted: the text "12"
    // and true both give the registered 30 and 5, and so does NaN. A real number outside the range
    // moves to the nearer end: 0 gives 1 and 2, and 1e300 gives 1440 and 100, although it is far
    // too big for an int. 2.5 shows as 2 in the integer field.
    const Case cases[] = {
        { QVariant(), 30.0, 5 },
        { QStringLiteral("word"), 30.0, 5 },
        { QStringLiteral("12"), 30.0, 5 },
        { true, 30.0, 5 },
        { QVariantList { 1 }, 30.0, 5 },
        { std::nan(""), 30.0, 5 },
        { 0, 1.0, 2 },
        { -5.5, 1.0, 2 },
        { 1e300, 1440.0, 100 },
        { 2.5, 2.5, 2 },
        { 45, 45.0, 45 },
    };
    for (const Case &c : cases) {
        auto defaults = std::make_shared<UserDefaults>();
        defaults->registerDefaults({ { realKey, 30.0 }, { intKey, 5 } });
        // The first case stores nothing, so the fields have just the registered defaults to show.
        if (c.stored.isValid()) {
            defaults->setObject(c.stored, realKey);
            defaults->setObject(c.stored, intKey);
        }
        int changes = 0;
        // Observers are added after the stored values are set and before the binding, so a change
        // they count can come only from showing the values.
        for (const QString &key : { realKey, intKey })
            defaults->addObserver(key, [&changes](const QString &, const QVariant &) { ++changes; });
        QWidget root;
        auto *real = boundControl<DecimalSpinBox>(root, realKey);
        // The ranges are set before the binding fills the fields. With Qt's own limits, 0 to 99.99
        // here and 0 to 99 for the integer field, 1440 and 100 could not be shown.
        real->setRange(1.0, 1440.0);
        auto *integer = boundControl<QSpinBox>(root, intKey);
        integer->setRange(2, 100);
        const DefaultsBinding binding(&root, defaults);
        EXPECT_EQ(real->value(), c.real) << c.stored.toString().toStdString();
        EXPECT_EQ(integer->value(), c.integer) << c.stored.toString().toStdString();
        EXPECT_EQ(changes, 0) << "showing a value stored one";
    }
}

TEST(DefaultsBinding, ControlsUnderASwitchAreEnabledOnlyWhileItIsOn)
{
    ensureApplication();
    const QString switchKey = QStringLiteral("TestSwitch");
    auto defaults = std::make_shared<UserDefaults>();
    defaults->registerDefaults({ { switchKey, false } });
    QWidget root;
    auto *toggle = boundControl<QCheckBox>(root, switchKey);
    auto *options = new QWidget(&root);
    // The key sits on the container alone; the line edit inside follows it because Qt disables the
    // children of a disabled widget.
    options->setProperty("enabledByKey", switchKey);
    auto *field = new QLineEdit(options);
    const DefaultsBinding binding(&root, defaults);

    EXPECT_FALSE(options->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    toggle->click();
    QApplication::processEvents();
    EXPECT_TRUE(defaults->boolForKey(switchKey));
    EXPECT_TRUE(field->isEnabled());
    // A change from elsewhere too.
    defaults->setBool(false, switchKey);
    QApplication::processEvents();
    EXPECT_FALSE(field->isEnabled());
}

TEST(ApplicationLanguage, LoadsQtsOwnTranslationsAndTheJapaneseFont)
{
    ensureApplication();
    {
        // The locale is set before localizeApplication, and the buttons are made after it, because
        // they take their texts when they are created.
        const Language language("ja_JP.UTF-8");
        localizeApplication();
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"))
            << "Qt's Japanese table (Debian's qt6-translations-l10n) was not loaded";
        ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK JP")))
            << "the Japanese font (Debian's fonts-noto-cjk) is not installed";
        EXPECT_EQ(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK JP"));
    }
    {
        const Language language("en_US.UTF-8");
        // A second call in the same process must undo the first: the Japanese texts go, and the
        // Japanese font falls from first place to a fallback.
        localizeApplication();
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
        EXPECT_NE(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK JP"));
        EXPECT_TRUE(QApplication::font().families().contains(QStringLiteral("Noto Sans CJK JP")))
            << "Japanese text in English settings falls back to it";
    }
}

TEST(RowIcon, KeepsItsColoursOnASelectedRowOnALightTile)
{
    ensureApplication();
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0x30, 0x8c, 0xc6)); // as blue as a selection highlight
    const QIcon icon = rowIcon(image, 32);
    const QImage normal = icon.pixmap(32, QIcon::Normal).toImage();
    const QImage selected = icon.pixmap(32, QIcon::Selected).toImage();
    // A style may tint the Selected pixmap with the highlight colour, and a blue image on a blue
    // row would then be lost; equal images show that both modes give the same pixels.
    EXPECT_EQ(selected, normal) << "the style tints the icon on a selected row";
    // The tile shows around the image.
    const QColor rim = normal.pixelColor(16, 1);
    // In a 32-pixel icon (16, 1) lies at the middle of the top edge, on the tile, and (16, 16) at
    // the centre of the image. The first must be light, and the second must keep the exact colour
    // through the scaling from 64 pixels.
    EXPECT_GT(rim.lightness(), 200);
    EXPECT_EQ(normal.pixelColor(16, 16), QColor(0x30, 0x8c, 0xc6));
    EXPECT_TRUE(rowIcon(QImage(), 32).isNull());
}
