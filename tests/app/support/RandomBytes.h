// Bytes drawn at random from a fixed seed: a file that is no text at all.
#pragma once

#include <QByteArray>

#include <random>

inline QByteArray randomBytes(qsizetype size, unsigned seed = 1)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    return bytes;
}
