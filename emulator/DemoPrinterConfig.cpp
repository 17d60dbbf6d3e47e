/*
 * Builds the fixed configuration of a demonstration printer: its device ID, serial number and
 * network settings, four reports held as lists of lines, and a data block. Nothing is shared
 * between calls; each call returns a fresh copy.
 */
#include "emulator/PrinterEmulator.h"

#include <cstdio>

namespace vantrel::emulator {

EmulatorConfig DemoPrinterConfig()
{
    EmulatorConfig config;
    config.deviceId = "MFG:Vantrel;CMD:MAA,PJL,PCL;MDL:Vantrel LX-4200;CLS:PRINTER;DES:Vantrel LX-4200 Mono Laser;";
    config.serialNumber = "VT4200A0012345";
    config.ipAddress = "192.168.0.10";
    config.gateway = "192.168.0.1";

    // The reports are filled by index, 0 to 3; each is a list of lines, and some entries hold only
    // a newline.
    auto& system = config.reports[0];
    system = {
        "Model Name           : Vantrel LX-4200",
        "Serial Number        : VT4200A0012345",
        "Firmware Version     : 2.41.07 (2026-09-14)",
        "Engine Firmware      : E1.18",
        "Boot Loader          : B0.93",
        "Memory Installed     : 256 MB",
        "Total Pages Printed  : 48213",
        "  Simplex Pages      : 39120",
        "  Duplex Pages       : 9093",
        "Power On Time        : 6012 h",
        "Paper Tray 1         : A4, Plain, 250 sheets",
        "Manual Feed Slot     : A4, Plain",
        "Duplex Unit          : Installed",
        "\n",
        "Emulation            : PCL6, PJL",
        "Print Density        : 0",
        "Toner Save           : Off",
        "Sleep Time           : 5 min",
        "Language             : English",
    };
    auto& network = config.reports[1];
    network = {
        "MAC Address          : 00:1B:7A:42:C0:5E",
        "IP Mode              : Static",
        "IP Address           : 192.168.0.10",
        "Subnet Mask          : 255.255.255.0",
        "Gateway              : 192.168.0.1",
        "DNS Server           : 192.168.0.1",
        "Host Name            : VT4200-12345",
        "Link Speed           : 100 Mbps Full Duplex",
        "\n",
        "Raw Port 9100        : Enabled",
        "LPD                  : Enabled",
        "IPP                  : Enabled",
        "SNMP Community       : public",
        "Web Server           : Enabled",
    };
    auto& supplies = config.reports[2];
    supplies = {
        "Toner Cartridge      : 37 % remaining",
        "  Part Number        : VT-TN420",
        "  Pages Printed      : 3108",
        "Drum Unit            : 82 % remaining",
        "  Part Number        : VT-DR420",
        "  Pages Printed      : 11840",
        "Fuser Unit           : 64 % remaining",
        "Transfer Roller      : 71 % remaining",
        "Pickup Roller Tray 1 : 90 % remaining",
    };
    auto& errors = config.reports[3];
    const char* codes[] = {"E-021 Paper jam at tray 1 pickup", "E-034 Paper jam in fuser exit", "W-102 Toner low",
                           "E-051 Rear cover open", "W-110 Drum near end of life", "E-021 Paper jam at tray 1 pickup"};
    for (int i = 0; i < 24; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%02d  page %6d  %s", i + 1, 12040 + i * 1507, codes[i % 6]);
        errors.push_back(line);
    }

    // 200 bytes in a fixed pattern, byte i being (i*37 + 11) mod 256: 11, 48, 85, and so on, with
    // byte 7 wrapping round to 14.
    config.block.resize(200);
    for (std::size_t i = 0; i < config.block.size(); ++i)
        config.block[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    config.transferReference = 0;
    return config;
}

}  // namespace vantrel::emulator
