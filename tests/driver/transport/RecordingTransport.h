// A transport that sends nothing: it records every command that the builders
// of CIoObject hand to DoIo and answers them from a script.
#pragma once

#include "DriverGlobals.h"
#include "IoObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace qmtest {

struct RecordedCommand {
    std::vector<uint8_t> cdb;
    uint32_t readLength = 0;
    uint32_t writeLength = 0;
    uint32_t byteAlign = 0;
    const unsigned char* data = nullptr;
    std::vector<uint8_t> written;  // the bytes of a write data phase
};

// The answer to one command: the bytes its read phase delivers, its result
// and, for a failure, the error code that DoIo leaves.
struct ScriptedAnswer {
    std::vector<uint8_t> readData;
    int result = 1;
    uint32_t error = 0;
};

class RecordingTransport : public CIoObject {
public:
    const char* GetPortName() const override { return "TEST"; }
    const char* GetPortAddress() const override { return "TEST"; }
    int GetButtonState(unsigned char* buffer, uint32_t length) override
    {
        memset(buffer, 0, length);
        return 1;
    }

    // Commands without a scripted answer succeed and read zeros.
    int DoIo(unsigned char* cdb, uint32_t cdbLength, unsigned char* data, uint32_t readLength, uint32_t writeLength,
             uint32_t byteAlign) override
    {
        RecordedCommand command;
        command.cdb.assign(cdb, cdb + cdbLength);
        command.readLength = readLength;
        command.writeLength = writeLength;
        command.byteAlign = byteAlign;
        command.data = data;
        if (writeLength)
            command.written.assign(data, data + writeLength);
        commands.push_back(command);

        ScriptedAnswer answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (readLength) {
            memset(data, 0, readLength);
            if (!answer.readData.empty())
                memcpy(data, answer.readData.data(), std::min<size_t>(readLength, answer.readData.size()));
        }
        if (!answer.result)
            gErrorCode = answer.error;
        return answer.result;
    }

    // Makes the inquiry copy hold `bytes` (offset, value), through InquiryCmd.
    void SetInquiryBytes(const std::vector<std::pair<size_t, uint8_t>>& bytes)
    {
        std::vector<uint8_t> inquiry(kInquiryDataSize, 0);
        inquiry[4] = kInquiryDataSize - 5;
        for (const auto& [offset, value] : bytes)
            inquiry[offset] = value;
        answers.push_back({std::vector<uint8_t>(inquiry.begin(), inquiry.begin() + 5)});
        answers.push_back({inquiry});
        unsigned char buffer[kInquiryDataSize];
        InquiryCmd(buffer, kInquiryDataSize, 0);
        commands.clear();
    }

    std::vector<RecordedCommand> commands;
    std::deque<ScriptedAnswer> answers;
};

inline std::string Hex(const uint8_t* bytes, size_t length)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < length; ++i) {
        snprintf(byte, sizeof byte, i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    return Hex(bytes.data(), bytes.size());
}

}  // namespace qmtest
