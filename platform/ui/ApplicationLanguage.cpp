#include "ApplicationLanguage.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/ThreadRole.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace varnhold {
namespace {

// Noto Sans CJK (Debian's fonts-noto-cjk), which has Latin letters of its own.
const QString kJapaneseFamily = QStringLiteral("Noto Sans CJK JP");

std::unique_ptr<QTranslator> &installedQtTable()
{
    static std::unique_ptr<QTranslator> table;
    return table;
}

void installQtTranslations()
{
    std::unique_ptr<QTranslator> &installed = installedQtTable();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    installed = loadStringsTable(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (installed)
        QCoreApplication::installTranslator(installed.get());
}

void applyJapaneseFont()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || !QFontDatabase::families().contains(kJapaneseFamily))
        return;
    static const QFont systemFont = QGuiApplication::font();
    QFont font = systemFont;
    // In Japanese the whole text is set in it (the system may pick a monospaced Japanese
    // font otherwise); elsewhere it only fills in the Japanese characters.
    if (Bundle::preferredLanguages().constFirst().startsWith(QLatin1String("ja")))
        font.setFamilies({ kJapaneseFamily });
    else
        font.setFamilies({ systemFont.family(), kJapaneseFamily });
    QGuiApplication::setFont(font);
}

} // namespace

void localizeApplication()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!QCoreApplication::instance())
        return;
    installQtTranslations();
    applyJapaneseFont();
}

} // namespace varnhold
