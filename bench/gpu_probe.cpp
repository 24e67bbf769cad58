// SPDX-License-Identifier: MIT
// gpu_probe.cpp: what the GPU probe costs that Qt's Windows platform makes before it places its first
// top-level window (Direct3D 9 asked for the default adapter, as Qt's GpuDescription::detect does), timed
// alone: the Qt the game is built with leaves it out (windows/qt-patches). Prints the time of the first
// probe and of a second one, and the peak working set before and after, once per run.
#include <windows.h>
#include <d3d9.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>

static double ProbeMs()
{
    const auto start = std::chrono::steady_clock::now();
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (direct3D) {
        D3DADAPTER_IDENTIFIER9 adapter{};
        direct3D->GetAdapterIdentifier(0, 0, &adapter);
        direct3D->GetAdapterCount();
        direct3D->Release();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

static double PeakMiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

int main()
{
    const double before = PeakMiB();
    const double first = ProbeMs();
    const double second = ProbeMs();
    std::printf("gpu-probe first %.1f ms, again %.1f ms, peak working set %.1f MiB -> %.1f MiB\n", first, second,
                before, PeakMiB());
    return 0;
}
