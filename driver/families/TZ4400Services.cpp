// Services of the tagged devices: pre-gamma calibration samples and edge
// offsets stored in the NVRAM tag stream (a read-modify-write of the whole
// stream under the device access lock), the finish command and the fax
// board's data.
#include "TZ4400.h"

#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "USB_TZ4400.h"
#include "Utilities.h"

#include <cstring>
#include <string>

namespace {

constexpr uint16_t kFinish = 0x002A;
constexpr uint16_t kFaxBoardData = 0x0052;
constexpr uint16_t kReadCapability = 0x1002;
constexpr size_t kFaxCapabilityByte = 1;
constexpr uint8_t kFaxCapabilityBit = 0x04;

// The calibration groups by SelectedCCD (1 to 5).
using nvramcalibration::kDensities;
using nvramcalibration::kGray;
using nvramcalibration::kGroups;
using nvramcalibration::kPregamma;
using nvramcalibration::kPregammaStd;

// The gamma-index record: four bytes of bit fields, then two groups of
// SamplesPerGroup 16-bit samples.
struct GammaIndex {
    // selectedCCD is three bits wide and can arrive as 0 to 7, and selectedChannel as 0 to 3, so
    // both need a range check before they index a group or form a tag offset.
    unsigned selectedCCD, selectedChannel, selectedMode, bitsPerSample;
    unsigned samplesPerGroup, resDenominator, selectedSeg;
};
constexpr size_t kGammaIndexHeader = 4;

// Unpacks the header by shift and mask, so the result doesn't hang on how a compiler lays out bit
// fields. With b[0] = 0x71 the CCD is 1, the channel 2, the mode 1 and bitsPerSample 1; b[1] =
// 0x2A gives 10 samples per group and a resDenominator of 2. The upper half of b[2] and all of
// b[3] are ignored.
GammaIndex ParseGammaIndex(const uint8_t* b)
{
    GammaIndex g{};
    g.selectedCCD = b[0] & 0x07;
    g.selectedChannel = (b[0] >> 3) & 0x03;
    g.selectedMode = (b[0] >> 5) & 0x01;
    g.bitsPerSample = (b[0] >> 6) & 0x03;
    g.samplesPerGroup = b[1] & 0x0F;
    g.resDenominator = (b[1] >> 4) & 0x0F;
    g.selectedSeg = b[2] & 0x0F;
    return g;
}

// The groups lie back to back, so with count 8, sample 2 of group 1 is at byte 4 + 2 * (8 + 2) =
// 24. memcpy is used because the record need not be aligned for 16-bit reads; the value is taken
// in host byte order. Nothing is bounds-checked here: the caller keeps group below 2 and i below
// count.
uint16_t Sample(const uint8_t* record, unsigned group, unsigned count, unsigned i)
{
    uint16_t v;
    memcpy(&v, record + kGammaIndexHeader + 2 * (group * count + i), sizeof v);
    return v;
}

// One edge write: the tag and the field's value.
struct EdgeWrite {
    uint32_t tag;
    int16_t value;
};

}  // namespace

// Stores one gamma-index record in the NVRAM tags of its calibration group. SamplesPerGroup
// decides the action: above zero the count and both sample groups are written, at zero the
// matching tags are cleared.
int32_t CTZ4400::Set_Member_Of_Structure(QMDS_TAG structure, QMDSM_TAG member, void* data, uint32_t length,
                                         uint32_t*)
{
    // Other structures and members are accepted as a no-op: 1 is the success result, and data
    // isn't looked at.
    if (structure != QMDS_GAMMA_INDEX_STRUCTURE || member != QMDSM_GAMMA_INDEX)
        return 1;
    QmDbg(5, "CTZ4400::Set_Member_Of_Structure in");
    if (!data) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    const auto* record = static_cast<const uint8_t*>(data);
    // The record holds 4 + 4N bytes; a length the caller gives must cover
    // the header before it is read, then the samples it announces.
    auto tooShort = [length](size_t needed) {
        if (length == 0 || length >= needed)
            return false;
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        QmDbg(1, "CTZ4400::Set_Member_Of_Structure %s error=%d", "gamma index record too short",
              static_cast<int>(gErrorCode.load()));
        return true;
    };
    if (tooShort(kGammaIndexHeader))
        return 0;
    const GammaIndex g = ParseGammaIndex(record);
    const unsigned n = g.samplesPerGroup;
    // The four-bit count limits the record to 4 + 4 * 15 = 64 bytes; 8 samples need 36.
    if (tooShort(kGammaIndexHeader + 4 * n))
        return 0;
    // The read and the write below must stay under one hold of the lock, or a change made between
    // them by another holder would be overwritten with this older copy.
    CommandLock lock(pAccCtrl, "Set_Member_Of_Structure");
    if (!lock.Held())
        return 0;
    QmDbg(2, "pGammaIndex->SelectedCCD = %u", g.selectedCCD);
    QmDbg(2, "pGammaIndex->SelectedChannel = %u", g.selectedChannel);
    QmDbg(2, "pGammaIndex->SelectedMode = %u", g.selectedMode);
    QmDbg(2, "pGammaIndex->BitsPerSample = %u", g.bitsPerSample);
    QmDbg(2, "pGammaIndex->SamplesPerGroup = %u", g.samplesPerGroup);
    QmDbg(2, "pGammaIndex->ResDenominator = %u", g.resDenominator);
    QmDbg(2, "pGammaIndex->SelectedSeg = %u", g.selectedSeg);

    std::vector<uint8_t> stream;
    int32_t result = GetNvramStreamData(&stream);
    const char* failed = result ? nullptr : "GetNvramStreamData";
    // Guards the index below: CCD 0 would wrap in the subtraction, and 6 or 7 would run past the
    // five groups.
    const bool knownSource = g.selectedCCD >= 1 && g.selectedCCD <= std::size(kGroups);
    if (result && knownSource) {
        const uint32_t first = kGroups[g.selectedCCD - 1].firstTag;
        // Tags are edited in place inside stream, so the vector must not be resized while a header
        // found here is in use.
        auto find = [&](uint32_t offset) { return GetMFPTagHeader(stream.data(), stream.size(), first + offset); };
        if (n > 0) {
            // Colour mode names its channel (1 red, 2 green, 3 blue); gray has its own tags.
            const bool selects = g.selectedMode == 0 || g.selectedChannel != 0;
            const uint32_t colour = g.selectedMode == 0 ? kGray : g.selectedChannel - 1;
            if (selects) {
                if (QMMFP_TAGHEADER* densities = find(kDensities + colour))
                    PutMFPTagValue(densities, n);
                // The order must match the record: its first sample group goes to the pre-gamma
                // tag, its second to the Std tag. Channel 2 in colour mode uses offset 1 in both.
                const uint32_t groups[] = {kPregamma + colour, kPregammaStd + colour};
                for (unsigned group = 0; group < 2; ++group) {
                    QMMFP_TAGHEADER* target = find(groups[group]);
                    if (!target)
                        continue;
                    for (unsigned i = 0; i < n; ++i)  // an element beyond the record is dropped
                        PutMFPArrayValue(target, static_cast<int>(i), target->dwDataSize, Sample(record, group, n, i));
                }
            }
        } else {
            // No samples: clear the tags of gray, or of every colour channel.
            const uint32_t firstColour = g.selectedMode == 0 ? kGray : 0;
            // The selected channel plays no part in clearing: colour mode covers offsets 0 to 2,
            // while in gray mode first and last are equal and the loop runs once.
            const uint32_t lastColour = g.selectedMode == 0 ? kGray : 2;
            for (uint32_t c = firstColour; c <= lastColour; ++c)
                for (uint32_t offset : {kDensities, kPregamma, kPregammaStd})
                    PutMFPTagValue(find(offset + c), 0);
        }
    }
    if (result) {
        // Reached only after a successful read, so a failed or partial read is never written back
        // over the NVRAM.
        result = WriteNvramStream(&stream);
        if (!result)
            failed = "Write NVRAM";
    }
    if (failed)
        QmDbg(1, "CTZ4400::Set_Member_Of_Structure %s error=%d", failed, static_cast<int>(gErrorCode.load()));
    lock.Leave();
    QmDbg(5, "CTZ4400::Set_Member_Of_Structure =%d", result);
    return result;
}

// The source picks a pair of tags and the two matching fields; both values are patched into one
// copy of the stream and written together. The remaining fields of edges are only logged.
int32_t CTZ4400::Send_Edge_Data(LeadingSizeEdgeData* edges, uint8_t source)
{
    QmDbg(5, "CTZ4400::Send_Edge_Data in");
    if (!edges) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    // Only these sources have edge tags; another source would rewrite the
    // NVRAM unchanged and claim success.
    EdgeWrite leading{}, side{};
    if (source == 0) {
        leading = {0x1000B, edges->FBLeading};
        side = {0x1000C, edges->FBLeftSide};
    } else if (source == 1) {
        leading = {0x1000D, edges->ADF_Leading};
        side = {0x1000E, edges->ADF_Side};
    } else if (source == 5) {
        leading = {0x1000F, edges->ADF_ReverseLeading};
        side = {0x10010, edges->ADF_ReverseSide};
    } else {
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        QmDbg(1, "CTZ4400::Send_Edge_Data. %s error=%d", "Unsupported source", static_cast<int>(gErrorCode.load()));
        return 0;
    }
    CommandLock lock(pAccCtrl, "Send_Edge_Data");
    if (!lock.Held())
        return 0;
    // The casts print the raw 16 bits, so an offset of -1 appears in the log as 65535.
    QmDbg(2, "pEdgeData->FBLeading = %u", static_cast<uint16_t>(edges->FBLeading));
    QmDbg(2, "pEdgeData->FBLeftSide = %u", static_cast<uint16_t>(edges->FBLeftSide));
    QmDbg(2, "pEdgeData->ADF_Leading = %u", static_cast<uint16_t>(edges->ADF_Leading));
    QmDbg(2, "pEdgeData->ADF_ReverseLeading = %u", static_cast<uint16_t>(edges->ADF_ReverseLeading));
    QmDbg(2, "pEdgeData->ADF_Side = %u", static_cast<uint16_t>(edges->ADF_Side));
    QmDbg(2, "pEdgeData->ADF_ReverseSide = %u", static_cast<uint16_t>(edges->ADF_ReverseSide));
    QmDbg(2, "pEdgeData->bySensorIndex = %u", edges->bySensorIndex);
    for (int i = 0; i < 3; ++i) {
        uint16_t target;
        // Copied by byte offset, which needs no aligned access to the array; i = 2 reads the two
        // bytes starting 4 past its beginning.
        memcpy(&target, reinterpret_cast<const uint8_t*>(edges) + offsetof(LeadingSizeEdgeData, wShadingTarget) + 2 * i,
               sizeof target);
        QmDbg(2, "pEdgeData->wShadingTarget[%d] = %u", i, target);
    }

    std::vector<uint8_t> stream;
    int32_t result = GetNvramStreamData(&stream);
    const char* failed = result ? nullptr : "GetNvramStreamData";
    if (result) {
        for (const EdgeWrite& edge : {leading, side}) {
            // Sign-extended, then stored in the record's own width.
            const auto value = static_cast<uint64_t>(static_cast<int64_t>(edge.value));
            // An offset of -2 is passed as 0xFFFFFFFFFFFFFFFE, so its low bytes are still -2 in a
            // two-byte or a four-byte record.
            PutMFPTagValue(GetMFPTagHeader(stream.data(), stream.size(), edge.tag), value);
        }
        result = WriteNvramStream(&stream);
        if (!result)
            failed = "Write NVRAM";
    }
    if (failed)
        QmDbg(1, "CTZ4400::Send_Edge_Data. %s error=%d", failed, static_cast<int>(gErrorCode.load()));
    lock.Leave();
    QmDbg(5, "CTZ4400::Send_Edge_Data =%d", result);
    return result;
}

int32_t CTZ4400::Send_Finish_Cmd()
{
    QmDbg(5, "CScanner::Send_Finish_Cmd in");
    // The helper does the locking, so no CommandLock is taken here; the command carries parameter
    // 0 and no payload.
    const int32_t result = LockedTaggedCommand("Send_Finish_Cmd", kFinish, 0, nullptr, 0);
    QmDbg(5, "CTZ4400::Send_Finish_Cmd out = %d", result);
    return result;
}

int32_t CTZ4400::Send_Fax_Board_Data(uint16_t parameter, uint32_t length, void* data)
{
    QmDbg(5, "CTZ4400::Send_Fax_Board_Data in");
    // A null pointer is fine as long as the length is zero, for a command without payload.
    if (!data && length != 0) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    CommandLock lock(pAccCtrl, "Send_Fax_Board_Data");
    if (!lock.Held())
        return 0;
    // Only a device whose capability bytes announce the fax board gets the data.
    std::vector<uint8_t> capability;
    CUSB_TZ4400* transport = TaggedTransport();
    int32_t result = transport ? transport->ReadStream(kReadCapability, &capability) : 0;
    if (!transport)
        gErrorCode = QM_ERR_NOT_FOUND;
    // The size is tested first so that a short reply can't be indexed past its end. A capability
    // byte of 0x05 has the bit and passes, 0x03 does not; without it nothing is sent and the
    // successful result of the read is returned.
    if (result && capability.size() > kFaxCapabilityByte && (capability[kFaxCapabilityByte] & kFaxCapabilityBit))
        result = TaggedCommand(kFaxBoardData, parameter, data, length);
    lock.Leave();
    QmDbg(5, "CTZ4400::Send_Fax_Board_Data out = %d", result);
    return result;
}
