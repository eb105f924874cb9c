#include "inilines.h"

namespace {

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || isLineBreak(c);
}

// Walks the bytes a character at a time, counting the lines passed.
class IniLineWalker {
public:
    explicit IniLineWalker(const QByteArray& bytes) : bytes(bytes) {}

    int firstUnreadableLine()
    {
        for (;;) {
            while (!atEnd() && isBlank(current()))
                step();
            if (atEnd())
                return 0;
            const int startLine = line;
            if (!readLine())
                return startLine;
        }
    }

private:
    bool atEnd() const { return pos >= bytes.size(); }
    char current() const { return bytes.at(pos); }

    void step()
    {
        const char c = current();
        ++pos;
        // "\r\n" is one line break, counted at its "\n".
        if (c == '\n' || (c == '\r' && (atEnd() || current() != '\n')))
            ++line;
    }

    // One line from its first character up to its end; whether it reads.
    bool readLine()
    {
        if (current() == ';') {
            while (!atEnd() && !isLineBreak(current()))
                step();
            return true;
        }
        const qsizetype start = pos;
        bool quoted = false;
        bool hasValue = false;
        while (!atEnd()) {
            const char c = current();
            if ((isLineBreak(c) || c == ';') && !quoted)
                break;   // a ";" after the line's start begins a comment
            if (c == '=' && !quoted)
                hasValue = true;
            else if (c == '"')
                quoted = !quoted;
            else if (c == '\\') {
                step();
                if (!atEnd() && isLineBreak(current())) {
                    skipEscapedLineBreak();
                    continue;
                }
                if (atEnd())
                    break;
            }
            step();
        }
        const QByteArray text = bytes.mid(start, pos - start);
        if (text.startsWith('['))
            return text.contains(']');
        return hasValue;
    }

    // A backslash before a line break continues the line; "\r\n" and "\n\r"
    // are one break there.
    void skipEscapedLineBreak()
    {
        const char first = current();
        step();
        if (!atEnd() && isLineBreak(current()) && current() != first)
            step();
    }

    const QByteArray& bytes;
    qsizetype pos = 0;
    int line = 1;
};

} // namespace

int firstUnreadableIniLine(const QByteArray& bytes)
{
    return IniLineWalker(bytes).firstUnreadableLine();
}
