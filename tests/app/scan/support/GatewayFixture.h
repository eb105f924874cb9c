// Fixture of the gateway tests: a scanner gateway bound to the in-process
// fake driver, its log in a temporary folder at level 1, message boxes
// recorded instead of shown.
#pragma once

#include "FakeDriver.h"

#include "appglobals.h"
#include "pagering.h"
#include "qmscan.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace qmtest {

struct ShownMessage {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QString details;   // behind the box's details button
};

// A scanner with a duplex feeder and a flatbed, in the units of the record.
inline SCANNERABILITYEX DuplexScannerAbility()
{
    SCANNERABILITYEX a{};
    memcpy(a.ModelName, "Fake Duplex", sizeof "Fake Duplex");
    a.FlatbedMaxWidth = 2550;
    a.FlatbedMaxLength = 3508;
    a.ADFMaxWidth = 2550;
    a.ADFMaxLength = 4200;
    a.OpticalRes = 600;
    a.ImageType = 0x20;
    a.ScanMethod = 0xA4;  // flatbed, feeder and flatbed, duplex
    a.LineartPixelBound = 32;
    a.GrayPixelBound = 8;
    a.ColorPixelBound = 32;
    a.ScannerCapability = 0x00000010;  // gray with white light
    return a;
}

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        gDebugLevel = 1;
        ScannerAbilityEx = SCANNERABILITYEX{};
        clearPageTables();
        fake.ability = DuplexScannerAbility();
        scan = makeGateway();
        recordMessages();
    }

    void TearDown() override
    {
        scan.reset();
        freePageBuffers();
        ScannerAbilityEx = SCANNERABILITYEX{};
        gDebugLevel = 0;
    }

    // A gateway whose log and files go to the temporary folder (its first
    // line, written while it is made, is not logged).
    std::unique_ptr<CQmScan> makeGateway()
    {
        const int32_t level = gDebugLevel;
        gDebugLevel = 0;
        auto gateway = std::make_unique<CQmScan>();
        gDebugLevel = level;
        gateway->commonFun.setAppFolder(dir.path());
        gateway->appDir = dir.path();
        gateway->warmUpInterval = 1;
        return gateway;
    }

    // The gateway's message boxes go to `messages` instead of the screen.
    void recordMessages()
    {
        scan->setMessageHook(
            [this](QMessageBox::Icon icon, const QString& title, const QString& text, const QString& details) {
                messages.push_back({icon, title, text, details});
            });
    }

    // Binds the fake; the calls of the start are forgotten.
    void bind()
    {
        ASSERT_TRUE(scan->bindDriver(fake.resolver(), QStringLiteral("fake.dylib")));
        std::lock_guard<std::recursive_mutex> l(fake.mutex);
        fake.calls.clear();
    }

    // The log lines without their time stamps.
    QStringList logLines() const
    {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("scanlog.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            lines << line.mid(line.indexOf(QStringLiteral("==>")) + 3);
        return lines;
    }

    QTemporaryDir dir;
    FakeDriver fake;
    std::unique_ptr<CQmScan> scan;
    std::vector<ShownMessage> messages;
};

}  // namespace qmtest
