// A writer for the crash test: logs comments into FOLDER/comment.xml the way Scrollcast
// does (no sync per write) and rewrites the settings FOLDER/Varnhold.plist the way the
// user defaults do (synced), over and over, until it is killed. It prints one line once
// both files were written the first time, so that the kills land among the writes however
// slowly it starts. With --once it writes each file once and exits, as the next start of
// the viewer would.

#include "CommentLogDocument.h"

#include "Builders.h"

#include <varnhold/foundation/PropertyList.h>

#include <QString>
#include <QVariantMap>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--once]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool once = argc > 2 && std::strcmp(argv[2], "--once") == 0;
    const QString log = folder + QStringLiteral("/comment.xml");
    const QString settings = folder + QStringLiteral("/Varnhold.plist");

    varnhold::AtomicWriteOptions options;
    options.sync = false;
    options.refuseSharedFolder = true;
    // Long enough that a kill often lands in the middle of a write.
    varnhold::CommentLogDocument document;
    int no = 1;
    for (; no <= 1500; ++no) {
        document.appendComment(*varnhold::testkit::CommentBuilder()
                                    .no(no)
                                    .text(QStringLiteral("わこつ <%1> & 8888").arg(no))
                                    .userFirstComment(no)
                                    .build());
    }
    bool first = true;
    for (;; ++no) {
        document.appendComment(*varnhold::testkit::CommentBuilder().no(no).text(QStringLiteral("コメント")).build());
        if (!document.writeTo(log, 1, options))
            return 1;
        if (no % 4 == 0 || once || first) {
            QVariantMap values { { QStringLiteral("ScrollcastMaxComments"), no },
                                 { QStringLiteral("Padding"), QString(20000, QLatin1Char('x')) } };
            if (!varnhold::writePropertyListFile(settings, values))
                return 1;
        }
        if (once)
            return 0;
        if (first) {
            std::printf("writing\n");
            std::fflush(stdout);
            first = false;
        }
    }
}
