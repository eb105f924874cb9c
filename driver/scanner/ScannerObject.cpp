/*
 * Makes, opens and closes the one scanner object of the driver and holds the base behaviour for
 * services a device family may lack. GetScannerObject picks a device entry into m_CurDevInfo and
 * builds the object; Initialize_Driver then opens the transport for that entry, creates the access
 * lock, configures the machine and allocates the work buffers. Teardown goes through
 * Terminate_Driver and ClearResources, which release the job before the locks and the device.
 * Failures are reported by a null or 0 result, mostly with the reason in gErrorCode, and
 * Get_Error_Code prefers the code of the current page while a job runs.
 */
#include "ScannerObject.h"

#include "AccessCtrl.h"
#include "DebugUtil_Linux.h"
#include "DeviceChoice.h"
#include "DriverDeviceList.h"
#include "DriverGlobals.h"
#include "FamilyMaker.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "MainAPI.h"
#include "Platform.h"

#include <algorithm>
#include <cstring>
#include <new>

// Three rows of three coefficients and three zeros. The first row adds up to 0.2989 + 0.5866 +
// 0.1145 = 1, the other two to about 0. AllocateWorkBuffers copies sizeof YCCMatrix bytes from
// here, so this table must not be the smaller of the two.
const double YCC_601[12] = {0.2989, 0.5866, 0.1145, 0.5, -0.4183, -0.0816, -0.1687, -0.3312, 0.5, 0, 0, 0};

// Owns the single object; it is set once construction has succeeded and cleared by
// DestroyScannerObject.
CScanner* CScanner::m_pScanner = nullptr;
// The entry of the chosen device. All zero means that none was chosen, which Initialize_Driver
// recognises by LinkType 0.
GetDeviceStruct CScanner::m_CurDevInfo = {};
int32_t CScanner::lJobIndex = 0;
int32_t CScanner::GET_LIGHT_STATUS_INTERVAL = 8;
uint16_t CScanner::MIN_RES = 75;

namespace {

// Device-list flag that lists every supported device found, without placeholders.
constexpr uint32_t kListEveryDevice = 0xFFFFFFFF;
// Bytes of each ultrasonic sensor's concern-area record.
constexpr size_t kConcernAreaBytes = 8;

// An empty function means that the normal family maker is used.
std::function<CScanner*()>& TestMaker()
{
    static std::function<CScanner*()> maker;
    return maker;
}

std::function<void()>& PageCodeLook()
{
    static std::function<void()> look;
    return look;
}

// Fills `chosenEntry` with the entry of the selected device, or of the default
// model when no name is selected (whose name then becomes the selected one).
void ChooseDevice(GetDeviceStruct* chosenEntry)
{
    GetDeviceStruct* entries = nullptr;
    uint32_t count = 0;
    BuildDriverDeviceList(&entries, &count, kListEveryDevice);
    if (!entries)
        count = 0;
    QmDbg(3, "GetScannerObject.devCount = %d", static_cast<int>(count));

    // Noted before the selection is filled in below, because afterwards an empty name could no
    // longer be told from one the user gave.
    const bool named = gSelectedDevice[0] != '\0';
    if (named)
        QmDbg(3, "GetScannerObject.gSelectedDevice = %s", gSelectedDevice);
    const int chosen = FindChosenDevice(gSelectedDevice, entries, count);
    if (!named && chosen >= 0) {
        const DeviceInformation& device = entries[chosen].DevInfo;
        // Clearing the buffer and copying at most its size less one keeps the name terminated,
        // even when the device's own field has no zero byte.
        memset(gSelectedDevice, 0, sizeof gSelectedDevice);
        memcpy(gSelectedDevice, device.szDeviceName,
               strnlen(device.szDeviceName, std::min(sizeof device.szDeviceName, sizeof gSelectedDevice - 1)));
    }
    // Without a match the caller's entry stays as it was, which is zeroed when GetScannerObject
    // calls.
    if (chosen >= 0) {
        const GetDeviceStruct& entry = entries[chosen];
        QmDbg(1, "pSelectedDevice.ASICtype=%d, DevName = %.*s", entry.ASICtype,
              static_cast<int>(sizeof entry.DevInfo.szDeviceName), entry.DevInfo.szDeviceName);
        *chosenEntry = entry;
    }
    // The entry was copied by value above, so nothing points into the list when it is freed.
    delete[] entries;
}

}  // namespace

void CScanner::SetMakerForTesting(std::function<CScanner*()> maker)
{
    TestMaker() = std::move(maker);
}

void CScanner::SetPageCodeLookForTesting(std::function<void()> look)
{
    PageCodeLook() = std::move(look);
}

// ---- Making and destroying the object ----

CScanner* CScanner::GetScannerObject()
{
    // The device entry is chosen anew on every call, but an existing object is returned as it is.
    // To have one made for another family, DestroyScannerObject must come first.
    QmDbg(5, "CScanner::GetScannerObject()");
    memset(&m_CurDevInfo, 0, sizeof m_CurDevInfo);
    ChooseDevice(&m_CurDevInfo);
    if (m_pScanner)
        return m_pScanner;

    CScanner* made = TestMaker() ? TestMaker()() : MakeFamilyScanner(m_CurDevInfo);
    if (!made) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return nullptr;
    }
    // A constructor cannot return a failure, so it leaves a code that is checked here. Deleting
    // the object also removes whichever locks had been made, and m_pScanner stays null so that a
    // later call tries again.
    if (uint32_t code = made->ConstructionError()) {
        delete made;
        gErrorCode = code;
        return nullptr;
    }
    m_pScanner = made;
    return m_pScanner;
}

// Tells whether `name` leads to a device, first by the entry of the existing object, which saves a
// search, and then by a freshly built list. It changes neither the selection nor m_CurDevInfo.
bool CScanner::SelectsAnAttachedDevice(const char* name, ProbedDeviceLists* probed)
{
    if (m_pScanner && FindChosenDevice(name, &m_CurDevInfo, 1) >= 0)
        return true;
    // The device GetScannerObject would choose once this object is gone:
    // the transports' kept lists may lack a device attached since.
    GetDeviceStruct* entries = nullptr;
    uint32_t count = 0;
    BuildFreshDriverDeviceList(&entries, &count, kListEveryDevice, probed);
    const bool found = entries && FindChosenDevice(name, entries, count) >= 0;
    delete[] entries;
    return found;
}

void CScanner::DestroyScannerObject()
{
    // The shared pointer is cleared before the object goes, so code that runs during the
    // destructor does not find a half-destroyed scanner. With no object the delete does nothing.
    CScanner* scanner = m_pScanner;
    m_pScanner = nullptr;
    delete scanner;
}

CScanner::CScanner()
{
    CreateSyncObjects();
}

CScanner::~CScanner()
{
    // By now the derived part of the object is gone, so a family class has to free its own
    // resources in its own destructor. After an explicit Terminate_Driver this is a second pass,
    // which finds null pointers and cleared flags.
    CScanner::Terminate_Driver();
}

// Each step is tried only if the one before it succeeded. If the second mutex fails, just
// m_apReadMutexMade is true, and DestroySyncObjects uses these flags to remove what exists.
bool CScanner::CreateSyncObjects()
{
    CPlatform* platform = CPlatform::GetPlatform();
    uint32_t error = 0;
    m_apReadMutexMade = platform->MyCreateMutex(&ThreadMutex[THREADID_APREAD], &ThreadMutexAttr[THREADID_APREAD],
                                                &error, false, "");
    if (m_apReadMutexMade)
        m_bgMutexMade = platform->MyCreateMutex(&BGMutex, &BGMutexAttr, &error, false, "");
    if (m_bgMutexMade)
        m_bgCondMade = platform->MyCreateCond(&BGCond, &BGCondAttr, &error, false, "");
    if (m_bgCondMade)
        return true;
    // A failure for which the platform gave no code still needs a nonzero one, since
    // GetScannerObject takes 0 as success.
    m_constructionError = error ? error : QM_ERR_SYSTEM;
    return false;
}

void CScanner::DestroySyncObjects()
{
    CPlatform* platform = CPlatform::GetPlatform();
    if (m_apReadMutexMade)
        platform->MyDestroyMutex(&ThreadMutex[THREADID_APREAD], &ThreadMutexAttr[THREADID_APREAD]);
    // The condition goes before the mutex it is used with. Clearing the flags afterwards makes a
    // repeated call harmless.
    if (m_bgCondMade)
        platform->MyDestroyCond(&BGCond, &BGCondAttr);
    if (m_bgMutexMade)
        platform->MyDestroyMutex(&BGMutex, &BGMutexAttr);
    m_apReadMutexMade = m_bgMutexMade = m_bgCondMade = false;
}

// ---- Opening and closing the device ----

int32_t CScanner::Initialize_Driver()
{
    QmDbg(5, "CScanner::Initialize_Driver()");
    if (m_CurDevInfo.DevInfo.LinkType == 0) {
        // No device was chosen; an earlier reason stands: the one the call
        // found, not one that another thread set meanwhile.
        if (DriverErrorCode::OfThisCall() == QM_ERR_NONE)
            gErrorCode.ReasonWhereNone(QM_ERR_NOT_FOUND);
        return 0;
    }
    // Opened a second time: the lock of the first opening goes. The transport
    // is the same instance, which the transport's own opening re-opens, and
    // the buffers are replaced below.
    delete pAccCtrl;
    pAccCtrl = nullptr;

    pIoObject = CIoObject::InitializeDevice(&m_CurDevInfo);
    if (!pIoObject) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    memset(gSelectedDevice, 0, sizeof gSelectedDevice);
    memcpy(gSelectedDevice, m_CurDevInfo.DevInfo.szDeviceName,
           strnlen(m_CurDevInfo.DevInfo.szDeviceName, sizeof gSelectedDevice - 1));

    pAccCtrl = new (std::nothrow) CAccessCtrl();
    if (!pAccCtrl || !pAccCtrl->InitialAccessCtrl(CIoObject::chCurrentIOString)) {
        QmDbg(5, "CScanner::Initialize_Driver().InitializeAccessCtrl fail");
        gErrorCode = QM_ERR_SYSTEM;
        return 0;
    }
    // No error code is set on this path, unlike the ones around it; the reason is left to
    // SetMachineConfiguration.
    if (!SetMachineConfiguration()) {
        QmDbg(5, "CScanner::Initialize_Driver() = %d", 0);
        return 0;
    }
    if (!AllocateWorkBuffers()) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    QmDbg(5, "CScanner::Initialize_Driver() = %d", 1);
    return 1;
}

// Replaces the buffers of an earlier opening with zeroed ones. InquiryCopy must already describe
// the device, because the number of sensors sizes the concern area.
int32_t CScanner::AllocateWorkBuffers()
{
    delete[] pAPGamma;
    // The nothrow form gives null on failure, so the pointer does not keep the address of the
    // buffer just deleted.
    pAPGamma = new (std::nothrow) uint8_t[kAPGammaSize]();
    if (!pAPGamma)
        return 0;

    memset(ScanLengthTune, 0, sizeof ScanLengthTune);
    // ClearResources restores the same two data types after its memset, so a change here has to be
    // made there too.
    ScanLengthTune[0].dataType = 0x96;
    ScanLengthTune[1].dataType = 0x95;

    delete pAPparam;
    delete pFWparam;
    pAPparam = new (std::nothrow) SCANPARAMETER();
    pFWparam = new (std::nothrow) SCANPARAMETER();
    if (!pAPparam || !pFWparam)
        return 0;

    delete[] pConcernArea;
    // Set to null at once because a device without sensors gets no new buffer. With 3 sensors the
    // area is 3 * 8 = 24 bytes.
    pConcernArea = nullptr;
    if (const uint8_t sensors = InquiryCopy[inq::kUltrasonicSensorCount]) {
        pConcernArea = new (std::nothrow) uint8_t[sensors * kConcernAreaBytes]();
        if (!pConcernArea)
            return 0;
    }
    memcpy(YCCMatrix, YCC_601, sizeof YCCMatrix);
    KeepFixedColourMatrix();
    return 1;
}

int32_t CScanner::Initialize_Scanner()
{
    return 1;
}

// A running job is cancelled and stopped before anything is freed, since it still uses the device
// and the buffers.
int32_t CScanner::Terminate_Driver()
{
    QmDbg(5, "CScanner::Terminate_Driver in, bInDriverJobState = %d", bInDriverJobState.load());
    if (bInDriverJobState) {
        bCancel = 1;
        CScanner::Stop_Scan();
    }
    ClearResources(1);
    QmDbg(5, "CScanner::Terminate_Driver out");
    return 1;
}

// With bEndUpAll 0 just the job's resources go and the device stays open for the next job;
// otherwise the locks, the device and the background are released as well. Job resources come
// first because a worker still running could otherwise use a destroyed mutex.
void CScanner::ClearResources(int bEndUpAll)
{
    QmDbg(3, "=>CScanner::ClearResources, bEndUpAll = %d", bEndUpAll);
    // Workers joined, page lists, records and spool files freed.
    ReleaseJobResources(bEndUpAll);
    memset(ScanLengthTune, 0, sizeof ScanLengthTune);
    ScanLengthTune[0].dataType = 0x96;
    ScanLengthTune[1].dataType = 0x95;
    ClearJobFilter();

    if (bEndUpAll) {
        DestroySyncObjects();
        ReleaseDeviceResources();
        FreeBackground();
    }
    QmDbg(5, "<=CScanner::ClearResources");
}

void CScanner::ReleaseDeviceResources()
{
    // The transport is shut down through its own method and not deleted here; the object merely
    // drops its pointer.
    if (pIoObject) {
        pIoObject->DestroyIOobject();
        pIoObject = nullptr;
    }
    delete pAPparam;
    pAPparam = nullptr;
    delete pFWparam;
    pFWparam = nullptr;
    delete[] pConcernArea;
    pConcernArea = nullptr;
    delete[] pAPGamma;
    pAPGamma = nullptr;
    delete[] pDefaultGamma;
    pDefaultGamma = nullptr;
    FreeScaleBuffers();
    ForgetAbilities();
    ForgetKeptNvm();
    QmDbg(6, "pAccCtrl=0x%08x", QmPtr32(pAccCtrl));
    delete pAccCtrl;
    pAccCtrl = nullptr;
}

// Abilities are handed out and taken in as whole copies under one mutex, so a reader cannot see a
// half-written structure.
SCANNERABILITY CScanner::StoredAbility() const
{
    std::lock_guard<std::mutex> lock(m_abilityCopyMutex);
    return AbilityCopy;
}

SCANNERABILITYEX CScanner::StoredAbilityEx() const
{
    std::lock_guard<std::mutex> lock(m_abilityCopyMutex);
    return AbilityExCopy;
}

void CScanner::StoreAbility(const SCANNERABILITY& ability)
{
    std::lock_guard<std::mutex> lock(m_abilityCopyMutex);
    AbilityCopy = ability;
}

void CScanner::StoreAbilityEx(const SCANNERABILITYEX& ability)
{
    std::lock_guard<std::mutex> lock(m_abilityCopyMutex);
    AbilityExCopy = ability;
    m_abilityExKept = true;
}

// Tells a stored ability from an absent one, which StoredAbilityEx cannot: after ForgetAbilities
// that returns a zeroed structure. On false, `ability` is left untouched.
bool CScanner::KeptAbilityEx(SCANNERABILITYEX* ability) const
{
    std::lock_guard<std::mutex> lock(m_abilityCopyMutex);
    if (!m_abilityExKept)
        return false;
    *ability = AbilityExCopy;
    return true;
}

void CScanner::ForgetAbilities()
{
    std::lock_guard<std::mutex> lock(m_abilityCopyMutex);
    AbilityCopy = {};
    AbilityExCopy = {};
    m_abilityExKept = false;
}

// During a job the code of the current page answers even when it is 0, and gErrorCode is then not
// consulted.
void CScanner::Get_Error_Code(uint32_t* code)
{
    if (!PageErrorCode(code))
        *code = gErrorCode;
}

// Returns false, with `code` untouched, when no job runs, no page records exist or the index is
// past the last record.
bool CScanner::PageErrorCode(uint32_t* code)
{
    if (PageCodeLook())
        PageCodeLook()();
    // Read once into a local so that the index checked is the index used. A negative one, such as
    // -1, counts as page 0.
    int32_t index = dwAPPageIndex;
    if (index < 0)
        index = 0;
    // The records go away at the end of a job, under this lock; the
    // pipeline writes the page's code as one word while we read it.
    if (m_apReadMutexMade)
        pthread_mutex_lock(&ThreadMutex[THREADID_APREAD]);
    // The pointer is tested and used under the same lock; testing it earlier would let the records
    // be freed in between.
    const bool inJob = bInAPJobState && pImageHeader && index < kPageRecordCount;
    if (inJob)
        *code = __atomic_load_n(&pImageHeader[index].dwError, __ATOMIC_RELAXED);
    if (m_apReadMutexMade)
        pthread_mutex_unlock(&ThreadMutex[THREADID_APREAD]);
    return inJob;
}

// Shared ending for services the base class lacks: it sets the reason and returns 0. The callers
// below leave their output arguments unwritten.
int32_t CScanner::NotSupported()
{
    gErrorCode = QM_ERR_NOT_SUPPORTED;
    return 0;
}

// ---- Services that only some families offer ----

int32_t CScanner::Send_2DConvolution_Filter(uint8_t, char*)
{
    return 1;  // nothing to send without a filter in the device
}

// Reports success without doing anything, so a common sequence can call it for a family that needs
// no such command.
int32_t CScanner::Send_Finish_Cmd()
{
    return 1;
}

int32_t CScanner::Read_Edge_Data(LeadingSizeEdgeData*, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Set_Member_Of_Structure(QMDS_TAG, QMDSM_TAG, void*, uint32_t, uint32_t*)
{
    return 0;  // no structures to set; the error code stays
}

int32_t CScanner::MFP_Read_FlashRAMInfo(QMMFP_FlashRAMInformation*)
{
    return NotSupported();
}

int32_t CScanner::MFP_Read_FlashRAMData(uint32_t, uint8_t*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::MFP_Write_FlashRAMData(uint32_t, uint8_t*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Send_Fax_Board_Data(uint16_t, uint32_t, void*)
{
    return NotSupported();
}

int32_t CScanner::Read_Backup_Data(uint8_t*, uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Backup_Info(QMMFP_BackupInfo*)
{
    return NotSupported();
}

int32_t CScanner::Send_Backup_Data_FinishedEvent(uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Lcd_Information(pannel_info*)
{
    return NotSupported();
}

int32_t CScanner::Send_App_list_And_CheckSum(uint16_t, void*)
{
    return NotSupported();
}

int32_t CScanner::Send_App_list_Key()
{
    return NotSupported();
}

int32_t CScanner::Send_App_List(uint32_t)
{
    return NotSupported();
}

int32_t CScanner::Read_App_List(uint32_t*)
{
    return NotSupported();
}

int32_t CScanner::Get_LCD_String(uint8_t*, uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Set_LCD_String(uint8_t*, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Send_Asic_Register(uint16_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Read_Asic_Register(uint16_t, uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Detect_Firmware_Status(QM_FirmwareStatus*)
{
    return NotSupported();
}

int32_t CScanner::Set_ControlPanel_Parm(uint8_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Get_ControlPanel_Parm(uint8_t, uint8_t*)
{
    return NotSupported();
}

int32_t CScanner::Set_Color_Matrix(COLORMATRIX*)
{
    return NotSupported();
}

int32_t CScanner::Set_Convolution(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)
{
    return NotSupported();
}

int32_t CScanner::Get_Firmware_Version(FIRMWARE_INFO*)
{
    return NotSupported();
}

int32_t CScanner::Read_Fax_Image(char*, char*)
{
    return NotSupported();
}

int32_t CScanner::DownLoad_Firmware(uint8_t*)
{
    return NotSupported();
}

// Returns 0 without setting an error code, unlike the services that end in NotSupported.
int32_t CScanner::ReadContinuousFromScanner()
{
    return 0;  // only families that read continuously have a reader
}

// ---- Calibration and the background raster ----
//
// The scan job itself is in pipeline/, calibration in ScannerCalibration.cpp,
// the background raster in BackgroundRaster.cpp.
