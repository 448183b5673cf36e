// How long the console's slow calls take, in virtual microseconds.
//
// Module loads read a file from flash and start it, USB driver starts and
// stops talk to the bus, decoding runs on the media engine: all of these block
// their caller while other threads run. Creating and deleting the decoder do
// not: the console's recordings show no other thread running across them. Scenarios start from these figures and
// may change any of them (Console::set_latency).
#pragma once

#include <cstdint>

#include "sim/model/kernel/console.h"

namespace sim {

struct CallLatency {
  const char* call;
  uint64_t us;
};

inline constexpr CallLatency kConsoleLatencies[] = {
    {"sceUtilityLoadUsbModule", 40000},   {"sceUtilityUnloadUsbModule", 20000},
    {"sceUtilityLoadAvModule", 60000},    {"sceUtilityUnloadAvModule", 25000},
    {"sceUsbStart", 3000},                {"sceUsbStop", 2000},
    {"sceUsbActivate", 1000},             {"sceUsbDeactivate", 1000},
    {"sceUsbCamSetupVideo", 5000},        {"sceUsbCamStartVideo", 2000},
    {"sceUsbCamStopVideo", 2000},         {"sceJpegDecodeMJpeg", 300},
};

inline void use_console_latencies(Console& console) {
  for (const CallLatency& latency : kConsoleLatencies) {
    console.set_latency(latency.call, latency.us);
  }
}

}  // namespace sim
