// The driver's operating-system interface: threads, locks, conditions, USB and
// SCSI device access, files and the memory size. The virtual operations keep
// their fixed slot order.
#pragma once

#include <cstdint>
#include <pthread.h>

// Device records of the USB and SCSI device access.
struct USB_DEVICELIST;
// The interface passes these records by pointer alone, so declaring their names is enough and
// their layouts stay out of this header.
struct SCSI_DEVICELIST;

// Callers reach the operating system through these virtual calls, so the declaration order is the
// calling contract: moving or inserting one shifts every later slot, and a caller built for the
// old order would run the wrong function. InitializeDevice, GetDeviceFriendlyName and
// TerminateDevice exist twice, told apart by the record type: slots 12, 13 and 18 take USB
// records, 22 to 24 SCSI records. A derived class that overrides one overload hides the other
// unless it adds a using declaration, as CMacPlatform does.
class CPlatform {
public:
    /* 0 */ virtual bool CreateNewThread(void** thread, void* (*start)(void*), void* argument, void* reserved) = 0;
    /* 1 */ virtual void DestroyThread(void** thread) = 0;
    /* 2 */ virtual void ThreadReturn() = 0;
    /* 3 */ virtual bool MyCreateMutex(pthread_mutex_t* mutex, pthread_mutexattr_t* attr, uint32_t* error, bool shared,
                                       const char* name) = 0;
    /* 4 */ virtual void MyDestroyMutex(pthread_mutex_t* mutex, pthread_mutexattr_t* attr) = 0;
    /* 5 */ virtual bool MyLockMutex(pthread_mutex_t* mutex, uint32_t* error, bool wait) = 0;
    /* 6 */ virtual bool MyUnlockMutex(pthread_mutex_t* mutex, uint32_t* error) = 0;
    /* 7 */ virtual bool MyCreateCond(pthread_cond_t* cond, pthread_condattr_t* attr, uint32_t* error, bool shared,
                                      const char* name) = 0;
    /* 8 */ virtual void MyDestroyCond(pthread_cond_t* cond, pthread_condattr_t* attr) = 0;
    /* 9 */ virtual bool MyWaitCond(pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t* error, uint32_t timeout) = 0;
    /* 10 */ virtual bool MySignalCond(pthread_cond_t* cond, uint32_t* error) = 0;
    /* 11 */ virtual void GetUSBDeviceList(USB_DEVICELIST** list, uint32_t* count) = 0;
    /* 12 */ virtual bool InitializeDevice(USB_DEVICELIST* device) = 0;
    /* 13 */ virtual void GetDeviceFriendlyName(USB_DEVICELIST* device, char* name) = 0;
    /* 14 */ virtual bool USBopen(USB_DEVICELIST* device) = 0;
    /* 15 */ virtual bool USBbulkWrite(USB_DEVICELIST* device, unsigned char* data, uint32_t length) = 0;
    /* 16 */ virtual bool USBbulkRead(USB_DEVICELIST* device, unsigned char* buffer, uint32_t length) = 0;
    /* 17 */ virtual bool USBclose(USB_DEVICELIST* device) = 0;
    /* 18 */ virtual void TerminateDevice(USB_DEVICELIST* device) = 0;
    /* 19 */ virtual bool InitButton(USB_DEVICELIST* device) = 0;
    /* 20 */ virtual bool GetButtonState(USB_DEVICELIST* device, unsigned char* buffer, uint32_t length) = 0;
    /* 21 */ virtual void GetSCSIDeviceList(SCSI_DEVICELIST** list, uint32_t* count) = 0;
    /* 22 */ virtual bool InitializeDevice(SCSI_DEVICELIST* device) = 0;
    /* 23 */ virtual void GetDeviceFriendlyName(SCSI_DEVICELIST* device, char* name) = 0;
    /* 24 */ virtual void TerminateDevice(SCSI_DEVICELIST* device) = 0;
    /* 25 */ virtual bool ReadFromFile(char* path, uint32_t offset, uint32_t size, unsigned char* buffer) = 0;
    /* 26 */ virtual bool WriteToFile(char* path, uint32_t size, unsigned char* data) = 0;
    /* 27 */ virtual void GetTempFilePath(char* buffer, uint32_t size, const char* name) = 0;
    /* 28 */ virtual bool CreateNewFile(const char* path) = 0;
    /* 29 */ virtual void DeleteTheFile(char* path) = 0;
    /* 30 */ virtual bool RefreshTheFile(char* path) = 0;
    /* 31 */ virtual uint64_t GetTotalMemory() = 0;
    // Virtual because DestroyPlatform deletes the concrete object through a CPlatform pointer. It
    // stands after slot 31 so that the numbered slots keep their places.
    virtual ~CPlatform();

    // The process's platform object, made on first use. Called by the driver's
    // start and end calls only, while no worker thread runs: no lock.
    static CPlatform* GetPlatform();
    // Deletes the object and clears the pointer, so a second call does nothing. Pointers taken
    // from GetPlatform earlier are dangling afterwards.
    static void DestroyPlatform();

private:
    // Null before the first GetPlatform call and again after DestroyPlatform; that null is what
    // makes GetPlatform ask for an instance.
    static CPlatform* pplatform;
};
