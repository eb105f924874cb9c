// An application folder of its own for each settings test, with the scanner
// abilities the settings depend on, and small file helpers.
#pragma once

#include "scanmainsettings.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

class SettingsFixture : public ::testing::Test {
protected:
    // ScanMethod bits: the choice of feeder and flatbed, flatbed alone.
    static constexpr uint16_t kFeederAndFlatbed = 0x20;
    static constexpr uint16_t kFlatbedOnly = 0x80;

    void SetUp() override;
    void TearDown() override;

    QString path(const QString& name) const;
    // Writes `text` (UTF-8) as the file `name` in the application folder.
    void writeFile(const QString& name, const QByteArray& text) const;
    QByteArray readFile(const QString& name) const;
    // A profile file holding `keys` ("Key=value" lines) in its group.
    void writeProfile(const QString& name, const QByteArray& keys) const;
    // The settings with this folder as their application folder, a bound
    // model `model` and the built-in message table.
    ScanMainSettings makeSettings(const QString& model = QStringLiteral("PM-6100D")) const;

    QTemporaryDir dir;

private:
    uint16_t savedScanMethod = 0;
};
