// The lines of a file in QSettings' INI format as its reader takes them, to
// tell the user which line of a file it refused could not be read.
#pragma once

#include <QByteArray>

// The first line (from 1) that QSettings' INI reader cannot read: a line
// that is neither a group ("[name]"), a key with a value ("key=value") nor a
// ";" comment. 0 when it reads every line. Lines end at "\n", "\r\n" or a
// lone "\r"; a line the reader continues (a quoted value that runs on, a
// backslash before the line break) counts from the line it starts on.
int firstUnreadableIniLine(const QByteArray& bytes);
