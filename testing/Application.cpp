/*
 * Creates the process's Qt application object on demand and leaves an existing one alone, so the
 * first call decides its kind. The argument storage is static because Qt keeps referring to argc
 * and argv.
 */
#include "Application.h"

#include <QApplication>

namespace varnhold::testkit {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "varnhold_tests";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

void ensureCoreApplication()
{
    static int argc = 1;
    static char name[] = "varnhold_tests";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

} // namespace varnhold::testkit
