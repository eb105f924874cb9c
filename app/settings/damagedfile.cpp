/*
 * Keeps a damaged file by renaming it to the first free name beside it, ".damaged", then
 * ".damaged-2" and so on, and returns either that name or the reason it failed.
 */
#include "damagedfile.h"

#include "plainfiles.h"
#include "replacingfile.h"

#include <cerrno>

namespace {

QString damagedFileName(const QString& path, int number)
{
    if (number == 1)
        return path + QStringLiteral(".damaged");
    return path + QStringLiteral(".damaged-%1").arg(number);
}

} // namespace

SetAsideFile setAsideDamagedFile(const QString& path)
{
    for (int number = 1; number <= kDamagedFileNames; ++number) {
        const QString name = damagedFileName(path, number);
        if (renameToFreeName(path, name))
            return {name, QString()};
        // Only a taken name is worth trying the next one for.
        const int error = errno;
        // The test uses the copy because later calls may change errno.
        if (error != EEXIST)
            return {QString(), systemError(error)};
    }
    return {QString(), QStringLiteral("every name it could be kept under is taken")};
}
