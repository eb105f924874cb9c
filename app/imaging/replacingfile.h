// A file written under a new name beside its final name and put in place by
// a rename once every byte is on the disk, like QSaveFile, but never through
// a link: the new file is created with O_EXCL | O_NOFOLLOW, and the rename
// replaces whatever is at the final name (a link, a FIFO, one name of a hard-
// linked file) without opening it. A folder at the name refuses the rename.
//
// The new file's name is the final name with ".part-" and eight hex digits
// added; where that would be longer than the file system allows, the final
// name is cut short first, so that the new name fits whenever the final
// name does.
//
// An existing regular file at the name keeps its permission bits; a new file
// gets 0666 less the process's umask.
#pragma once

#include <QFile>
#include <QString>

// A file whose writes go straight to its descriptor. A write cut short (a
// full disk, a file-size limit) is tried on for the rest, so that the
// failure and the system's reason for it are recorded; QFile itself reports
// such a write with "Unknown error". The first failure's reason is kept: a
// later seek of QFile's clears its error text, and a later failure has
// another reason. Open it unbuffered, so that every write reaches the file
// at once.
class ReasonKeepingFile : public QFile {
public:
    // The system's reason for the first write that failed; else the
    // file's own error text.
    QString failureReason() const { return m_writeError.isEmpty() ? errorString() : m_writeError; }
    bool writeFailed() const { return !m_writeError.isEmpty(); }

protected:
    qint64 writeData(const char* data, qint64 length) override;
    void forgetWriteFailure() { m_writeError.clear(); }

private:
    QString m_writeError;
};

class ReplacingFile : public ReasonKeepingFile {
public:
    explicit ReplacingFile(const QString& finalPath);
    // An uncommitted file is removed.
    ~ReplacingFile() override;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the new file beside the final name; only WriteOnly is offered.
    bool open(OpenMode mode) override;
    // Writes what is buffered, syncs, closes and renames the new file over
    // the final name. False, with the reason in errorString() and no new
    // file left (see leftBehind()), when any of it failed or cancelWriting()
    // was called.
    bool commit();
    // The next commit() discards the file.
    void cancelWriting();
    // Gives the file up now: the new file is removed, the name keeps what
    // it had.
    void discard();

    QString finalPath() const { return m_finalPath; }
    // The new file, when the folder refused to remove it (a folder that
    // takes new names but no removals): it stays on the disk and whoever
    // reports the failure names it. Empty otherwise.
    QString leftBehind() const { return m_leftBehind; }

    // The name of the new file for `finalPath` with the random part
    // `random`, within `nameMax` bytes for the last component and `pathMax`
    // bytes for the whole path (the file system's limits).
    static QString partPathFor(const QString& finalPath, quint32 random, long nameMax, long pathMax);

private:
    QString m_finalPath;
    QString m_partPath;
    QString m_leftBehind;
    bool m_cancelled = false;
};

// The system's text for an errno value ("No space left on device").
QString systemError(int error);
