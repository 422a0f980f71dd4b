// varnhold: the reference viewer. Loads the plug-in bundles and plays scripts, lists the
// plug-ins, shows the preferences window and lists audio devices.

#include "Commands.h"

#include "platform/foundation/Paths.h"
#include "platform/ui/ApplicationLanguage.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

using namespace varnhold;

namespace {

// The one %s takes the plug-ins folder, so each printf of this text has to pass exactly one string
// for it, and a literal percent sign added here would have to be doubled.
const char kUsage[] = "usage: varnhold play SCRIPT [--plugins DIR] [--audio real|null]\n"
                      "       varnhold plugins [--plugins DIR]\n"
                      "       varnhold preferences [--pane ID] [--screenshot FILE] [--plugins DIR]\n"
                      "       varnhold devices [--input] [--plugins DIR]\n"
                      "\n"
                      "DIR defaults to the installed plug-ins folder (%s).\n";

// Writes to stderr and hands back 2, which main returns as the exit status. A null problem leaves
// out the first line, as when no command was given at all.
int usage(const char *problem)
{
    if (problem)
        std::fprintf(stderr, "varnhold: %s\n", problem);
    std::fprintf(stderr, kUsage, qPrintable(paths::pluginsFolder()));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage(nullptr);
    const QString command = QString::fromLocal8Bit(argv[1]);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fprintf(stdout, kUsage, qPrintable(paths::pluginsFolder()));
        return 0;
    }

    commands::Options options;
    // Pairs each flag that takes a value with the field the value goes into. The pointers lead
    // into options, so it has to be declared first. A flag given twice keeps the later value.
    const std::pair<const char *, QString *> valued[] = {
        { "--plugins", &options.pluginsFolder },
        { "--pane", &options.pane },
        { "--screenshot", &options.screenshot },
        { "--audio", &options.audio },
    };
    // Starts at 2 because argv[1] is the command. In "varnhold play a --audio null", i is 3 at
    // --audio and ++i moves it to 4, so "null" is stored as the value and not read as a second
    // SCRIPT.
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString *target = nullptr;
        for (const auto &[name, field] : valued) {
            if (arg == QLatin1String(name))
                target = field;
        }
        if (target) {
            if (i + 1 >= argc)
                return usage(qPrintable(QStringLiteral("%1 needs a value").arg(arg)));
            *target = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == QLatin1String("--input")) {
            options.input = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usage(qPrintable(QStringLiteral("unknown option %1").arg(arg)));
        } else {
            options.positional.append(arg);
        }
    }
    if (options.audio != QLatin1String("real") && options.audio != QLatin1String("null"))
        return usage("--audio takes real or null");
    if (options.pluginsFolder.isEmpty())
        options.pluginsFolder = paths::pluginsFolder();

    if (command == QLatin1String("preferences")) {
        // A screenshot needs no display.
        if (!options.screenshot.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt chooses its platform plug-in while this object is built, so QT_QPA_PLATFORM has to be
        // set before it. A value already in the environment is kept.
        QApplication app(argc, argv);
        localizeApplication();
        return commands::preferences(options);
    }

    // Qt allows one application object per process, so the preferences branch has to return before
    // this one is built.
    QCoreApplication app(argc, argv);
    if (command == QLatin1String("play")) {
        if (options.positional.size() != 1)
            return usage("play takes one SCRIPT");
        return commands::play(options);
    }
    if (command == QLatin1String("plugins"))
        return commands::plugins(options);
    if (command == QLatin1String("devices"))
        return commands::devices(options);
    return usage(qPrintable(QStringLiteral("unknown command %1").arg(command)));
}
