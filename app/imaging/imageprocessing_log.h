// The "In " and "Out" lines around an image operation.
#pragma once

#include "imageprocessing.h"

class CImageProcessing::OperationLog {
public:
    OperationLog(CImageProcessing& owner, const char* name, int32_t entryValue = -1);
    ~OperationLog();
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;

    // Logs that the operation refused its input; returns false for the caller.
    bool refuse();

private:
    CImageProcessing& owner;
    QString name;
};
