// The thread of one scan job: runs the gateway's page loop once. The main
// window makes one per job and stops it cooperatively (stop(), then wait()),
// never by terminating it.
#pragma once

#include <QThread>

#include <atomic>

class CQmScan;

class CScanThread : public QThread {
    Q_OBJECT
public:
    explicit CScanThread(CQmScan* scan);
    ~CScanThread() override;

    // Asks the page loop to end at its next step (see PageHandOver::requestStop).
    void stop();

    // Set when the page loop ended with an error; read by the GUI thread.
    std::atomic<bool> failed{false};
    CQmScan* scan;

protected:
    void run() override;
};
