/*
 * Creates a static QCoreApplication on first need, unless an application object already exists; it
 * lasts until static destruction at exit.
 */
#include "CoreApplication.h"

#include <QCoreApplication>

namespace varnhold::testkit {

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "varnhold-test";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
}

} // namespace varnhold::testkit
