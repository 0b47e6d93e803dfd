// Device requests: 1,000 sequential logins against the simulated device on loopback (per-request
// round trip and the client's own CPU time, p50 and p99), and parsing a 64-channel capability
// reply.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "device/CGICommand.h"
#include "tests/support/DevSim.h"

using namespace ZKV;

namespace {

// Reads the CPU clock of the calling thread alone, in microseconds. Time that thread spends
// blocked on the socket and work done on other threads do not count, so the difference of two
// readings is the caller's own work.
double threadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Takes the vector by value, so sorting leaves the caller's order alone; it must not be empty. The
// index is p times the size, cut to a whole number: for 1,000 values, 0.50 gives index 500 and
// 0.99 gives index 990. The clamp matters for p = 1, which would otherwise point one past the end.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_SequentialLogins(benchmark::State& state) {
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/Login.cgi", "body_lines": [
        "0", "OK", "Product-Name=NVR 16CH", "Product-ID=NVR", "Firmware-Version=2.0.1", "BuildDate=20190919-01",
        "Video-NbrOfSources=16", "Audio-NbrOfSources=4", "User-Level=SUPERVISOR", "HDD-Status=READY",
        "VLOSS=0,1", "MAC-Address=00:11:22:33:44:55"]}]}})");
    if (!sim.ok()) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        // Cleared on each iteration, so the percentiles below describe the last run of `count`
        // logins only.
        wall.clear();
        cpu.clear();
        for (int i = 0; i < count; ++i) {
            _tagZKV_CGIInfo info{};
            std::strcpy(info.chIPAddr, "127.0.0.1");
            std::snprintf(info.chPort, sizeof info.chPort, "%d", sim.port() & 0xffff);
            std::strcpy(info.chUserName, "admin");
            std::strcpy(info.chPassword, "1234");
            info.videoFmt = 255;
            _tagZKV_LOGINCGI login{};
            CGICommand cmd;
            // The CPU readings sit inside the wall-clock readings, and filling in the request
            // stays outside both.
            auto t0 = std::chrono::steady_clock::now();
            double c0 = threadCpuMicros();
            int r = cmd.Socket_Request(&info, &login, nullptr);
            cpu.push_back(threadCpuMicros() - c0);
            wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            // Released after both measurements, so it adds nothing to them, and before the result
            // check, so a failed login gives back its record too.
            freeLoginRecord(&login);
            if (r != 1) {
                state.SkipWithError("login failed");
                return;
            }
        }
    }
    state.counters["p50_us"] = percentile(wall, 0.50);
    state.counters["p99_us"] = percentile(wall, 0.99);
    state.counters["client_cpu_p50_us"] = percentile(cpu, 0.50);
    state.counters["client_cpu_p99_us"] = percentile(cpu, 0.99);
}
// One iteration already holds the 1,000 logins. Real time is reported because this thread's CPU
// time would leave out the wait for replies.
BENCHMARK(BM_SequentialLogins)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string capabilityReply64() {
    std::string r = "0\nOK\nDevice=NVR\nDeviceName=Bench\nID=x\nDeviceID=1\nCapability.Video.Input.Channel=64\n"
                    "Capability.Zirk.Channels=ffff\nCapability.Function=profile,manualrecord,lpr\n";
    // Seven keys for each channel make 448 lines; with the nine before and the six after, the
    // reply has 463.
    for (int ch = 1; ch <= 64; ++ch) {
        std::string n = std::to_string(ch);
        r += "Capability.PTZ.CH" + n + "=pan,tilt,zoom,focus,preset,autopan,dptz\n";
        r += "Capability.DeviceType.CH" + n + "=ptz\nCapability.Protocol.CH" + n + "=p-d\n";
        r += "Capability.Peripherals.CH" + n + "=ircontrol,led,alarmout,audioout\n";
        r += "Capability.IRControl.CH" + n + "=auto\nCapability.Video.SourceType.CH" + n + "=ip\n";
        r += "Capability.DCCSDevice.CH" + n + "=dome\n";
    }
    r += "Zirk.CH1.items=Image,Exposure,Mode\n";
    for (const char* item : {"Brightness", "Contrast", "Saturation", "Sharpness"})
        r += std::string("Zirk.CH1.Image.") + item + ".Bar.5=0~10\n";
    r += "Zirk.CH1.Mode.DayNight.List.1=#Day:0,#Night:1,#Auto:2\n";
    return r;
}

void BM_ParseCapability64Channels(benchmark::State& state) {
    const std::string reply = capabilityReply64();
    auto cap = std::make_unique<_tagZKV_Capability>();
    for (auto _ : state) {
        // Each pass must parse into a blank record, as freeCapabilityRecord has just released what
        // the previous pass filled in. The clearing, the copy of the reply and the release are all
        // part of the measured time.
        std::memset(cap.get(), 0, sizeof *cap);
        CGICommand cmd;
        cmd.cmdInfo.iCGICatagoryID = 10;
        cmd.cmdInfo.parameter.cmd.subChannel = 1;
        cmd.cmdInfo.bHybridDVR = 0;
        cmd.recString = reply;
        benchmark::DoNotOptimize(cmd.ParseCGIData(cap.get()));
        freeCapabilityRecord(cap.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ParseCapability64Channels)->Unit(benchmark::kMicrosecond);

}  // namespace
