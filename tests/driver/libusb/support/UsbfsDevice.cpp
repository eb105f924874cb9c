/*
 * Plays the kernel's side of a USB device node. Requests enter through OnIoctl, and Answer hands
 * each one to the code that completes it. A submitted URB is checked, queued in m_urbs and perhaps
 * given a planned fault; ProgressLocked then ends what can end, FinishLocked stores the outcome,
 * and the client learns it when Reap takes the URB out. No timer drives the queue: waiting URBs
 * are tried again during a submit or a reap. Methods ending in Locked expect m_mutex held, and it
 * is released before a request is completed or the unplug action runs.
 */
#include "UsbfsDevice.h"

#include "UsbDescriptors.h"

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qmtest {

using qmusb::UsbStatus;

// One submitted URB: the client's record and buffer as umockdev resolved
// them (written back to the client when the URB is reaped), and how the
// device ended it.
struct UsbfsDevice::Urb {
    UMockdevIoctlData* data = nullptr;    // struct usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;  // null for an URB of no bytes
    // Used as a key only: it tells apart the URBs of several open nodes, and the same pointer
    // names the owner of a claim.
    const void* client = nullptr;
    unsigned long address = 0;  // where the client keeps the URB: discards name it
    uint8_t type = 0;
    uint8_t endpoint = 0;
    int length = 0;
    bool held = false;         // a Timeout fault: only a discard ends it
    bool shortPacket = false;  // a ShortPacket fault
    // A finished URB stays in m_urbs until its client reaps it; the flag keeps it from being
    // moved, discarded or ended a second time.
    bool finished = false;
    bool discarded = false;
    int status = 0;
    int actual = 0;

    // Null for an URB of length 0, so code that copies has to check its byte count first.
    uint8_t* Bytes() const { return buffer ? buffer->data : nullptr; }
    ~Urb()
    {
        // Each pointer is a reference this record owns. Either may still be null, because Submit
        // can give up after resolving only the first, or neither.
        if (buffer)
            g_object_unref(buffer);
        if (data)
            g_object_unref(data);
    }
};

namespace {

// What the kernel reports: every capability of a current xHCI host, so that
// libusb sends each transfer as one URB and reaps after a disconnect.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// The URB status the kernel reports for a transfer result of the simulated device.
int UrbStatusOf(int status)
{
    // Negative, as usbfs writes them into the URB's status field; ErrnoOf below gives positive
    // values for the errno of the ioctl itself.
    switch (status) {
    case qmusb::USB_OK: return 0;
    case qmusb::USB_ERROR_NO_DEVICE: return -ESHUTDOWN;
    case qmusb::USB_ERROR_PIPE: return -EPIPE;
    case qmusb::USB_ERROR_TIMEOUT: return -ETIMEDOUT;
    case qmusb::USB_ERROR_OVERFLOW: return -EOVERFLOW;
    case qmusb::USB_ERROR_INVALID_PARAM: return -EINVAL;
    default: return -EPROTO;
    }
}

// The errno of a claim or configuration call of the simulated device.
int ErrnoOf(int status, int notFound)
{
    // `notFound` is the caller's choice because the same result means different errnos: a claim of
    // an unknown interface gives ENOENT, a release or an unknown configuration EINVAL.
    switch (status) {
    case qmusb::USB_OK: return 0;
    case qmusb::USB_ERROR_BUSY: return EBUSY;
    case qmusb::USB_ERROR_NO_DEVICE: return ENODEV;
    case qmusb::USB_ERROR_NOT_FOUND: return notFound;
    default: return EIO;
    }
}

// The kernel's speed numbers: low 1, full 2, high 3, super 5.
int KernelSpeed(int speed)
{
    // Numbers 1 to 3 are the same on both sides; libusb's 4 (super) becomes 5, and anything above
    // is reported as 5 too.
    return speed >= 4 ? 5 : speed;
}

void Complete(UMockdevIoctlClient* client, long result, int error)
{
    // Ends the request, so each path calls this once and then returns. Callers let go of m_mutex
    // first.
    umockdev_ioctl_client_complete(client, result, error);
}

// The argument of the request, resolved as `length` bytes; null (and the
// request failed with EFAULT) when it cannot be read.
UMockdevIoctlData* ResolvedArgument(UMockdevIoctlClient* client, size_t length)
{
    GError* error = nullptr;
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, length, &error);
    if (!data) {
        g_clear_error(&error);
        Complete(client, -1, EFAULT);
    }
    // The caller owns this reference and must unref it. After a null the request is already
    // completed, so the caller just returns.
    return data;
}

// Reads an unsigned int argument; false (and the request failed) when it cannot.
bool UnsignedArgument(UMockdevIoctlClient* client, unsigned* value)
{
    UMockdevIoctlData* data = ResolvedArgument(client, sizeof(unsigned));
    if (!data)
        return false;
    memcpy(value, data->data, sizeof(unsigned));
    g_object_unref(data);
    return true;
}

}  // namespace

UsbfsDevice::UsbfsDevice(std::shared_ptr<qmsim::SimDevice> device, UMockdevTestbed* testbed, std::string sysfsPath,
                         std::string devNode, int deviceNumber)
    : m_device(std::move(device)), m_testbed(testbed), m_sysfsPath(std::move(sysfsPath)),
      m_devNode(std::move(devNode)), m_deviceNumber(deviceNumber)
{
    // The node is a terminal whose master side we hold: closing it hangs the
    // node up, and poll then reports POLLERR as for an unplugged device.
    m_terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // When any of these steps fails, m_terminalPath stays empty and construction goes on;
    // TerminalPath() is then the only sign of it.
    if (m_terminal >= 0 && grantpt(m_terminal) == 0 && unlockpt(m_terminal) == 0) {
        char path[128];
        if (ptsname_r(m_terminal, path, sizeof path) == 0)
            m_terminalPath = path;
    }
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    g_signal_connect(m_handler, "client-connected", G_CALLBACK(OnClientConnected), this);
    g_signal_connect(m_handler, "client-vanished", G_CALLBACK(OnClientVanished), this);
}

UsbfsDevice::~UsbfsDevice()
{
    // Handlers go first: they carry a raw `this`, and the handler object may outlive our reference
    // if someone else holds one.
    g_signal_handlers_disconnect_by_data(m_handler, this);
    g_object_unref(m_handler);
    m_urbs.clear();
    if (m_terminal >= 0)
        close(m_terminal);
}

std::shared_ptr<qmsim::SimDevice> UsbfsDevice::Sim() const
{
    // The copy made under the lock keeps the device alive for the caller even if Retire runs right
    // after.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device;
}

bool UsbfsDevice::Plugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

void UsbfsDevice::FailUrb(UrbFault fault, UrbPipe pipe, int nth, int minLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An `nth` of 0 or less counts as 1, the next matching URB. Plans add up; a new one does not
    // replace an earlier one.
    m_faults.push_back({fault, pipe, std::max(nth, 1), minLength});
}

std::vector<UrbRecord> UsbfsDevice::Urbs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

UsbfsCounters UsbfsDevice::Counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

bool UsbfsDevice::Halted(uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_halted.count(endpoint) != 0;
}

void UsbfsDevice::SetUnplugAction(std::function<void()> unplug)
{
    // Stored without the lock, and OnIoctl reads it without the lock, so it has to be set before
    // requests arrive.
    m_unplug = std::move(unplug);
}

bool UsbfsDevice::MarkUnplugged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first caller does the work and gets true; a second one finds the flag cleared and
    // changes nothing.
    if (!m_plugged)
        return false;
    m_plugged = false;
    // The URBs are only marked, not removed: the client can still reap them with -ESHUTDOWN, and
    // their glib objects stay untouched on this thread.
    for (const std::unique_ptr<Urb>& urb : m_urbs)
        if (!urb->finished)
            FinishLocked(*urb, -ESHUTDOWN, 0);
    if (m_device)
        m_device->Detach();
    if (m_terminal >= 0) {
        close(m_terminal);
        // Keeps the destructor from closing the same descriptor number again, which might belong
        // to another file by then.
        m_terminal = -1;
    }
    return true;
}

void UsbfsDevice::Retire()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Requests already running hold their own shared_ptr from Answer, so the device lives until
    // they are done.
    m_device.reset();
}

// ---- The requests ----

int UsbfsDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto* device = static_cast<UsbfsDevice*>(self);
    bool unplug = false;
    device->Answer(client, &unplug);
    // Runs after Answer has completed the submit and dropped the lock. MarkUnplugged takes m_mutex
    // itself, and the mutex is not recursive, so calling it from inside Submit's locked part would
    // deadlock.
    if (unplug && device->m_unplug)
        device->m_unplug();
    // TRUE tells umockdev that the signal was handled, also for requests that were answered with
    // an error.
    return TRUE;
}

void UsbfsDevice::OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, void* self)
{
    auto* device = static_cast<UsbfsDevice*>(self);
    std::lock_guard<std::mutex> lock(device->m_mutex);
    device->m_counters.opens++;
}

// A closed node: its URBs go, and the kernel lets its claims go.
void UsbfsDevice::OnClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto* device = static_cast<UsbfsDevice*>(self);
    std::lock_guard<std::mutex> lock(device->m_mutex);
    device->m_counters.closes++;
    // The client pointer is the key of the queue, so entries must not outlive it: a later client
    // at the same address would otherwise reap them.
    device->DropUrbsOfLocked(client);
    if (device->m_device)
        device->m_device->DropClaim(client);
}

void UsbfsDevice::Answer(UMockdevIoctlClient* client, bool* unplug)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    // Handled before the plugged check, since URBs that ended with the unplug must still be
    // reapable. Both forms get the same answer: even the blocking request returns EAGAIN when
    // nothing has ended.
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
        Reap(client);
        return;
    }
    // Copied under the lock and used outside it, so a handler can work with the device while
    // another thread unplugs or retires it.
    std::shared_ptr<qmsim::SimDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_plugged)
            device = m_device;
    }
    if (!device) {
        Complete(client, -1, ENODEV);
        return;
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* data = ResolvedArgument(client, sizeof kCapabilities);
        if (!data)
            return;
        memcpy(data->data, &kCapabilities, sizeof kCapabilities);
        g_object_unref(data);
        Complete(client, 0, 0);
        return;
    }
    case USBDEVFS_SUBMITURB: Submit(client, unplug); return;
    case USBDEVFS_DISCARDURB: Discard(client); return;
    // Disconnect-and-claim claims as well: no kernel driver is bound.
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: Claim(client, *device, false); return;
    case USBDEVFS_RELEASEINTERFACE: Claim(client, *device, true); return;
    case USBDEVFS_SETCONFIGURATION: SetConfiguration(client, *device); return;
    case USBDEVFS_CLEAR_HALT: ClearHalt(client); return;
    case USBDEVFS_RESET: Reset(client); return;
    case USBDEVFS_RESETEP: Complete(client, 0, 0); return;
    case USBDEVFS_SETINTERFACE: {
        UMockdevIoctlData* data = ResolvedArgument(client, sizeof(usbdevfs_setinterface));
        if (!data)
            return;
        const auto* setting = reinterpret_cast<const usbdevfs_setinterface*>(data->data);
        // Only interface 0 with its setting 0 is accepted; any other pair fails with EINVAL.
        const bool known = setting->interface == 0 && setting->altsetting == 0;
        g_object_unref(data);
        Complete(client, known ? 0 : -1, known ? 0 : EINVAL);
        return;
    }
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData* data = ResolvedArgument(client, sizeof(usbdevfs_connectinfo));
        if (!data)
            return;
        auto* info = reinterpret_cast<usbdevfs_connectinfo*>(data->data);
        info->devnum = static_cast<unsigned>(m_deviceNumber);
        info->slow = device->Descriptor().speed == 1;
        g_object_unref(data);
        Complete(client, 0, 0);
        return;
    }
    // The speed is the ioctl's return value; nothing is written through the argument.
    case USBDEVFS_GET_SPEED: Complete(client, KernelSpeed(device->Descriptor().speed), 0); return;
    // No kernel driver is bound to the interface.
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL: Complete(client, -1, ENODATA); return;
    default: Complete(client, -1, ENOTTY); return;
    }
}

void UsbfsDevice::Submit(UMockdevIoctlClient* client, bool* unplug)
{
    auto urb = std::make_unique<Urb>();
    urb->data = ResolvedArgument(client, sizeof(usbdevfs_urb));
    if (!urb->data)
        return;
    auto* record = reinterpret_cast<usbdevfs_urb*>(urb->data->data);
    urb->client = client;
    urb->address = urb->data->client_addr;
    urb->type = record->type;
    urb->endpoint = record->endpoint;
    urb->length = record->buffer_length;
    // Checked before the cast to size_t below, where -1 would turn into an enormous length.
    if (urb->length < 0) {
        Complete(client, -1, EINVAL);
        return;
    }
    if (urb->length > 0) {
        GError* error = nullptr;
        // Follows the pointer stored in the URB's `buffer` field and resolves `length` bytes
        // behind it, as a child of the URB record.
        urb->buffer = umockdev_ioctl_data_resolve(urb->data, offsetof(usbdevfs_urb, buffer),
                                                  static_cast<size_t>(urb->length), &error);
        if (!urb->buffer) {
            g_clear_error(&error);
            Complete(client, -1, EFAULT);
            return;
        }
    }
    record->status = 0;
    record->actual_length = 0;

    std::unique_lock<std::mutex> lock(m_mutex);
    // Checked again under the lock: the device may have been unplugged since Answer looked.
    if (!m_plugged || !m_device) {
        lock.unlock();
        Complete(client, -1, ENODEV);
        return;
    }
    const bool in = (urb->endpoint & 0x80) != 0;
    UrbPipe pipe = in ? UrbPipe::BulkIn : UrbPipe::BulkOut;
    switch (urb->type) {
    case USBDEVFS_URB_TYPE_BULK:
    case USBDEVFS_URB_TYPE_INTERRUPT: {
        const uint8_t type = urb->type == USBDEVFS_URB_TYPE_BULK ? qmusb::USB_TRANSFER_BULK : qmusb::USB_TRANSFER_INTERRUPT;
        if (!m_device->HasEndpoint(urb->endpoint, type)) {
            lock.unlock();
            Complete(client, -1, ENOENT);
            return;
        }
        // Comes before the URB is queued, so a node that may not use the interface gets its errno
        // (EBUSY when another holds it) and leaves nothing behind to reap.
        if (const int error = ClaimForUrbLocked(client)) {
            lock.unlock();
            Complete(client, -1, error);
            return;
        }
        if (type == qmusb::USB_TRANSFER_INTERRUPT)
            pipe = UrbPipe::InterruptIn;
        break;
    }
    case USBDEVFS_URB_TYPE_CONTROL:
        // ControlLocked reads an 8-byte setup packet from the buffer without further checks; this
        // test is what makes that valid.
        if (urb->length < 8) {
            lock.unlock();
            Complete(client, -1, EINVAL);
            return;
        }
        break;
    default:
        lock.unlock();
        Complete(client, -1, EINVAL);
        return;
    }

    // The reference stays good after the move, because the deque owns a pointer and the Urb itself
    // does not change place.
    Urb& added = *urb;
    m_urbs.push_back(std::move(urb));
    UrbFault fault;
    // Control URBs end right here and never reach DueFaultLocked, so they do not count towards a
    // planned fault.
    if (added.type == USBDEVFS_URB_TYPE_CONTROL) {
        ControlLocked(added);
    } else if (DueFaultLocked(pipe, added.length, &fault)) {
        switch (fault) {
        // On an OUT URB the plan is used up with no effect. The interrupt path does not look at
        // this flag either.
        case UrbFault::ShortPacket: added.shortPacket = in; break;
        case UrbFault::Timeout: added.held = true; break;
        case UrbFault::Stall:
            // Only the halt is set here; ProgressLocked below then ends the URB with -EPIPE, along
            // with other URBs queued on the endpoint, unless a held one stands before them.
            HaltLocked(added.endpoint);
            break;
        case UrbFault::Error: FinishLocked(added, -EPROTO, 0); break;
        case UrbFault::Removal:
            // The URB was taken; the device goes while it is under way.
            added.held = true;
            *unplug = true;
            break;
        }
    }
    // Tries the whole queue, so an URB that can end at once is already finished when the submit
    // returns.
    ProgressLocked();
    lock.unlock();
    // Success means the URB was taken. A failed transfer shows in the status that Reap delivers.
    Complete(client, 0, 0);
}

void UsbfsDevice::Reap(UMockdevIoctlClient* client)
{
    std::unique_ptr<Urb> reaped;
    bool plugged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A bulk IN or interrupt URB that had no data at submit time gets its next chance here.
        ProgressLocked();
        // Picks the client's first finished URB in submission order; unfinished ones before it are
        // passed over.
        auto found = std::find_if(m_urbs.begin(), m_urbs.end(), [client](const std::unique_ptr<Urb>& urb) {
            return urb->client == client && urb->finished;
        });
        if (found != m_urbs.end()) {
            reaped = std::move(*found);
            m_urbs.erase(found);
        }
        plugged = m_plugged;
    }
    if (!reaped) {
        // After a disconnect the URBs that ended are still reaped, then ENODEV.
        Complete(client, -1, plugged ? EAGAIN : ENODEV);
        return;
    }
    // `reaped` owns the URB until this method returns, so its record and buffer are still there
    // when the request is completed.
    auto* record = reinterpret_cast<usbdevfs_urb*>(reaped->data->data);
    record->status = reaped->status;
    record->actual_length = reaped->actual;
    GError* error = nullptr;
    UMockdevIoctlData* slot =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), &error);
    if (!slot) {
        g_clear_error(&error);
        Complete(client, -1, EFAULT);
        return;
    }
    // The client gets its own URB back, with the record and the bytes written.
    umockdev_ioctl_data_set_ptr(slot, 0, reaped->data);
    Complete(client, 0, 0);
    g_object_unref(slot);
}

void UsbfsDevice::Discard(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    unsigned long address = 0;
    // The argument's own value is the address to look for; nothing is read behind it. It is
    // compared with the address noted at submit.
    if (argument->data_len >= static_cast<int>(sizeof address))
        memcpy(&address, argument->data, sizeof address);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (const std::unique_ptr<Urb>& urb : m_urbs) {
        // The client is compared too, as two processes may use the same address. An URB that has
        // already finished is not discarded: the request fails with EINVAL and the URB waits to be
        // reaped.
        if (urb->client != client || urb->address != address || urb->finished)
            continue;
        // Set before FinishLocked, which copies the flag into the record. The URB remains queued
        // and must still be reaped, with status -ENOENT.
        urb->discarded = true;
        m_counters.discards++;
        FinishLocked(*urb, -ENOENT, 0);
        lock.unlock();
        Complete(client, 0, 0);
        return;
    }
    lock.unlock();
    Complete(client, -1, EINVAL);
}

void UsbfsDevice::Claim(UMockdevIoctlClient* client, qmsim::SimDevice& device, bool release)
{
    unsigned number = 0;
    if (!UnsignedArgument(client, &number))
        return;
    // Capped before the cast: 0xFFFFFFFF becomes 255 and not -1.
    const int interface = static_cast<int>(std::min(number, 255u));
    const int error = release ? ErrnoOf(device.Release(client, interface), EINVAL)
                              : ErrnoOf(device.Claim(client, interface), ENOENT);
    Complete(client, error ? -1 : 0, error);
}

void UsbfsDevice::SetConfiguration(UMockdevIoctlClient* client, qmsim::SimDevice& device)
{
    unsigned value = 0;
    if (!UnsignedArgument(client, &value))
        return;
    const int error = ErrnoOf(device.SetActiveConfiguration(static_cast<int>(std::min(value, 255u))), EINVAL);
    // Attribute and counter change only on success, so sysfs keeps the old configuration after a
    // refused request.
    if (!error) {
        // sysfs shows the configuration the device is in.
        const std::string text = std::to_string(value) + "\n";
        umockdev_testbed_set_attribute(m_testbed, m_sysfsPath.c_str(), "bConfigurationValue", text.c_str());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counters.setConfigurations++;
    }
    Complete(client, error ? -1 : 0, error);
}

void UsbfsDevice::ClearHalt(UMockdevIoctlClient* client)
{
    unsigned endpoint = 0;
    if (!UnsignedArgument(client, &endpoint))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The low byte is the endpoint address with its direction bit, so 0x81 and 0x01 are
        // separate entries. Clearing an endpoint that is not halted succeeds and is counted as
        // well.
        m_halted.erase(static_cast<uint8_t>(endpoint));
        m_counters.clearHalts++;
    }
    Complete(client, 0, 0);
}

// A port reset: the device forgets what it was doing and no endpoint stays halted.
void UsbfsDevice::Reset(UMockdevIoctlClient* client)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested under the lock because Retire may have run since Answer's check. Queued URBs are
        // left as they are; a held one stays held.
        if (m_device)
            m_device->ResetFunction();
        m_halted.clear();
        m_counters.resets++;
    }
    Complete(client, 0, 0);
}

// ---- The URBs ----

void UsbfsDevice::ProgressLocked()
{
    std::set<uint8_t> waiting;
    for (const std::unique_ptr<Urb>& urb : m_urbs) {
        // One pass in submission order. With two URBs waiting on 0x81 and one on 0x02, the first
        // on 0x81 finds no data, the second is skipped so that it cannot overtake, and 0x02 still
        // moves.
        if (urb->finished || waiting.count(urb->endpoint))
            continue;
        ProgressUrbLocked(*urb);
        if (!urb->finished)
            waiting.insert(urb->endpoint);
    }
}

void UsbfsDevice::ProgressUrbLocked(Urb& urb)
{
    if (!m_device) {
        FinishLocked(urb, -ESHUTDOWN, 0);
        return;
    }
    // Comes before the halt test, so a held URB is not ended by a halt either; a discard or the
    // unplug ends it.
    if (urb.held || urb.type == USBDEVFS_URB_TYPE_CONTROL)
        return;
    if (m_halted.count(urb.endpoint)) {
        FinishLocked(urb, -EPIPE, 0);
        return;
    }
    size_t done = 0;
    const auto length = static_cast<size_t>(urb.length);
    if (urb.type == USBDEVFS_URB_TYPE_INTERRUPT) {
        qmsim::InterruptEvent event;
        if (!m_device->TakeInterruptEvent(&event))
            return;
        // An event longer than the buffer is cut to fit: 8 bytes into a 4-byte URB give 4, and the
        // rest is dropped.
        done = std::min(event.data.size(), length);
        if (done > 0)
            memcpy(urb.Bytes(), event.data.data(), done);
        FinishLocked(urb, UrbStatusOf(event.status), static_cast<int>(done));
        return;
    }
    if ((urb.endpoint & 0x80) == 0) {
        const int status = m_device->BulkWrite(urb.endpoint, urb.Bytes(), length, &done, 0);
        FinishLocked(urb, UrbStatusOf(status), static_cast<int>(done));
        return;
    }
    // The device has nothing to send yet: the URB waits, as it would on the bus.
    if (!m_device->BulkInReady())
        return;
    // A short-packet URB of 512 bytes asks for 256, and one of 1 byte still asks for 1. What is
    // left stays in the device for the next URB.
    const size_t want = urb.shortPacket ? std::max<size_t>(length / 2, 1) : length;
    const int status = m_device->BulkRead(urb.endpoint, urb.Bytes(), want, &done, 0);
    // Not an end but "nothing yet": the URB stays unfinished, gets no record, and is read again on
    // the next pass.
    if (status == qmusb::USB_ERROR_TIMEOUT)
        return;
    FinishLocked(urb, UrbStatusOf(status), static_cast<int>(done));
}

// The standard requests a host may send on endpoint 0; others stall.
void UsbfsDevice::ControlLocked(Urb& urb)
{
    uint8_t* bytes = urb.Bytes();
    const uint8_t requestType = bytes[0];
    const uint8_t request = bytes[1];
    // Setup fields are little-endian: bytes 00 02 give 0x0200, which for GET_DESCRIPTOR means type
    // 2 (configuration), index 0.
    const uint16_t value = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    const uint16_t index = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    // The smaller of what the host asks for and what its buffer holds after the setup packet: a
    // request for 255 bytes in an URB of 17 leaves room for 9.
    const size_t room = std::min<size_t>(static_cast<size_t>(bytes[6] | bytes[7] << 8), urb.length - 8u);
    const qmsim::DeviceDescriptor descriptor = m_device->Descriptor();
    std::vector<uint8_t> answer;
    bool known = true;
    if (requestType == 0x80 && request == 0x06) {  // GET_DESCRIPTOR
        const uint8_t which = static_cast<uint8_t>(value & 0xFF);
        switch (value >> 8) {
        case 1: answer = DeviceDescriptorBytes(descriptor); break;
        case 2:
            known = which < descriptor.configurations.size();
            if (known)
                answer = ConfigurationBytes(descriptor.configurations[which]);
            break;
        case 3:
            known = which == 0 || (which == kProductString && !descriptor.name.empty());
            answer = which == 0 ? LanguageDescriptor() : StringDescriptor(descriptor.name);
            break;
        default: known = false;
        }
    } else if (requestType == 0x80 && request == 0x00) {  // GET_STATUS
        answer = {0, 0};
    } else if (requestType == 0x80 && request == 0x08) {  // GET_CONFIGURATION
        answer = {static_cast<uint8_t>(descriptor.activeConfiguration)};
    } else if (requestType == 0x02 && request == 0x01 && value == 0) {  // CLEAR_FEATURE(ENDPOINT_HALT)
        m_halted.erase(static_cast<uint8_t>(index & 0xFF));
        m_counters.clearHalts++;
    } else {
        known = false;
    }
    if (!known) {
        // An unknown request stalls only this URB; endpoint 0 is not entered in m_halted, so the
        // next control URB works.
        FinishLocked(urb, -EPIPE, 0);
        return;
    }
    // A longer answer is cut without an error, so a host can read the first bytes of a
    // configuration to learn its full size. The count leaves out the 8 setup bytes.
    const size_t count = std::min(answer.size(), room);
    if (count > 0)
        memcpy(bytes + 8, answer.data(), count);
    FinishLocked(urb, 0, static_cast<int>(count));
}

void UsbfsDevice::FinishLocked(Urb& urb, int status, int actual)
{
    urb.finished = true;
    urb.status = status;
    urb.actual = actual;
    // Records follow the order in which URBs ended, which can differ from the order they were
    // submitted in.
    m_records.push_back({urb.endpoint, urb.type, urb.length, status, actual, urb.discarded});
}

bool UsbfsDevice::DueFaultLocked(UrbPipe pipe, int length, UrbFault* fault)
{
    bool due = false;
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (it->pipe != pipe || length < it->minLength) {
            ++it;
            continue;
        }
        // The countdown comes first in the condition, so it runs even when another plan has
        // already fired. With two plans for the next URB, the first fires now, the second drops to
        // 0 and fires on the matching URB after it.
        if (--it->remaining <= 0 && !due) {
            *fault = it->fault;
            due = true;
            it = m_faults.erase(it);
            continue;
        }
        ++it;
    }
    return due;
}

void UsbfsDevice::HaltLocked(uint8_t endpoint)
{
    m_halted.insert(endpoint);
}

void UsbfsDevice::DropUrbsOfLocked(const void* client)
{
    // Unfinished URBs go without FinishLocked, so they leave no entry in the records.
    m_urbs.erase(std::remove_if(m_urbs.begin(), m_urbs.end(),
                                [client](const std::unique_ptr<Urb>& urb) { return urb->client == client; }),
                 m_urbs.end());
}

// The kernel claims the interface of an URB's endpoint for the node that
// sends it, unless another node holds it.
int UsbfsDevice::ClaimForUrbLocked(const void* client)
{
    if (m_device->ClaimedBy(client))
        return 0;
    // Interface 0 is the one that holds the endpoints. The claim stays after the URB has ended,
    // until it is released or the node closes.
    return ErrnoOf(m_device->Claim(client, 0), ENOENT);
}

}  // namespace qmtest
