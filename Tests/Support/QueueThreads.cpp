/*
 * Counts this process's threads whose name, read from /proc/self/task/<tid>/comm, begins with the
 * label and a space.
 */
#include "Support/QueueThreads.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace test {

int queueThreads(const char* label) {
    // The space keeps a label "io" from also counting threads of a label "iox".
    const QByteArray prefix = QByteArray(label) + ' ';
    int count = 0;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith(prefix))
            ++count;
    }
    return count;
}

} // namespace test
