/*
 * Turns filled-in reply records into text that can be compared line by line. Each function hands
 * its fields to a DumpWriter through macros that use the member's own spelling as the label, then
 * returns the writer's text. For profiles and channels the writer's prefix is changed between
 * rows, so it is state that carries over from one field to the next. Menu trees are written by a
 * recursive helper straight into the same output. Field order is fixed by the statements, so
 * moving one changes the dump.
 */
#include "device/CGIRecordDump.h"

#include "device/DumpWriter.h"

#include <cstring>

namespace device {
namespace {

using namespace ZKV;

using Dump = DumpWriter;

// These macros expect a writer named d and a record named r in scope. The label is the argument as
// written, so NUM(homeCtrl.iWidth) is labelled "homeCtrl.iWidth"; renaming a member changes the
// dump.
#define NUM(f) d.num(#f, r.f)
#define TEXT(f) d.text(#f, r.f)
#define PTR(f) d.ptr(#f, r.f)

// Siblings are followed by the loop, options and children by recursion, so the tree must have no
// cycles. A null item writes nothing, which lets callers pass pChild unchecked.
void dumpZirk(std::string& out, const _tagZKV_ZirkItem* item, const std::string& indent) {
    for (; item; item = item->pNext) {
        // Type and value are written even when zero, unlike label and options, which appear only
        // when their pointers are set.
        out += indent + (item->pName ? item->pName : "") + " type=" + std::to_string(item->type) +
               " value=" + std::to_string(item->iValue);
        if (item->pLabel) out += std::string(" label=") + item->pLabel;
        if (item->pOptions) out += std::string(" options=") + item->pOptions;
        out += "\n";
        for (const auto* o = item->pOption; o; o = o->pNext) {
            // An option shows just its name. With an item at two spaces, its option stands at four
            // and that option's children at six, while the item's direct children stand at four.
            out += indent + "  option " + (o->pName ? o->pName : "") + "\n";
            dumpZirk(out, o->pChild, indent + "    ");
        }
        dumpZirk(out, item->pChild, indent + "  ");
    }
}

}  // namespace

// Leaves out bSpare5, bSpare30, bSpare41 and pAddrItem, the last being a caller's object and not
// reply text. The stream defaults that callers preset to 3 appear even if the device reported
// nothing.
std::string dumpLoginRecord(const _tagZKV_LOGINCGI& r) {
    Dump d;
    NUM(bRecorder); NUM(bMobileNotSupport); NUM(bPushVideoDirect); NUM(bPAL); NUM(bWizardAuto);
    NUM(bCovertUnlock); NUM(downloadMethod); NUM(bVlossImageSupport); NUM(bRecordPathSupport);
    NUM(bRecordStreamSupport); NUM(bProductNameValid); NUM(hddStatus); NUM(bHybridDVR); NUM(videoFmt);
    NUM(bNattMethodOne); NUM(bSpare16); NUM(bRateControlChange); NUM(bRTSPPath); NUM(defaultMultiStream);
    NUM(defaultSingleStream); NUM(bMultiStreamKnown); NUM(bBuild20170511); NUM(bNoSDCard); NUM(pushNotifyMaxCH);
    NUM(bAlarmOutControl); NUM(bAudioMute); NUM(bRTSPPlayback); NUM(bWiFiNVR); NUM(bBuild20190919); NUM(bOEMFlag);
    NUM(bBuild20190101); NUM(bBuild20220309); NUM(bNotFoundPage); NUM(bBuild20190101b); NUM(bForbidden8MHQ);
    NUM(appProfileMode); NUM(bEncryptAuth); NUM(bAISupport); NUM(bDirectLogin); NUM(wLogoChecksum);
    NUM(wWebServerID); NUM(wVideoInputs); NUM(wAudioInputs); NUM(wUserLevel); NUM(vloss); NUM(lifeTime);
    NUM(hddProgress);
    TEXT(chUserLevel); TEXT(chProductID); TEXT(chMacAddress); TEXT(chCapability); PTR(pNewCapabilities);
    TEXT(chPropertiesOption); TEXT(chProductShortName); TEXT(chDownloadEvent); TEXT(chNewVersion);
    TEXT(chFirmwareVersion); TEXT(chLogoPath); TEXT(chOEMName); TEXT(chHDDDetail); TEXT(chVlossList);
    PTR(pBrokenHDDList); PTR(pEventTypes);
    return d.out;
}

std::string dumpMachineRecord(const _tagZKV_MACHINECGI& r) {
    Dump d;
    NUM(videoFormats); NUM(bDefaultMatch); NUM(videoInputs); NUM(audioInputs); NUM(bInternet);
    NUM(dccsMaxChannel); NUM(resolutionClass); NUM(defaultFormat);
    return d.out;
}

// The alarm and door lists are not dumped. The macros need the name r, so it is bound first to the
// whole record and then, in the loop below, to one channel at a time.
std::string dumpCapabilityRecord(const _tagZKV_Capability& cap) {
    Dump d;
    {
        const auto& r = cap;
        NUM(bValid); NUM(bRecorder); NUM(bVideoServer); NUM(videoInputs); NUM(audioInputs); NUM(audioOutputs);
        NUM(resolutionClass); NUM(bMobileResolution); NUM(bTimestamp); NUM(bUpgradingFW); NUM(bDeviceIDValid);
        NUM(bShortAudioOutput); NUM(bMobileAdvance); NUM(deviceID); NUM(bProfile); NUM(bSpare15);
        NUM(bRereDiziSecurity); NUM(bRereDiziEnable); NUM(wProductID); NUM(wZirkChannels);
        TEXT(chDeviceName); TEXT(chVideoFormat); TEXT(chMobileFormat); TEXT(chAudioFormat); TEXT(chMobileRes);
        TEXT(chResolutionList); TEXT(chAudioInList); TEXT(chAudioOutList);
        TEXT(homeCtrl.chVersion); TEXT(homeCtrl.chDownloadPath); TEXT(homeCtrl.chAlignment); NUM(homeCtrl.iWidth);
        NUM(homeCtrl.iHeight); NUM(profile.iCount);
        for (int i = 0; i < 8; ++i) {
            // All eight rows are visited whatever iCount says, numbered from 1. The rows are
            // passed to the writer directly, since the macros would read from r.
            d.prefix = "profile" + std::to_string(i + 1) + ".";
            const auto& row = cap.profile.row[i];
            d.text("chFormat", row.chFormat);
            d.text("chQuality", row.chQuality);
            d.text("chResolution", row.chResolution);
        }
        // Without this the last row's "profile8." would also label pWiFiChannel.
        d.prefix.clear();
        PTR(pWiFiChannel);
    }
    // Visits all 64 channels and not just videoInputs of them, so data left in a higher channel
    // shows up too. Index 0 is labelled "ch[1]."; the prefix stays set after the loop, so a
    // record-level field added below would need it cleared.
    for (int i = 0; i < 64; ++i) {
        const auto& r = cap.ch[i];
        d.prefix = "ch[" + std::to_string(i + 1) + "].";
        NUM(bVideoServer); NUM(deviceCode); NUM(deviceID); NUM(dccsProtocol); NUM(bPan); NUM(bTilt); NUM(bFocus);
        NUM(bAutoTracking); NUM(bAutoPan); NUM(bPreset); NUM(bHotPoint); NUM(bZoom); NUM(bSZ10); NUM(bSmartZoomPTZ);
        NUM(bSmartZoom); NUM(bManualRecord); NUM(bManualRecordOn); NUM(bIRControl); NUM(irMode); NUM(irIntensity);
        NUM(irEnhance); NUM(irMax); NUM(irMin); NUM(bFaceDetectIVS); NUM(bFaceDetect); NUM(bDPTZ); NUM(bDPTZOn);
        NUM(bEPTZ); NUM(bSlowShutter); NUM(bLED); NUM(bLEDAuto); NUM(ledLevel); NUM(bAlarmOut); NUM(bAlarmOutOn);
        NUM(bMobileIcon); NUM(streamFormat); NUM(userLevel); NUM(shutterLevel); NUM(bAutoMove); NUM(bIDPTZ);
        NUM(dptzIndex); NUM(sourceType); NUM(bFuncProfile); NUM(bVAFR); NUM(bFREvents); NUM(thermalProfile);
        NUM(bLPR); NUM(bAlarmOutPort); NUM(bIVS); NUM(bSourceMark);
        TEXT(chDCCSDevice); NUM(focusZone.width); NUM(focusZone.height); NUM(focusZone.location);
        PTR(pMobileIcon); PTR(pMotionArea); PTR(pMaskArea);
        // Keeps the heading away from channels without a menu. The nodes below it carry no channel
        // prefix and belong to the nearest "zirk:" line above.
        if (r.zirk.pItem) {
            d.out += d.prefix + "zirk:\n";
            dumpZirk(d.out, r.zirk.pItem, "  ");
        }
    }
    return d.out;
}

}  // namespace device
